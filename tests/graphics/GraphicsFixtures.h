/*
 * Supplies the graphics tests with images and pixel access. The image builders fill a tightly
 * packed byte vector and hand it to Image::create, either from a callback or from a seeded
 * generator, and the pixel4() overloads read four bytes back from raw memory, a context or an
 * image. Everything is inline so that several test sources can include it.
 */
#pragma once

#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Image.h"

#include <array>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

namespace graphicstest {

using graphics::PixelLayout;

// The list is built on the first call and shared afterwards, so the returned reference stays valid
// for the whole run.
inline const std::vector<PixelLayout>& all8BitLayouts() {
  static const std::vector<PixelLayout> layouts = {PixelLayout::XRGB8, PixelLayout::ARGB8,
                                                   PixelLayout::RGBX8, PixelLayout::BGRX8,
                                                   PixelLayout::RGBA8, PixelLayout::Gray8};
  return layouts;
}

// An image whose bytes come from `byteAt(x, y, byteIndex)`.
inline graphics::ImageRef makeImage(int w, int h, PixelLayout layout,
                                    const std::function<uint8_t(int, int, int)>& byteAt) {
  // The callback is asked for bytes in memory order: rows from the top, then pixels, then the
  // bytes within a pixel.
  const int bpp = graphics::bytesPerPixel(layout);
  std::vector<uint8_t> pixels(size_t(w) * h * bpp);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int i = 0; i < bpp; ++i)
        pixels[(size_t(y) * w + x) * bpp + i] = byteAt(x, y, i);
  return graphics::Image::create(w, h, layout, size_t(w) * bpp, std::move(pixels));
}

// Valid random 8-bit pixels: premultiplied layouts get colours no brighter than alpha.
inline graphics::ImageRef randomImage8(int w, int h, PixelLayout layout, unsigned seed) {
  std::mt19937 random(seed);
  const int bpp = graphics::bytesPerPixel(layout);
  std::vector<uint8_t> pixels(size_t(w) * h * bpp);
  for (size_t p = 0; p < pixels.size(); p += bpp) {
    // Drawn for every layout, even those without alpha, so removing it would change the bytes that
    // each seed yields.
    const int alpha = int(random() % 256);
    for (int i = 0; i < bpp; ++i)
      pixels[p + i] = uint8_t(random() % 256);
    // The remainder by alpha + 1 keeps a colour within 0 to alpha: alpha 99 turns 250 into 50. At
    // alpha 0 the divisor is 1, so the colours become 0 and no division by zero occurs.
    if (layout == PixelLayout::ARGB8) {
      pixels[p] = uint8_t(alpha);
      for (int i = 1; i < 4; ++i)
        pixels[p + i] = uint8_t(pixels[p + i] % (alpha + 1));
    } else if (layout == PixelLayout::RGBA8) {
      pixels[p + 3] = uint8_t(alpha);
      for (int i = 0; i < 3; ++i)
        pixels[p + i] = uint8_t(pixels[p + i] % (alpha + 1));
    }
  }
  return graphics::Image::create(w, h, layout, size_t(w) * bpp, std::move(pixels));
}

// Suits layouts of four bytes per pixel only, and returns the bytes in memory order whatever they
// mean. Neither x nor y is checked against the image's size.
inline std::array<uint8_t, 4> pixel4(const uint8_t* data, size_t bytesPerRow, int x, int y) {
  const uint8_t* p = data + size_t(y) * bytesPerRow + size_t(x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

inline std::array<uint8_t, 4> pixel4(const graphics::BitmapContext& c, int x, int y) {
  return pixel4(c.data(), c.bytesPerRow(), x, y);
}

inline std::array<uint8_t, 4> pixel4(const graphics::Image& image, int x, int y) {
  return pixel4(image.data(), image.bytesPerRow(), x, y);
}

} // namespace graphicstest
