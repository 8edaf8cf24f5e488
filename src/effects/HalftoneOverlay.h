#pragma once

#include "engine/GridRow.h"

#include <cstddef>
#include <cstdint>

// The dot halftone of a picture overlaid on the picture, shared by the colour and grey
// halftone looks. Pictures are 4-byte pixels with red, green, blue in bytes 1..3.
namespace halftone {

// What each screen's dots are overlaid on: the pixel's own channel, or its grey.
enum class DotBase { Colour, Grey };

// Overlays each dot byte of `count` pixels of `dots` on `base` of the source pixel beneath it.
void overlayOnSource(const uint8_t* source, uint8_t* dots, size_t count, DotBase base);

// Stores a full-size grid row of the result from the dots of that row overlaid on `base`
// (overlayOnSource with DotBase::Colour), as renderTexelRow stores the overlaid row.
void storeOverlaidRow(const uint8_t* base, const uint8_t* dots, const GridRow& row);
// The same for dots overlaid on the grey of `base` (overlayOnSource with DotBase::Grey).
void storeOverlaidGreyRow(const uint8_t* base, const uint8_t* dots, const GridRow& row);

} // namespace halftone
