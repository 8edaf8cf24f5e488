/*
 * Does the integer rectangle arithmetic that decides which pixels are rendered, and maps
 * real-valued rectangles to whole pixels by their centres. Results without pixels come back as the
 * default rectangle at the origin, and coordinates from growing or rounding stay within ±kLimit.
 */
#include "platform/coreimage/PixelRect.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace coreimage {

// An empty rectangle neither contains anything nor is contained.
bool PixelRect::contains(const PixelRect& other) const {
  return !isEmpty() && !other.isEmpty() && other.x >= x && other.y >= y && other.maxX() <= maxX() &&
         other.maxY() <= maxY();
}

PixelRect PixelRect::intersection(const PixelRect& other) const {
  const int x0 = std::max(x, other.x), x1 = std::min(maxX(), other.maxX());
  const int y0 = std::max(y, other.y), y1 = std::min(maxY(), other.maxY());
  // Rectangles that only touch give x1 == x0 or y1 == y0 and share no pixel.
  if (isEmpty() || other.isEmpty() || x1 <= x0 || y1 <= y0) return {};
  return {x0, y0, x1 - x0, y1 - y0};
}

PixelRect PixelRect::grown(int margin) const {
  // The margin is added in 64 bits so the sum cannot overflow before it is clamped. A negative
  // margin shrinks, possibly to nothing.
  const int64_t x0 = std::max<int64_t>(int64_t(x) - margin, -kLimit);
  const int64_t y0 = std::max<int64_t>(int64_t(y) - margin, -kLimit);
  const int64_t x1 = std::min<int64_t>(int64_t(maxX()) + margin, kLimit);
  const int64_t y1 = std::min<int64_t>(int64_t(maxY()) + margin, kLimit);
  if (x1 <= x0 || y1 <= y0) return {};
  return {int(x0), int(y0), int(x1 - x0), int(y1 - y0)};
}

namespace {

// The first pixel whose centre is at or beyond `edge`.
int firstPixelAtOrBeyond(double edge) {
  const double limit = PixelRect::kLimit;
  if (std::isnan(edge)) return 0;
  // An edge at 2.5 gives 2 and one at 2.6 gives 3. The clamp comes before the cast because
  // converting an out-of-range double to int is undefined.
  return int(std::clamp(std::ceil(edge - 0.5), -limit, limit));
}

} // namespace

PixelRect PixelRect::pixelsCentredIn(const graphics::Rect& rect) {
  if (rect.isEmpty()) return {};
  // Both ends round alike, so x1 is exclusive and rectangles sharing an edge never claim the same
  // pixel: 0.4 to 2.6 gives pixels 0, 1 and 2.
  const int x0 = firstPixelAtOrBeyond(rect.minX()), x1 = firstPixelAtOrBeyond(rect.maxX());
  const int y0 = firstPixelAtOrBeyond(rect.minY()), y1 = firstPixelAtOrBeyond(rect.maxY());
  if (x1 <= x0 || y1 <= y0) return {};
  return {x0, y0, x1 - x0, y1 - y0};
}

graphics::Rect infiniteRect() {
  const double huge = std::numeric_limits<double>::max();
  // Starting at -huge / 2 keeps the far edge at +huge / 2, where it is still finite.
  return {-huge / 2, -huge / 2, huge, huge};
}

bool isInfinite(const graphics::Rect& rect) {
  const double huge = std::numeric_limits<double>::max();
  return rect.width() >= huge / 2 || rect.height() >= huge / 2;
}

} // namespace coreimage
