#pragma once

#include "platform/graphics/Image.h"

#include <cstdint>

// Pixel reading and writing shared by Image and BitmapContext; not part of the public API.
namespace graphics::detail {

// One pixel as premultiplied components, nominally 0..1.
struct Premul {
  double r = 0, g = 0, b = 0, a = 0;
};

// What writing a pixel with alpha into a layout without alpha means.
enum class OpaqueWrite {
  Unpremultiply, // a format conversion: keep the colour, drop the coverage
  OverBlack      // a drawing result: the premultiplied colour as it shows over black
};

Premul readPixel(PixelLayout layout, const uint8_t* pixel);
void writePixel(PixelLayout layout, uint8_t* pixel, const Premul& value, OpaqueWrite mode);

// Converts `count` pixels from one layout to another with the rules of Image::converted.
// Skip bytes are always written as 255. Between 8-bit layouts the arithmetic is integer.
void convertRow(PixelLayout from, const uint8_t* source, PixelLayout to, uint8_t* destination,
                int count);

// Source-over (or copy) of a premultiplied colour, already scaled by the global alpha,
// onto one destination pixel.
void blendPixel(PixelLayout layout, uint8_t* pixel, const Premul& source, bool copy);

// Source-over of `count` premultiplied pixels at full strength, the same bytes as
// blendPixel(to, destination, readPixel(from, source), false) pixel by pixel. False (nothing
// written) unless both layouts are 8-bit.
bool blendRow(PixelLayout from, const uint8_t* source, PixelLayout to, uint8_t* destination,
              int count);

} // namespace graphics::detail
