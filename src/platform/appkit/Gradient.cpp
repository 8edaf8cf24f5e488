/*
 * Turns a list of colours and locations into a Qt linear ramp and paints it through the graphics
 * context. The constructors leave one location in 0..1 for each colour, which the lookup and the
 * drawing index in parallel. Rectangle and path drawing set a clip, work out the end points from
 * the angle and end in drawFromPoint, which fills a band across the ramp.
 */
#include "platform/appkit/Gradient.h"

#include "platform/appkit/BezierPath.h"
#include "platform/appkit/GraphicsContext.h"
#include "platform/appkit/QtBridge.h"

#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace appkit {
namespace {

Color mix(const Color& a, const Color& b, double t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t,
          a.a + (b.a - a.a) * t};
}

// The half-plane side of the band between the perpendiculars through `start` and `end`
// that a gradient without extension covers, as a large quadrilateral.
QPainterPath band(Point start, Point end, bool extendBefore, bool extendAfter) {
  // The unit vector (ux, uy) gives coordinates along and across the ramp. The caller must rule out
  // equal points, which would make the length zero. From (0, 0) to (10, 0) without extension, the
  // band covers x 0 to 10 and y -1e6 to 1e6.
  const double dx = end.x - start.x;
  const double dy = end.y - start.y;
  const double length = std::hypot(dx, dy);
  const double ux = dx / length, uy = dy / length;
  const double far = 1e6;
  const double before = extendBefore ? -far : 0;
  const double after = extendAfter ? length + far : length;
  auto at = [&](double along, double across) {
    return QPointF(start.x + ux * along - uy * across, start.y + uy * along + ux * across);
  };
  QPainterPath path;
  path.moveTo(at(before, -far));
  path.lineTo(at(after, -far));
  path.lineTo(at(after, far));
  path.lineTo(at(before, far));
  path.closeSubpath();
  return path;
}

} // namespace

Gradient::Gradient(const Color& start, const Color& end) : Gradient({start, end}, {0.0, 1.0}) {}

Gradient::Gradient(std::vector<Color> colors, std::vector<double> locations)
    : colors_(std::move(colors)), locations_(std::move(locations)) {
  // A list of another length is dropped for even spacing: three colours get 0, 0.5 and 1, a single
  // one gets 0.
  if (locations_.size() != colors_.size()) {
    locations_.clear();
    const size_t n = colors_.size();
    for (size_t i = 0; i < n; ++i)
      locations_.push_back(n > 1 ? double(i) / double(n - 1) : 0.0);
  }
  for (double& location : locations_)
    location = std::clamp(location, 0.0, 1.0);
}

Color Gradient::interpolatedColorAtLocation(double location) const {
  if (colors_.empty()) return Color::clear();
  if (location <= locations_.front()) return colors_.front();
  for (size_t i = 1; i < colors_.size(); ++i) {
    if (location <= locations_[i]) {
      const double span = locations_[i] - locations_[i - 1];
      return mix(colors_[i - 1], colors_[i], span > 0 ? (location - locations_[i - 1]) / span : 1);
    }
  }
  return colors_.back();
}

void Gradient::drawFromPoint(GraphicsContext& context, Point start, Point end, bool extendBefore,
                             bool extendAfter) const {
  // Equal points give no direction, and band would divide by zero.
  if (colors_.empty() || (start.x == end.x && start.y == end.y)) return;
  QLinearGradient ramp(toQPointF(start), toQPointF(end));
  for (size_t i = 0; i < colors_.size(); ++i)
    ramp.setColorAt(locations_[i], toQColor(colors_[i]));
  // Qt continues the end colours beyond the ramp's ends by default, so it is this area that limits
  // what gets painted.
  const QPainterPath area = band(start, end, extendBefore, extendAfter);
  context.paint([&](QPainter& p) { p.fillPath(area, ramp); });
}

void Gradient::drawInRect(GraphicsContext& context, const Rect& rect, double angleDegrees) const {
  const double radians = angleDegrees * M_PI / 180.0;
  const double ux = std::cos(radians), uy = std::sin(radians);
  // Half the rectangle's extent along the ramp, so the end colours fall on its outermost corners
  // or edges. For 100 by 50 it is 50 at 0 degrees and 25 at 90.
  const double half = (std::abs(rect.width() * ux) + std::abs(rect.height() * uy)) / 2;
  const Point center{rect.midX(), rect.midY()};
  context.saveGState();
  context.clipToRect(rect);
  drawFromPoint(context, {center.x - ux * half, center.y - uy * half},
                {center.x + ux * half, center.y + uy * half}, true, true);
  context.restoreGState();
}

void Gradient::drawInBezierPath(GraphicsContext& context, const BezierPath& path,
                                double angleDegrees) const {
  context.saveGState();
  context.clipToPath(path);
  // The clip set in drawInRect intersects this one, so the ramp spans the bounds but shows only
  // inside the path.
  drawInRect(context, path.bounds(), angleDegrees);
  context.restoreGState();
}

} // namespace appkit
