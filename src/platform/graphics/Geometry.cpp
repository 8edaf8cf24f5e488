/*
 * Rectangle arithmetic that accepts sizes of either sign. The edge functions sort the two ends of
 * a side, so an origin of 10 with width -4 spans 6 to 10, and the other operations mostly work
 * from those edges.
 */
#include "platform/graphics/Geometry.h"

#include <algorithm>
#include <cmath>

namespace graphics {

double Rect::minX() const {
  return std::min(origin.x, origin.x + size.width);
}
double Rect::minY() const {
  return std::min(origin.y, origin.y + size.height);
}
double Rect::maxX() const {
  return std::max(origin.x, origin.x + size.width);
}
double Rect::maxY() const {
  return std::max(origin.y, origin.y + size.height);
}

Rect Rect::standardized() const {
  return {minX(), minY(), width(), height()};
}

// Tests for exactly zero, so a side of -4 still counts as area.
bool Rect::isEmpty() const {
  return !(size.width != 0 && size.height != 0);
}

Rect Rect::integral() const {
  // Empty rectangles keep their fractional position; otherwise corners round outwards, 0.5 to 1.5
  // becoming 0 to 2.
  if (isEmpty()) return standardized();
  const double x0 = std::floor(minX()), y0 = std::floor(minY());
  return {x0, y0, std::ceil(maxX()) - x0, std::ceil(maxY()) - y0};
}

Rect Rect::inset(double dx, double dy) const {
  const Rect r = standardized();
  const double w = r.size.width - 2 * dx, h = r.size.height - 2 * dy;
  // A width of 10 inset by 5 leaves a zero-width rectangle in place, while 6 gives the default
  // one.
  if (w < 0 || h < 0) return {};
  return {r.origin.x + dx, r.origin.y + dy, w, h};
}

Rect Rect::offset(double dx, double dy) const {
  return {origin.x + dx, origin.y + dy, size.width, size.height};
}

Rect Rect::intersection(const Rect& other) const {
  const double x0 = std::max(minX(), other.minX()), x1 = std::min(maxX(), other.maxX());
  const double y0 = std::max(minY(), other.minY()), y1 = std::min(maxY(), other.maxY());
  // Rectangles that merely share an edge have x1 equal to x0, so intersects is false for them.
  if (isEmpty() || other.isEmpty() || x1 <= x0 || y1 <= y0) return {};
  return {x0, y0, x1 - x0, y1 - y0};
}

Rect Rect::united(const Rect& other) const {
  if (isEmpty()) return other.standardized();
  if (other.isEmpty()) return standardized();
  const double x0 = std::min(minX(), other.minX()), x1 = std::max(maxX(), other.maxX());
  const double y0 = std::min(minY(), other.minY()), y1 = std::max(maxY(), other.maxY());
  return {x0, y0, x1 - x0, y1 - y0};
}

bool Rect::intersects(const Rect& other) const {
  return !intersection(other).isEmpty();
}

bool Rect::contains(Point p) const {
  return !isEmpty() && p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY();
}

// Far edges may coincide here, unlike for a point, so a non-empty rectangle contains itself.
bool Rect::contains(const Rect& other) const {
  if (isEmpty() || other.isEmpty()) return false;
  return other.minX() >= minX() && other.maxX() <= maxX() && other.minY() >= minY() &&
         other.maxY() <= maxY();
}

} // namespace graphics
