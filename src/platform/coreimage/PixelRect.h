#pragma once

#include "platform/graphics/Geometry.h"

#include <cstdint>

namespace coreimage {

// One premultiplied RGBA pixel in floats; values may leave 0..1 between filters.
struct Pixel {
  float r = 0, g = 0, b = 0, a = 0;

  bool operator==(const Pixel&) const = default;
};

// A rectangle of whole pixels in the y-up image space: pixel (x, y) covers the unit square
// whose bottom-left corner is (x, y).
struct PixelRect {
  int x = 0, y = 0, width = 0, height = 0;

  bool operator==(const PixelRect&) const = default;

  bool isEmpty() const { return width <= 0 || height <= 0; }
  int maxX() const { return x + width; }
  int maxY() const { return y + height; }
  int64_t area() const { return isEmpty() ? 0 : int64_t(width) * height; }
  bool contains(int px, int py) const { return px >= x && px < maxX() && py >= y && py < maxY(); }
  bool contains(const PixelRect& other) const;
  // The common part; an empty rectangle when the two do not overlap.
  PixelRect intersection(const PixelRect& other) const;
  // Grown by `margin` pixels on every side.
  PixelRect grown(int margin) const;
  PixelRect offset(int dx, int dy) const { return {x + dx, y + dy, width, height}; }
  graphics::Rect rect() const { return {double(x), double(y), double(width), double(height)}; }

  // The pixels whose centres lie inside `rect`, so edges round to the nearest whole pixel.
  // Infinite or huge rectangles are clipped to ±kLimit.
  static PixelRect pixelsCentredIn(const graphics::Rect& rect);

  static constexpr int kLimit = 1 << 29;
};

// The extent of images that cover the whole plane (constant colours, their blends).
graphics::Rect infiniteRect();
bool isInfinite(const graphics::Rect& rect);

} // namespace coreimage
