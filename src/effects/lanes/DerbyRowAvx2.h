#pragma once

#include "engine/GridRow.h"
#include "kernels/Pixel.h"

#include <cstdint>

// Derby's row loop eight pixels at a time, for processors with AVX2: the very operations
// of its four-lane loop in PP_Effects_Bundle1 (and so its bytes), twice as wide.
namespace derby_avx2 {

// Only where avx2_lanes::enabled() (effects/Avx2Lanes.h).
// The row from its source pixels and its overlay row (four bytes per grid pixel, with room
// for seven more): contrast p1, the added colour and the mix k.
void renderRow(const GridRow& row, const uint8_t* overlayRow, float p1, pixel_t added, double k);

} // namespace derby_avx2
