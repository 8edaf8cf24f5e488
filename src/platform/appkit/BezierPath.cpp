/*
 * Builds outlines in a QPainterPath and hands them to a GraphicsContext to fill, stroke or clip
 * with. The static makers start from an empty path and use the same move and append calls that
 * callers have. Points and rectangles are converted to Qt's types on the way in and back on the
 * way out, while the stroke settings stay beside the path, untouched by geometry calls.
 */
#include "platform/appkit/BezierPath.h"

#include "platform/appkit/GraphicsContext.h"
#include "platform/appkit/QtBridge.h"

namespace appkit {

BezierPath BezierPath::rect(const Rect& rect) {
  BezierPath path;
  path.appendRect(rect);
  return path;
}

BezierPath BezierPath::oval(const Rect& rect) {
  BezierPath path;
  path.appendOval(rect);
  return path;
}

BezierPath BezierPath::roundedRect(const Rect& rect, double xRadius, double yRadius) {
  BezierPath path;
  path.appendRoundedRect(rect, xRadius, yRadius);
  return path;
}

BezierPath BezierPath::line(Point from, Point to) {
  BezierPath path;
  path.moveTo(from);
  path.lineTo(to);
  return path;
}

void BezierPath::moveTo(Point point) {
  path_.moveTo(toQPointF(point));
}

void BezierPath::lineTo(Point point) {
  path_.lineTo(toQPointF(point));
}

// Qt takes the end point last, whereas this signature has it first.
void BezierPath::curveTo(Point end, Point control1, Point control2) {
  path_.cubicTo(toQPointF(control1), toQPointF(control2), toQPointF(end));
}

void BezierPath::closePath() {
  path_.closeSubpath();
}

void BezierPath::appendRect(const Rect& rect) {
  path_.addRect(toQRectF(rect.standardized()));
}

void BezierPath::appendOval(const Rect& rect) {
  path_.addEllipse(toQRectF(rect.standardized()));
}

void BezierPath::appendRoundedRect(const Rect& rect, double xRadius, double yRadius) {
  path_.addRoundedRect(toQRectF(rect.standardized()), xRadius, yRadius);
}

void BezierPath::appendArc(Point center, double radius, double startDegrees, double endDegrees,
                           bool clockwise) {
  // The sweep must carry the sign of the direction: counter-clockwise from 350 to 10, -340 becomes
  // 20; clockwise from 10 to 350, 340 becomes -20.
  double sweep = endDegrees - startDegrees;
  if (clockwise) {
    while (sweep > 0)
      sweep -= 360;
  } else {
    while (sweep < 0)
      sweep += 360;
  }
  const QRectF circle(center.x - radius, center.y - radius, 2 * radius, 2 * radius);
  // Qt's angles turn the other way in path coordinates: negate them to stay y-up.
  if (path_.elementCount() == 0) path_.arcMoveTo(circle, -startDegrees);
  // On a path that has elements, arcTo itself adds the joining line. On an empty one, arcMoveTo
  // has already put the current point at the arc's start, so no line from the origin appears.
  path_.arcTo(circle, -startDegrees, -sweep);
}

void BezierPath::appendPath(const BezierPath& other) {
  path_.addPath(other.path_);
}

void BezierPath::transform(const AffineTransform& transform) {
  // Only the geometry changes: line width and dash lengths keep their values.
  path_ = toQTransform(transform).map(path_);
}

void BezierPath::setLineDash(std::vector<double> pattern, double phase) {
  dash_ = std::move(pattern);
  dashPhase_ = phase;
}

Rect BezierPath::bounds() const {
  // The box of the curves themselves, not of their control points, and without the line width.
  return fromQRectF(path_.boundingRect());
}

Point BezierPath::currentPoint() const {
  return fromQPointF(path_.currentPosition());
}

bool BezierPath::containsPoint(Point point) const {
  // Qt's default odd-even rule applies, so a point inside two nested rectangles counts as outside.
  return path_.contains(toQPointF(point));
}

void BezierPath::fill(GraphicsContext& context) const {
  context.fillPath(*this);
}

void BezierPath::stroke(GraphicsContext& context) const {
  context.strokePath(*this);
}

void BezierPath::addClip(GraphicsContext& context) const {
  context.clipToPath(*this);
}

} // namespace appkit
