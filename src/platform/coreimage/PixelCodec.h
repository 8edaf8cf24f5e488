#pragma once

#include "platform/coreimage/PixelRect.h"
#include "platform/graphics/Image.h"

#include <cstdint>

// Conversion between bitmap layouts and premultiplied float RGBA; not part of the public API.
namespace coreimage::detail {

// Reads `count` pixels of `layout` into `rgba` (4 floats a pixel). Layouts without alpha
// read as opaque; grey reads as equal red, green and blue.
void decodeRow(graphics::PixelLayout layout, const uint8_t* source, int count, float* rgba);
Pixel decodePixel(graphics::PixelLayout layout, const uint8_t* source);

// Writes `count` pixels into `layout`, rounding to nearest. Integer layouts clamp to 0..1
// (and a colour to its alpha); layouts without alpha get the colour as it shows over
// black and 255 in the skip byte; grey is the luma of that colour. Float is written as is.
void encodeRow(graphics::PixelLayout layout, const float* rgba, int count, uint8_t* destination);

// Luma of a premultiplied colour; exactly the component when the three are equal, so a
// grey mask keeps its value.
inline float luma(float r, float g, float b) {
  if (r == g && g == b) return r;
  return 0.299f * r + 0.587f * g + 0.114f * b;
}

} // namespace coreimage::detail
