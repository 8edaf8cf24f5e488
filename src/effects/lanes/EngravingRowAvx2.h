#pragma once

#include <cstddef>

// One channel of the engraving row eight pixels at a time, for processors with AVX2: the
// very float and double steps of the four-lane loop in PP_Edges (and so its bytes).
namespace engraving_avx2 {

// Only where avx2_lanes::enabled() (effects/Avx2Lanes.h).
// Fills vertical[0 .. width + 2d - 1] with float(a + 2b + c) of the padded channel rows and
// out[x] = (Sl - Sr) + (St - Sb) + Background (times the pixel when `litPixel`) for the first
// whole eights; the number of pixels of `out` done.
size_t channel(const float* above, const float* level, const float* below, float* vertical,
               float* out, int width, int d, double background, bool litPixel);

} // namespace engraving_avx2
