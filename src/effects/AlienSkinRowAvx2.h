#pragma once

#include "engine/GridRow.h"

// The row loop of "Alien Skin" eight pixels at a time, for processors with AVX2: the very
// operations of its four-lane loop in PP_HFX_Avatar (and so its bytes), twice as wide, its
// hue worked out as the Hue looks' eight-lane loop does.
namespace alien_skin_avx2 {

// Only where avx2_lanes::enabled() (effects/Avx2Lanes.h). `glow` holds the soft glow of
// each grid pixel of the row.
void renderRow(const GridRow& row, const double* glow, float contrast);

} // namespace alien_skin_avx2
