#pragma once

#include <cstddef>
#include <cstdint>

// The dot halftone of a picture overlaid on the picture, shared by the colour and grey
// halftone looks. Pictures are 4-byte pixels with red, green, blue in bytes 1..3.
namespace halftone {

// What each screen's dots are overlaid on: the pixel's own channel, or its grey.
enum class DotBase { Colour, Grey };

// Overlays each dot byte of `count` pixels of `dots` on `base` of the source pixel beneath it.
void overlayOnSource(const uint8_t* source, uint8_t* dots, size_t count, DotBase base);

} // namespace halftone
