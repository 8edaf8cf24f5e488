#pragma once

#include "engine/GridRow.h"

// The row loop of the Hue looks eight pixels at a time, for processors with AVX2: the
// very operations of the four-lane loop in PP_Hue (and so its bytes), twice as wide.
// Types 0..6 turn the hue as PP_Hue does; any other type turns it not at all.
namespace hue_avx2 {

// Only where avx2_lanes::enabled() (effects/Avx2Lanes.h).
void renderRow(const GridRow& row, int type, float amount);

} // namespace hue_avx2
