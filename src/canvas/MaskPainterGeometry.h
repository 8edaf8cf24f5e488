#pragma once

#include "platform/graphics/Geometry.h"

#include <vector>

namespace canvas {

// The numbers behind the mask painter's brush, kept free of images so they can be checked
// on their own. Points are in working-image pixels, y up.
class MaskPainterGeometry {
public:
  // Photos above this many pixels are painted on a reduced copy.
  static constexpr double kMaxSizeForSmallResolution = 2000000.0;

  // The size the painter works at: the photo's own size up to the limit, else the photo
  // scaled to fit a square whose side is floor(sqrt(limit × long / short)) − 1.
  static graphics::Size workingSize(const graphics::Size& photoSize);
  // The side of that square; 0 when the photo needs no reduction.
  static double reducedSide(const graphics::Size& photoSize);

  struct BrushDab {
    double innerRadius = 0; // the opaque core
    double outerRadius = 0; // where the soft edge ends (R)
    unsigned step = 1;      // spacing of the dabs along a stroke
  };
  // Brush size in screen points, `scale` screen points per working pixel, softness 0…100.
  static BrushDab brushDab(double brushSize, double scale, float pressure, double softness);
  // One dab per fifth of the outer radius, at least one pixel apart.
  static unsigned dabStep(double outerRadius);
  // False when the dab is too small to draw anything.
  static bool dabIsVisible(const BrushDab& dab) { return 2.0 * dab.outerRadius >= 1.0; }

  struct StrokeSegment {
    bool waits = false;                // moved less than a step: nothing is drawn
    std::vector<graphics::Point> dabs; // centres to dab, the final one (p1) last
    graphics::Rect dirtyRect;          // rounded outwards
  };
  // The dabs of one pointer event from the previous dab p0 to p1; p0 = (0, 0) starts a stroke.
  static StrokeSegment strokeSegment(graphics::Point p0, graphics::Point p1, double outerRadius,
                                     unsigned step);
  // The square a dab at `centre` touches.
  static graphics::Rect dabRect(graphics::Point centre, double outerRadius);
  // Origin floored, size ceiled (single precision).
  static graphics::Rect roundedOutwards(const graphics::Rect& rect);

  // Painting applies the opacity once per stroke as this alpha; erasing uses this per dab.
  static double paintStrokeAlpha(double opacity) { return 1.0 - (1.0 - opacity) * (1.0 - opacity); }
  static double eraseDabOpacity(double opacity) { return opacity * opacity; }

  // Brush size for the toolbar preview: radii at nominal diameter.
  static BrushDab previewDab(double diameter, double softness);
  // Diameter of the hard core drawn in the brush cursor.
  static double hardnessDiameter(double diameter, double softness) {
    return (1.0 - softness / 200.0) * diameter;
  }
  // A brush size is accepted when it covers at least one working pixel at this scale.
  static bool brushSizeCoversAPixel(double brushSize, double scale) {
    return brushSize / scale >= 1.0;
  }
};

} // namespace canvas
