#include "platform/imageio/StraightPixels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace imageio {
namespace {

using graphics::PixelLayout;

uint32_t widen(uint8_t v) {
  return uint32_t(v) * 257;
}

uint32_t fromFloat(float v) {
  if (!(v > 0)) return 0;
  if (v >= 1) return 65535;
  return uint32_t(std::lround(v * 65535.0f));
}

Sample16 readPixel(const graphics::Image& image, const uint8_t* p) {
  switch (image.layout()) {
  case PixelLayout::XRGB8:
    return {widen(p[1]), widen(p[2]), widen(p[3]), 65535};
  case PixelLayout::ARGB8:
    return {widen(p[1]), widen(p[2]), widen(p[3]), widen(p[0])};
  case PixelLayout::RGBX8:
    return {widen(p[0]), widen(p[1]), widen(p[2]), 65535};
  case PixelLayout::BGRX8:
    return {widen(p[2]), widen(p[1]), widen(p[0]), 65535};
  case PixelLayout::RGBA8:
    return {widen(p[0]), widen(p[1]), widen(p[2]), widen(p[3])};
  case PixelLayout::Gray8:
    return {widen(p[0]), widen(p[0]), widen(p[0]), 65535};
  case PixelLayout::RGBA16: {
    uint16_t s[4];
    std::memcpy(s, p, sizeof s);
    return {s[0], s[1], s[2], s[3]};
  }
  case PixelLayout::RGBAFloat: {
    float f[4];
    std::memcpy(f, p, sizeof f);
    return {fromFloat(f[0]), fromFloat(f[1]), fromFloat(f[2]), fromFloat(f[3])};
  }
  }
  return {0, 0, 0, 65535};
}

// Undoes premultiplication at the source's own precision, so 8-bit pixels come
// back exactly.
uint32_t unpremultiply(uint32_t c, uint32_t a, uint32_t maxValue) {
  if (a == maxValue) return c;
  if (a == 0) return 0;
  return std::min<uint32_t>(maxValue, uint32_t((uint64_t(c) * maxValue + a / 2) / a));
}

} // namespace

Sample16 storedPixel16(const graphics::Image& image, int x, int y) {
  return readPixel(image, image.row(y) + size_t(x) * image.bytesPerPixel());
}

StraightPixels::StraightPixels(const graphics::Image& image, int bitsPerSample)
    : width_(image.width()), height_(image.height()), bits_(bitsPerSample == 16 ? 16 : 8) {
  samples_.resize(rowBytes() * size_t(height_));
  fill(image);
}

void StraightPixels::fill(const graphics::Image& image) {
  const bool eightBitSource = image.bitsPerComponent() == 8;
  const int stride = image.bytesPerPixel();
  for (int y = 0; y < height_; ++y) {
    const uint8_t* in = image.row(y);
    uint8_t* out8 = samples_.data() + size_t(y) * rowBytes();
    uint16_t* out16 = reinterpret_cast<uint16_t*>(out8);
    for (int x = 0; x < width_; ++x, in += stride) {
      Sample16 s = readPixel(image, in);
      uint32_t v[4];
      if (eightBitSource) {
        // Work on the 8-bit values the image holds.
        const uint32_t a = s.a / 257;
        v[0] = unpremultiply(s.r / 257, a, 255) * 257;
        v[1] = unpremultiply(s.g / 257, a, 255) * 257;
        v[2] = unpremultiply(s.b / 257, a, 255) * 257;
        v[3] = s.a;
      } else {
        v[0] = unpremultiply(s.r, s.a, 65535);
        v[1] = unpremultiply(s.g, s.a, 65535);
        v[2] = unpremultiply(s.b, s.a, 65535);
        v[3] = s.a;
      }
      opaque_ = opaque_ && s.a == 65535;
      for (int c = 0; c < 4; ++c) {
        if (bits_ == 16)
          out16[x * 4 + c] = uint16_t(v[c]);
        else
          out8[x * 4 + c] = uint8_t((v[c] * 255 + 32767) / 65535);
      }
    }
  }
}

} // namespace imageio
