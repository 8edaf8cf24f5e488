#pragma once

#include <cstdint>

// The dot halftone of a picture overlaid on the picture, shared by the colour and grey
// halftone looks. Pictures are 4-byte pixels with red, green, blue in bytes 1..3.
namespace halftone {

// What each screen's dots are overlaid on: the pixel's own channel, or its grey.
enum class DotBase { Colour, Grey };

// Screens `source` (width × height) into `dots` with cells of `radius` pixels, then
// overlays each dot byte on `base` of the source pixel beneath it.
void overlayDots(const uint8_t* source, uint8_t* dots, int32_t width, int32_t height, float radius,
                 DotBase base);

} // namespace halftone
