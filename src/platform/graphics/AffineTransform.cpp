/*
 * Builds, combines, inverts and applies affine maps, treating a point as a row vector multiplied
 * by the matrix. The left operand of concatenated therefore acts first, which is why translated,
 * scaled and rotated put their new step on the left: makeScale(2, 2).translated(3, 0) has tx = 6
 * and takes x = 1 to 8.
 */
#include "platform/graphics/AffineTransform.h"

#include <algorithm>
#include <cmath>

namespace graphics {

AffineTransform AffineTransform::makeTranslation(double tx, double ty) {
  return {1, 0, 0, 1, tx, ty};
}

AffineTransform AffineTransform::makeScale(double sx, double sy) {
  return {sx, 0, 0, sy, 0, 0};
}

AffineTransform AffineTransform::makeRotation(double radians) {
  const double s = std::sin(radians), co = std::cos(radians);
  return {co, s, -s, co, 0, 0};
}

AffineTransform AffineTransform::translated(double x, double y) const {
  return makeTranslation(x, y).concatenated(*this);
}

AffineTransform AffineTransform::scaled(double sx, double sy) const {
  return makeScale(sx, sy).concatenated(*this);
}

AffineTransform AffineTransform::rotated(double radians) const {
  return makeRotation(radians).concatenated(*this);
}

AffineTransform AffineTransform::concatenated(const AffineTransform& t) const {
  return {a * t.a + b * t.c, a * t.b + b * t.d,          c * t.a + d * t.c,
          c * t.b + d * t.d, tx * t.a + ty * t.c + t.tx, tx * t.b + ty * t.d + t.ty};
}

bool AffineTransform::isInvertible() const {
  const double det = a * d - b * c;
  // NaN also differs from 0, so the finite test is what rejects it. There is no tolerance: a tiny
  // determinant still counts as invertible.
  return det != 0 && std::isfinite(det);
}

AffineTransform AffineTransform::inverted() const {
  if (!isInvertible()) return *this;
  const double det = a * d - b * c;
  // The offset is the negated translation put through the inverse linear part. For a = d = 2 and
  // tx = 6, det is 4 and the new tx is -12 / 4 = -3, so 8 maps back to 1.
  return {d / det, -b / det, -c / det, a / det, (c * ty - d * tx) / det, (b * tx - a * ty) / det};
}

Point AffineTransform::apply(Point p) const {
  return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty};
}

Size AffineTransform::apply(Size s) const {
  // Components may come out negative, as the height does under a vertical flip.
  return {a * s.width + c * s.height, b * s.width + d * s.height};
}

Rect AffineTransform::apply(const Rect& r) const {
  // All four corners are needed, as a turn can make any of them the extreme one.
  const Point corners[4] = {apply(Point{r.minX(), r.minY()}), apply(Point{r.maxX(), r.minY()}),
                            apply(Point{r.minX(), r.maxY()}), apply(Point{r.maxX(), r.maxY()})};
  double x0 = corners[0].x, x1 = x0, y0 = corners[0].y, y1 = y0;
  for (const Point& p : corners) {
    x0 = std::min(x0, p.x), x1 = std::max(x1, p.x);
    y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
  }
  return {x0, y0, x1 - x0, y1 - y0};
}

} // namespace graphics
