#pragma once

#include "engine/GridRow.h"

#include <cstdint>

// The row loop of "Alien Skin" eight pixels at a time, for processors with AVX2: the bytes
// of its four-lane loop in PP_HFX_Avatar, twice as wide, its hue worked out as the Hue
// looks' eight-lane loop does.
namespace alien_skin_avx2 {

// How far the turned colour (hue half round, saturation × 1.3, channels 0..1) of any byte
// colour may lie from its exact value 2.3 l - 1.3 c; a test checks every colour.
constexpr double kTurnError = 1.5e-6;

// Only where avx2_lanes::enabled() (effects/Avx2Lanes.h). `glow` holds the soft glow of
// each grid pixel of the row. Bytes come from the exact turn wherever it decides them
// within a proven bound, else from the reference steps.
void renderRow(const GridRow& row, const double* glow, float contrast);
// renderRow by the reference steps alone, for every pixel.
void renderRowByReference(const GridRow& row, const double* glow, float contrast);
// The turned colours of eight pixel words (colour in bytes 1..3) by the reference steps.
void turnedChannels(const uint32_t* words, float* red, float* green, float* blue);

} // namespace alien_skin_avx2
