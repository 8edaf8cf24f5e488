#pragma once

#include "platform/coreimage/CIContext.h"
#include "platform/coreimage/CIImage.h"
#include "platform/graphics/Image.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

// Small generated bitmaps and a render helper shared by the Core Image tests.
namespace coreimage_test {

using graphics::PixelLayout;

inline graphics::ImageRef bitmap(int width, int height, PixelLayout layout,
                                 std::vector<uint8_t> bytes) {
  const size_t rowBytes = size_t(width) * graphics::bytesPerPixel(layout);
  return graphics::Image::create(width, height, layout, rowBytes, std::move(bytes));
}

// Deterministic noise in an 8-bit or RGBA16 layout: skip bytes are 255, premultiplied
// colours never exceed their alpha (16-bit noise is opaque), so every pixel survives a
// round trip unchanged.
inline graphics::ImageRef noise(int width, int height, PixelLayout layout, uint32_t seed) {
  const int bpp = graphics::bytesPerPixel(layout);
  std::vector<uint8_t> bytes(size_t(width) * height * bpp);
  uint32_t state = seed * 2654435761u + 1;
  for (uint8_t& b : bytes) {
    state = state * 1664525u + 1013904223u;
    b = uint8_t(state >> 24);
  }
  for (size_t p = 0; p < bytes.size(); p += bpp) {
    uint8_t* px = &bytes[p];
    switch (layout) {
    case PixelLayout::XRGB8:
      px[0] = 255;
      break;
    case PixelLayout::RGBX8:
    case PixelLayout::BGRX8:
      px[3] = 255;
      break;
    case PixelLayout::ARGB8:
      for (int c = 1; c < 4; ++c)
        px[c] = std::min(px[c], px[0]);
      break;
    case PixelLayout::RGBA8:
      for (int c = 0; c < 3; ++c)
        px[c] = std::min(px[c], px[3]);
      break;
    case PixelLayout::RGBA16:
      px[6] = px[7] = 255;
      break;
    default:
      break;
    }
  }
  return bitmap(width, height, layout, std::move(bytes));
}

inline std::string layoutName(PixelLayout layout) {
  switch (layout) {
  case PixelLayout::XRGB8:
    return "XRGB8";
  case PixelLayout::ARGB8:
    return "ARGB8";
  case PixelLayout::RGBX8:
    return "RGBX8";
  case PixelLayout::BGRX8:
    return "BGRX8";
  case PixelLayout::RGBA8:
    return "RGBA8";
  case PixelLayout::Gray8:
    return "Gray8";
  case PixelLayout::RGBA16:
    return "RGBA16";
  case PixelLayout::RGBAFloat:
    return "RGBAFloat";
  }
  return "?";
}

inline std::vector<uint8_t> bytesOf(const graphics::ImageRef& image) {
  if (!image) return {};
  return std::vector<uint8_t>(image->data(), image->data() + image->byteCount());
}

// The pixels of `rect` rendered into `layout`, top row first.
inline std::vector<uint8_t> renderBytes(const coreimage::CIImageRef& image,
                                        const graphics::Rect& rect, PixelLayout layout,
                                        int tileSide = coreimage::CIContext::kDefaultTileSide) {
  return bytesOf(coreimage::CIContext(tileSide).createCGImage(image, rect, layout));
}

} // namespace coreimage_test
