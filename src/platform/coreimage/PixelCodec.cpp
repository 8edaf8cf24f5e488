/*
 * Converts rows of pixels between bitmap layouts and premultiplied float RGBA. Decoding goes pixel
 * by pixel through a byte table or a 16-bit division; encoding clamps, rounds and reorders the
 * components. Float rows are copied whole in both directions, so their values pass through
 * unclamped.
 */
#include "platform/coreimage/PixelCodec.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace coreimage::detail {
namespace {

using graphics::PixelLayout;

// Built on the first call; C++ makes the initialisation of a local static thread-safe, so
// concurrent renders can share the table.
const std::array<float, 256>& byteToFloat() {
  static const std::array<float, 256> table = [] {
    std::array<float, 256> t{};
    for (int i = 0; i < 256; ++i)
      t[i] = float(i) / 255.0f;
    return t;
  }();
  return table;
}

// NaN and negatives become 0.
float clamp01(float v) {
  // NaN fails the comparison and so takes the 0 branch.
  return v > 0.0f ? std::min(v, 1.0f) : 0.0f;
}
uint8_t quantize8(float v) {
  // Adding a half before the truncating cast rounds to nearest: 0.5 gives 127.5 + 0.5 = 128.
  // Clamping first keeps the cast in range, since 1 gives 255.5 and so 255.
  return uint8_t(clamp01(v) * 255.0f + 0.5f);
}
uint16_t quantize16(float v) {
  return uint16_t(clamp01(v) * 65535.0f + 0.5f);
}

uint16_t load16(const uint8_t* p) {
  uint16_t v;
  // memcpy allows an unaligned `p`; the value is in the machine's own byte order.
  std::memcpy(&v, p, sizeof v);
  return v;
}
void store16(uint8_t* p, uint16_t v) {
  std::memcpy(p, &v, sizeof v);
}

// Integer premultiplied layouts cannot hold a colour brighter than its coverage.
Pixel clampedPremultiplied(const float* s) {
  // Alpha is clamped first because it then caps the colours: (0.8, 0.2, 0.1, 0.5) becomes (0.5,
  // 0.2, 0.1, 0.5).
  const float a = clamp01(s[3]);
  return {std::min(clamp01(s[0]), a), std::min(clamp01(s[1]), a), std::min(clamp01(s[2]), a), a};
}

} // namespace

Pixel decodePixel(PixelLayout layout, const uint8_t* p) {
  const auto& f = byteToFloat();
  switch (layout) {
  case PixelLayout::XRGB8:
    return {f[p[1]], f[p[2]], f[p[3]], 1.0f};
  case PixelLayout::ARGB8:
    return {f[p[1]], f[p[2]], f[p[3]], f[p[0]]};
  case PixelLayout::RGBX8:
    return {f[p[0]], f[p[1]], f[p[2]], 1.0f};
  case PixelLayout::BGRX8:
    return {f[p[2]], f[p[1]], f[p[0]], 1.0f};
  case PixelLayout::RGBA8:
    return {f[p[0]], f[p[1]], f[p[2]], f[p[3]]};
  case PixelLayout::Gray8:
    return {f[p[0]], f[p[0]], f[p[0]], 1.0f};
  case PixelLayout::RGBA16:
    return {load16(p) / 65535.0f, load16(p + 2) / 65535.0f, load16(p + 4) / 65535.0f,
            load16(p + 6) / 65535.0f};
  case PixelLayout::RGBAFloat: {
    Pixel v;
    // Relies on Pixel being exactly four floats in r, g, b, a order.
    std::memcpy(&v, p, sizeof v);
    return v;
  }
  }
  // Reached only for a value outside the listed layouts, which reads as transparent black.
  return {};
}

void decodeRow(PixelLayout layout, const uint8_t* source, int count, float* rgba) {
  if (layout == PixelLayout::RGBAFloat) {
    std::memcpy(rgba, source, size_t(count) * 4 * sizeof(float));
    return;
  }
  const int step = graphics::bytesPerPixel(layout);
  for (int i = 0; i < count; ++i, source += step, rgba += 4) {
    const Pixel v = decodePixel(layout, source);
    rgba[0] = v.r, rgba[1] = v.g, rgba[2] = v.b, rgba[3] = v.a;
  }
}

void encodeRow(PixelLayout layout, const float* s, int count, uint8_t* d) {
  if (layout == PixelLayout::RGBAFloat) {
    std::memcpy(d, s, size_t(count) * 4 * sizeof(float));
    return;
  }
  const int step = graphics::bytesPerPixel(layout);
  for (int i = 0; i < count; ++i, s += 4, d += step) {
    switch (layout) {
    case PixelLayout::XRGB8:
      d[0] = 255, d[1] = quantize8(s[0]), d[2] = quantize8(s[1]), d[3] = quantize8(s[2]);
      break;
    case PixelLayout::RGBX8:
      d[0] = quantize8(s[0]), d[1] = quantize8(s[1]), d[2] = quantize8(s[2]), d[3] = 255;
      break;
    case PixelLayout::BGRX8:
      d[0] = quantize8(s[2]), d[1] = quantize8(s[1]), d[2] = quantize8(s[0]), d[3] = 255;
      break;
    case PixelLayout::Gray8:
      // The luma is taken before clamping, so (2, 0, 0) gives 0.598 and is stored as 152.
      d[0] = quantize8(luma(s[0], s[1], s[2]));
      break;
    case PixelLayout::ARGB8: {
      // Capping before rounding also keeps each stored colour byte at or below the alpha byte, as
      // both round the same way.
      const Pixel v = clampedPremultiplied(s);
      d[0] = quantize8(v.a), d[1] = quantize8(v.r), d[2] = quantize8(v.g), d[3] = quantize8(v.b);
      break;
    }
    case PixelLayout::RGBA8: {
      const Pixel v = clampedPremultiplied(s);
      d[0] = quantize8(v.r), d[1] = quantize8(v.g), d[2] = quantize8(v.b), d[3] = quantize8(v.a);
      break;
    }
    case PixelLayout::RGBA16: {
      const Pixel v = clampedPremultiplied(s);
      store16(d, quantize16(v.r)), store16(d + 2, quantize16(v.g));
      store16(d + 4, quantize16(v.b)), store16(d + 6, quantize16(v.a));
      break;
    }
    // Handled by the copy at the top; the case keeps the switch complete.
    case PixelLayout::RGBAFloat:
      break;
    }
  }
}

} // namespace coreimage::detail
