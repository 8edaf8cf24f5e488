#pragma once

#include "platform/appkit/AppKitTypes.h"

#include <QPainterPath>

#include <vector>

namespace appkit {

class GraphicsContext;

// A path in user space with its own stroke settings (width 1, butt caps, miter joins and
// no dash unless set). Angles are in degrees, counter-clockwise in y-up space.
class BezierPath {
public:
  BezierPath() = default;

  static BezierPath rect(const Rect& rect);
  static BezierPath oval(const Rect& rect);
  static BezierPath roundedRect(const Rect& rect, double xRadius, double yRadius);
  static BezierPath line(Point from, Point to);

  void moveTo(Point point);
  void lineTo(Point point);
  void curveTo(Point end, Point control1, Point control2);
  void closePath();
  void appendRect(const Rect& rect);
  void appendOval(const Rect& rect);
  void appendRoundedRect(const Rect& rect, double xRadius, double yRadius);
  // An arc of the circle around `center`, joined by a line to the current point when the
  // path is not empty. A sweep of a whole turn or more draws the whole circle.
  void appendArc(Point center, double radius, double startDegrees, double endDegrees,
                 bool clockwise = false);
  void appendPath(const BezierPath& other);
  void transform(const AffineTransform& transform);

  double lineWidth() const { return lineWidth_; }
  void setLineWidth(double width) { lineWidth_ = width; }
  LineCap lineCap() const { return cap_; }
  void setLineCap(LineCap cap) { cap_ = cap; }
  LineJoin lineJoin() const { return join_; }
  const std::vector<double>& lineDash() const { return dash_; }
  double lineDashPhase() const { return dashPhase_; }
  // Lengths in user units; an empty pattern strokes solid.
  void setLineDash(std::vector<double> pattern, double phase);

  bool isEmpty() const { return path_.elementCount() == 0; }
  Rect bounds() const;
  Point currentPoint() const;
  bool containsPoint(Point point) const;

  // In the context's fill or stroke colour; `addClip` narrows the context's clip.
  void fill(GraphicsContext& context) const;
  void stroke(GraphicsContext& context) const;
  void addClip(GraphicsContext& context) const;

  const QPainterPath& qtPath() const { return path_; }

private:
  QPainterPath path_;
  double lineWidth_ = 1;
  LineCap cap_ = LineCap::Butt;
  LineJoin join_ = LineJoin::Miter;
  std::vector<double> dash_;
  double dashPhase_ = 0;
};

} // namespace appkit
