#pragma once

#include "platform/appkit/AppKitTypes.h"

#include <vector>

namespace appkit {

class BezierPath;
class GraphicsContext;

// A linear colour ramp through colours at locations from 0 to 1.
class Gradient {
public:
  Gradient(const Color& start, const Color& end);
  // Locations default to evenly spaced; they are clamped to 0..1.
  explicit Gradient(std::vector<Color> colors, std::vector<double> locations = {});

  const std::vector<Color>& colors() const { return colors_; }
  const std::vector<double>& locations() const { return locations_; }
  Color interpolatedColorAtLocation(double location) const;

  // The ramp from `start` to `end`; beyond them nothing is drawn unless extended.
  void drawFromPoint(GraphicsContext& context, Point start, Point end, bool extendBefore = false,
                     bool extendAfter = false) const;
  // Covers `rect`, the ramp running at `angleDegrees` (0: left to right, 90: bottom to top).
  void drawInRect(GraphicsContext& context, const Rect& rect, double angleDegrees) const;
  void drawInBezierPath(GraphicsContext& context, const BezierPath& path,
                        double angleDegrees) const;

private:
  std::vector<Color> colors_;
  std::vector<double> locations_;
};

} // namespace appkit
