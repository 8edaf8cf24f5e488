#pragma once

#include <cstdint>

// The soft glow of the film looks' rows eight pixels at a time, for processors with AVX2:
// the very float and double steps of the scalar row (and so its bytes).
namespace soft_glow_avx2 {

// Only where avx2_lanes::enabled() (effects/Avx2Lanes.h).
// The three channels of the first whole eights of a row of four-byte pixels, float(v) × 1/255
// each, in their own arrays; the number of pixels done. (Dark Engraving reads its rows so too.)
int channelsOf(const uint8_t* row, int width, float* const out[3]);

// The glow of columns 3 .. of a row whose rows at distance 3 both lie in the image, in whole
// eights; the first column not done.
int innerGlow(const float* const above[3], const float* const level[3], const float* const below[3],
              int width, double* glow);

} // namespace soft_glow_avx2
