#pragma once

#include "engine/GridRow.h"

#include <cstdint>

// The row loop of the lo-fi looks that blend their per-channel stage with the overlay
// ("Turin", "Napa", "Lantana", "Ancona", "Bilbao", "Ensley") eight pixels at a time, for
// processors with AVX2: the very operations of their piecewise loop in PP_Effects_Bundle1
// (and so its bytes), with the tables gathered in lanes.
namespace lofi_pieces_avx2 {

// How a channel's (saturated) stage meets the overlay.
enum class Blend {
  Screen,    // blend_screen
  HardLight, // blend_hard_light of the clamped stage
  Overlay,   // blend_overlay of the clamped stage
  ScreenMix, // the contrasted stage screened, then mixed back with it
};

struct Tables {
  const float* stage[3]; // each channel's stage by source byte
  float saturation;      // do_saturation's amount; 0: none
  float overlayGain;     // the overlay value is float(byte) / 255 × overlayGain, widened
  float contrast, gain;  // ScreenMix: ((stage × gain − 0.5) × contrast + 0.5)
  double kept;           // ScreenMix: the weight of the contrasted stage in the mix
};

// Only where avx2_lanes::enabled() (effects/Avx2Lanes.h). The overlay row holds four bytes
// per grid pixel, with room for seven more.
void renderRow(const GridRow& row, const uint8_t* overlayRow, Blend blend, const Tables& tables);

} // namespace lofi_pieces_avx2
