/*
 * Computes colour adjustments one pixel at a time, with no state kept between calls. Levels works
 * in bytes through lookup tables, exposure and brightness change luma alone, and the rest work on
 * channels or hue. Since several stages can return values outside 0..1, those that index a table
 * or take a root or power bound their input first.
 */
#include "effects/SuperFilterStages.h"

#include "effects/SuperFilterTables.h"
#include "kernels/ColorBlend.h"

#include <algorithm>
#include <cmath>

namespace {

float clamp01(float v) {
  return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

float byteRange(float v) {
  return v < 0.0f ? 0.0f : std::min(255.0f, v);
}

int tableIndex(float v) {
  if (v < 0.0f) return 0;
  if (v > 255.0f) return 255;
  return int(v);
}

struct YCbCr {
  float y, cb, cr;
};

// Chroma is centred on 0 rather than 128, so a grey has cb and cr of about 0.
YCbCr toYCbCr(pixel_t p) {
  return {0.299f * p.r + 0.587f * p.g + 0.114f * p.b, -0.1687f * p.r - 0.3313f * p.g + 0.5f * p.b,
          0.5f * p.r - 0.4187f * p.g - 0.0813f * p.b};
}

pixel_t fromYCbCr(float y, float cb, float cr) {
  return {y + 1.402f * cr, y - 0.34414f * cb - 0.71414f * cr, y + 1.772f * cb};
}

} // namespace

int SuperFilterStages::gammaColumn(float gamma) {
  const float column = 2.0f * gamma * 255.0f;
  // Written as a negated test so that NaN also lands in column 0.
  if (!(column > 0.0f)) return 0;
  if (column >= float(SuperFilterTables::kGammaColumns - 1))
    return SuperFilterTables::kGammaColumns - 1;
  return int(std::lround(column));
}

pixel_t SuperFilterStages::levels(pixel_t pixel, const uint8_t map[256], int gammaColumn) {
  const float r = byteRange(pixel.r * 255.0f);
  const float g = byteRange(pixel.g * 255.0f);
  const float b = byteRange(pixel.b * 255.0f);
  // The added 0.5 makes the truncating index round, and keeps the division below away from zero.
  // For grey 100 the sum is 100.5; if map[100] is 150, k is about 1.493 and the channel reads
  // gamma row 149.
  const float luminance = 0.3f * r + 0.59f * g + 0.11f * b + 0.5f; // at least 0.5
  const float k = float(map[tableIndex(luminance)]) / luminance;
  const SuperFilterTables& tables = SuperFilterTables::shared();
  auto channel = [&](float v) {
    return float(tables.gamma(tableIndex(v * k), gammaColumn)) / 255.0f;
  };
  return {channel(r), channel(g), channel(b)};
}

pixel_t SuperFilterStages::temperature(pixel_t pixel, pixel_t multipliers, double strength) {
  auto channel = [&](float v, float multiplier) {
    return float(double(v) + strength * double(v * multiplier - v));
  };
  return {channel(pixel.r, multipliers.r), channel(pixel.g, multipliers.g),
          channel(pixel.b, multipliers.b)};
}

pixel_t SuperFilterStages::hue(pixel_t pixel, float shift) {
  const pixel_t hsl = RGBToHSL(pixel);
  return HSLToRGB({hsl.r + shift, hsl.g, hsl.b});
}

pixel_t SuperFilterStages::exposure(pixel_t pixel, float amount) {
  const YCbCr c = toYCbCr(pixel);
  // Luma is clamped before the chroma returns, which can push channels out of range again, hence
  // the second clamp.
  const pixel_t out = fromYCbCr(clamp01((amount + 0.5f) * c.y), c.cb, c.cr);
  return {clamp01(out.r), clamp01(out.g), clamp01(out.b)};
}

pixel_t SuperFilterStages::brightness(pixel_t pixel, float amount) {
  const YCbCr c = toYCbCr(pixel);
  // Lagrange form of the quadratic through (0, 0), (0.5, amount) and (1, 1).
  const float x0 = 0.0f, x1 = 0.5f, x2 = 1.0f, y = c.y;
  // An amount of 0.5 is neutral: luma 0.25 gives 0.375 - 0.125 = 0.25.
  const float luma = 0.0f * ((y - x1) * (y - x2)) / ((x0 - x1) * (x0 - x2)) +
                     amount * ((y - x0) * (y - x2)) / ((x1 - x0) * (x1 - x2)) +
                     1.0f * ((y - x0) * (y - x1)) / ((x2 - x0) * (x2 - x1));
  return fromYCbCr(luma, c.cb, c.cr);
}

pixel_t SuperFilterStages::contrast(pixel_t pixel, float amount) {
  return {(pixel.r - 0.5f) * amount + 0.5f, (pixel.g - 0.5f) * amount + 0.5f,
          (pixel.b - 0.5f) * amount + 0.5f};
}

pixel_t SuperFilterStages::shadows(pixel_t pixel, float mask, float amount) {
  // The floor of 0.5 makes a = 0.5 and b = 0, which returns the channel unchanged, so this stage
  // never darkens an in-range colour. At f = 1 only the square root remains: 0.25 becomes 0.5.
  const float f = std::min(1.0f, std::max(0.5f, (mask - 0.5f) * (amount + 0.5f) + 0.5f));
  const double a = 1.0 - f, b = 2.0 * f - 1.0;
  // A channel pushed below 0 by an earlier stage has no square root: it counts as 0.
  auto channel = [&](float v) {
    const double lifted = 2.0 * v * a + std::sqrt(std::max(0.0, double(v))) * b;
    return float(lifted < 0.0 ? 0.0 : (lifted > 1.0 ? 1.0 : lifted));
  };
  return {channel(pixel.r), channel(pixel.g), channel(pixel.b)};
}

pixel_t SuperFilterStages::highlights(pixel_t pixel, float mask, float amount) {
  auto channel = [&](float v) {
    // A mask of 0 gives t = v, so no amount has an effect there; with mask and amount both 1, 0.5
    // becomes 0.125.
    const float t = v * v * v * mask + (1.0f - mask) * v;
    return (t - v) * amount + v;
  };
  return {channel(pixel.r), channel(pixel.g), channel(pixel.b)};
}

pixel_t SuperFilterStages::sharpen(pixel_t pixel, float hp) {
  auto channel = [&](float v) {
    // Both branches give hp at v = 0.5, so the curve has no jump where they meet.
    return v < 0.5f ? 2.0f * v * hp : 1.0f - 2.0f * (1.0f - v) * (1.0f - hp);
  };
  return {channel(pixel.r), channel(pixel.g), channel(pixel.b)};
}

pixel_t SuperFilterStages::channelGamma(pixel_t pixel, const float gamma[3]) {
  // A channel pushed below 0 by an earlier stage stays black (a power of a negative
  // number has no value, and would otherwise come out white).
  auto channel = [](float v, float g) {
    // Tested first because 1 / g needs a nonzero gamma. Gammas above 1 brighten: 0.25 at gamma 2
    // becomes 0.5.
    if (g <= 0.0f) return 0.0f;
    return std::min(1.0f, std::pow(std::max(0.0f, v), 1.0f / g));
  };
  return {channel(pixel.r, gamma[0]), channel(pixel.g, gamma[1]), channel(pixel.b, gamma[2])};
}
