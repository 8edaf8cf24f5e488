#pragma once

#include "kernels/Pixel.h"

#include <cstdint>

// The per-pixel formulas of the adjustments effect (PP_SuperFilter), each a pure function
// of the colour (channels nominally 0..1) and its controls. Stages clamp only where
// stated; a run clamps the final colour when it stores it.
class SuperFilterStages {
public:
  // Levels: scales the colour so its luminance follows the levels map, then applies the
  // gamma column to each channel (result clamped to 0..1 by the table).
  static pixel_t levels(pixel_t pixel, const uint8_t map[256], int gammaColumn);
  // The gamma-table column of the levels gamma control: the nearest integer to
  // 2 x gamma x 255 (halves away from zero), kept inside the table.
  static int gammaColumn(float gamma);

  // Each channel moves by `strength` towards channel x multiplier; no clamp.
  static pixel_t temperature(pixel_t pixel, pixel_t multipliers, double strength);
  // Hue turned by `shift` (a full turn is 1) in hue/saturation/lightness.
  static pixel_t hue(pixel_t pixel, float shift);
  // Luma scaled by amount + 0.5 (0.5 is neutral), clamped, chroma kept; clamped to 0..1.
  static pixel_t exposure(pixel_t pixel, float amount);
  // Luma through the quadratic through (0, 0), (0.5, amount), (1, 1); no clamp.
  static pixel_t brightness(pixel_t pixel, float amount);
  // (channel - 0.5) x amount + 0.5; no clamp.
  static pixel_t contrast(pixel_t pixel, float amount);
  // Soft light with the shadow mask (0..1; 128/255 and below leaves the colour as it is)
  // at strength amount + 0.5; clamped to 0..1.
  static pixel_t shadows(pixel_t pixel, float mask, float amount);
  // Pulls bright channels towards channel^3 where the highlight mask (0..1) is high;
  // no clamp.
  static pixel_t highlights(pixel_t pixel, float mask, float amount);
  // Overlay of the colour with the high-pass value hp (0.5 is neutral).
  static pixel_t sharpen(pixel_t pixel, float hp);
  // Each channel to the power 1 / gamma[k], at most 1; 0 where gamma[k] <= 0.
  static pixel_t channelGamma(pixel_t pixel, const float gamma[3]);
};
