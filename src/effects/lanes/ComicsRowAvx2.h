#pragma once

#include "engine/GridRow.h"

// The comic looks' full-step row loop eight pixels at a time, for processors with AVX2: the
// very operations of their four-lane loops (and so their bytes), twice as wide.
namespace comics_avx2 {

// Only where avx2_lanes::enabled() (effects/Avx2Lanes.h).
// The row from its source pixels and the Sobel edge of each of its pixels: colour half
// saturated, darkened by the edge in `steps` steps, contrast around mid-grey; its grey
// (the mean of the three channels) where `grey`.
void renderRow(const GridRow& row, const float* edges, int steps, float contrast, bool grey);

} // namespace comics_avx2
