/*
 * Makes an image opaque by compositing it over white. The alpha scan comes first, so an image that
 * is already opaque is returned as it is, without a copy. Otherwise 8-bit and 16-bit RGBA each
 * have their own integer loop, which builds a new image, and other layouts with alpha are
 * converted to 16 bits first.
 */
#include "platform/imageio/AlphaFlattener.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace imageio {

using graphics::PixelLayout;

graphics::ImageRef AlphaFlattener::ontoWhite(const graphics::ImageRef& image) {
  if (!image || isOpaque(*image)) return image;
  if (image->layout() == PixelLayout::RGBA8) return flatten8(*image);
  if (image->layout() == PixelLayout::RGBA16) return flatten16(*image);
  // Other layouts with alpha go through 16 bits.
  graphics::ImageRef wide = image->converted(PixelLayout::RGBA16);
  // When the conversion yields null, the caller gets the original image back, unflattened.
  return wide ? flatten16(*wide) : image;
}

bool AlphaFlattener::isOpaque(const graphics::Image& image) {
  if (!image.hasAlpha()) return true;
  if (image.layout() == PixelLayout::RGBA8) {
    for (int y = 0; y < image.height(); ++y) {
      const uint8_t* p = image.row(y);
      for (int x = 0; x < image.width(); ++x)
        if (p[4 * x + 3] != 255) return false;
    }
    return true;
  }
  if (image.layout() == PixelLayout::RGBA16) {
    for (int y = 0; y < image.height(); ++y) {
      const uint8_t* p = image.row(y);
      for (int x = 0; x < image.width(); ++x) {
        uint16_t a;
        // Alpha is the last of four 16-bit components, at byte 6 of the pixel; memcpy reads it
        // without assuming alignment.
        std::memcpy(&a, p + 8 * x + 6, 2);
        if (a != 65535) return false;
      }
    }
    return true;
  }
  // Other alpha layouts are not scanned, so they count as transparent even when every pixel is
  // opaque.
  return false;
}

// Premultiplied colour over white: c + (1 - a) × white.
graphics::ImageRef AlphaFlattener::flatten8(const graphics::Image& image) {
  const size_t rowBytes = size_t(image.width()) * 4;
  std::vector<uint8_t> out(rowBytes * size_t(image.height()));
  for (int y = 0; y < image.height(); ++y) {
    const uint8_t* in = image.row(y);
    uint8_t* o = out.data() + size_t(y) * rowBytes;
    for (int x = 0; x < image.width(); ++x, in += 4, o += 4) {
      const unsigned white = 255u - in[3];
      // Colour 100 with alpha 128 gives 100 + 127 = 227. The clamp matters when a colour exceeds
      // its alpha: 200 with alpha 50 sums to 405, which would wrap to 149.
      for (int c = 0; c < 3; ++c)
        o[c] = uint8_t(std::min(255u, in[c] + white));
      o[3] = 255;
    }
  }
  return graphics::Image::create(image.width(), image.height(), PixelLayout::RGBX8, rowBytes,
                                 std::move(out));
}

graphics::ImageRef AlphaFlattener::flatten16(const graphics::Image& image) {
  const size_t rowBytes = size_t(image.width()) * 8;
  std::vector<uint8_t> out(rowBytes * size_t(image.height()));
  for (int y = 0; y < image.height(); ++y) {
    const uint8_t* in = image.row(y);
    uint8_t* o = out.data() + size_t(y) * rowBytes;
    for (int x = 0; x < image.width(); ++x, in += 8, o += 8) {
      uint16_t p[4];
      std::memcpy(p, in, 8);
      const unsigned white = 65535u - p[3];
      // The sum is formed in unsigned, since it can pass 65535 before the clamp.
      for (int c = 0; c < 3; ++c)
        p[c] = uint16_t(std::min(65535u, p[c] + white));
      p[3] = 65535;
      std::memcpy(o, p, 8);
    }
  }
  return graphics::Image::create(image.width(), image.height(), PixelLayout::RGBA16, rowBytes,
                                 std::move(out));
}

} // namespace imageio
