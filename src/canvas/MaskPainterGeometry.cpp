/*
 * Turns photo sizes, brush settings and pointer moves into plain numbers: a working size, dab
 * radii and the centres to dab. No state is kept. A stroke feeds brushDab's outer radius and step
 * into strokeSegment, and when that answers waits the caller has to keep p0 until the pointer has
 * gone a full step.
 */
#include "canvas/MaskPainterGeometry.h"

#include <algorithm>
#include <cmath>

namespace canvas {

using graphics::Point;
using graphics::Rect;
using graphics::Size;

// For 4000 × 3000 the root of 2000000 × 4 / 3 is 1632.99, floored to 1632, and less 1 gives 1631;
// workingSize then returns 1631 × 1223. An empty size gives 0 and is left as it is.
double MaskPainterGeometry::reducedSide(const Size& photoSize) {
  const double w = photoSize.width, h = photoSize.height;
  if (w <= 0 || h <= 0 || w * h <= kMaxSizeForSmallResolution) return 0;
  const double longSide = std::max(w, h), shortSide = std::min(w, h);
  return std::floor(std::sqrt(kMaxSizeForSmallResolution * longSide / shortSide)) - 1.0;
}

Size MaskPainterGeometry::workingSize(const Size& photoSize) {
  const double side = reducedSide(photoSize);
  if (side <= 0) return photoSize;
  const double factor = side / std::max(photoSize.width, photoSize.height);
  return {std::max(1.0, std::round(photoSize.width * factor)),
          std::max(1.0, std::round(photoSize.height * factor))};
}

unsigned MaskPainterGeometry::dabStep(double outerRadius) {
  const unsigned n = outerRadius > 0 ? unsigned(outerRadius) : 0u;
  return n < 5 ? 1u : n / 5;
}

MaskPainterGeometry::BrushDab MaskPainterGeometry::brushDab(double brushSize, double scale,
                                                            float pressure, double softness) {
  BrushDab dab;
  if (scale <= 0) return dab;
  // Size 40 at scale 2, full pressure and softness 50 give r = 10 and k = 0.5: inner 5, outer 15,
  // step 3. Softness moves both radii away from r by the same amount.
  const double r = brushSize * 0.5 / scale * double(pressure);
  const double k = 1.0 - softness / 100.0;
  dab.innerRadius = k * r;
  dab.outerRadius = r + (r - k * r);
  dab.step = dabStep(dab.outerRadius);
  return dab;
}

MaskPainterGeometry::BrushDab MaskPainterGeometry::previewDab(double diameter, double softness) {
  BrushDab dab;
  dab.innerRadius = (1.0 - softness / 100.0) * diameter / 2.0;
  dab.outerRadius = diameter / 2.0;
  dab.step = dabStep(dab.outerRadius);
  return dab;
}

Rect MaskPainterGeometry::dabRect(Point centre, double outerRadius) {
  return {centre.x - outerRadius, centre.y - outerRadius, 2 * outerRadius, 2 * outerRadius};
}

Rect MaskPainterGeometry::roundedOutwards(const Rect& rect) {
  return {std::floor(float(rect.origin.x)), std::floor(float(rect.origin.y)),
          std::ceil(float(rect.size.width)), std::ceil(float(rect.size.height))};
}

MaskPainterGeometry::StrokeSegment
MaskPainterGeometry::strokeSegment(Point p0, Point p1, double outerRadius, unsigned step) {
  StrokeSegment segment;
  const double R = outerRadius;
  if (p0.x == 0 && p0.y == 0) {
    segment.dirtyRect = roundedOutwards(dabRect(p1, R));
    segment.dabs.push_back(p1);
    return segment;
  }
  const double dx = p1.x - p0.x, dy = p1.y - p0.y;
  const bool alongX = std::abs(dx) > std::abs(dy);
  const double from = alongX ? std::min(p0.x, p1.x) : std::min(p0.y, p1.y);
  const double to = alongX ? std::max(p0.x, p1.x) : std::max(p0.y, p1.y);
  // Getting past this test also means the divisor below is not zero, as long as step is at least
  // 1, which dabStep ensures.
  if (double(step) > to - from) {
    segment.waits = true;
    return segment;
  }
  // Dab from the lower coordinate up, along the straight line through p0 and p1.
  for (long t = long(from + 1.0); t < long(to); t += long(step)) {
    const double td = double(t);
    if (alongX)
      segment.dabs.push_back({td, (p0.y * p1.x - p0.x * p1.y + dy * td) / dx});
    else
      segment.dabs.push_back({(p0.x * p1.y - p0.y * p1.x + dx * td) / dy, td});
  }
  // The loop stops short of the upper end, and p1 may be the lower one, so it is added here.
  segment.dabs.push_back(p1);
  const double minX = std::min(p0.x, p1.x), minY = std::min(p0.y, p1.y);
  const Rect bounds{minX - R, minY - R, std::abs(dx) + 2 * R, std::abs(dy) + 2 * R};
  segment.dirtyRect = roundedOutwards(bounds);
  return segment;
}

} // namespace canvas
