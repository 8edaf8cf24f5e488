#pragma once

#include "platform/coreimage/PixelRect.h"

#include <algorithm>
#include <cmath>

// Bilinear sampling shared by transforms and kernel samplers; not part of the public API.
namespace coreimage::detail {

inline int clampedIndex(double index, int first, int last) {
  return int(std::clamp(index, double(first), double(last)));
}

// The image's value at point (u, v), interpolated between the four nearest pixel centres.
// Points outside `extent` are transparent; neighbours are clamped to `available` (the
// image's pixels within reach), so edges do not fade into black. `fetch(x, y)` returns a
// Pixel. At a pixel centre the pixel comes back unchanged.
template <class Fetch>
Pixel sampleBilinear(double u, double v, const graphics::Rect& extent, const PixelRect& available,
                     const Fetch& fetch) {
  if (!(u >= extent.minX() && u < extent.maxX() && v >= extent.minY() && v < extent.maxY()))
    return {};
  if (available.isEmpty()) return {};
  const double fx = u - 0.5, fy = v - 0.5;
  const double ix = std::floor(fx), iy = std::floor(fy);
  const float tx = float(fx - ix), ty = float(fy - iy);
  const int x0 = clampedIndex(ix, available.x, available.maxX() - 1);
  const int x1 = clampedIndex(ix + 1, available.x, available.maxX() - 1);
  const int y0 = clampedIndex(iy, available.y, available.maxY() - 1);
  const int y1 = clampedIndex(iy + 1, available.y, available.maxY() - 1);
  const Pixel p00 = fetch(x0, y0), p10 = fetch(x1, y0), p01 = fetch(x0, y1), p11 = fetch(x1, y1);
  const float sx = 1.0f - tx, sy = 1.0f - ty;
  auto mix = [&](float c00, float c10, float c01, float c11) {
    const float bottom = c00 * sx + c10 * tx;
    const float top = c01 * sx + c11 * tx;
    return bottom * sy + top * ty;
  };
  return {mix(p00.r, p10.r, p01.r, p11.r), mix(p00.g, p10.g, p01.g, p11.g),
          mix(p00.b, p10.b, p01.b, p11.b), mix(p00.a, p10.a, p01.a, p11.a)};
}

} // namespace coreimage::detail
