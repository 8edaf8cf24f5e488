#pragma once

#include "effects/MirrorRow.h"
#include "engine/GridRow.h"

// The distortions' rows sixteen pixels at a time in AVX-512 lanes: each lane takes the
// float and double operations of the pixel function and of its bilinear sample, in the
// same order and precision, so the bytes are those of the four-lane and scalar forms.
// The caller checks available() and that the row may take lanes (four bytes a pixel, at
// least two pixels each way, byte offsets below 2^31).
namespace mirror_row_lanes512 {

bool available();
void renderRow(const MirrorRow& in, const GridRow& row);

} // namespace mirror_row_lanes512
