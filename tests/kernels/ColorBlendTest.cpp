/*
 * Checks blend modes, smoothstep and the HSL and HLS conversions against values worked out by
 * hand, then compares the byte forms of RGBToHSL with the float form over all 16777216 colours.
 * Blend cases use greys, so a single number states the result and the channels can be checked
 * against each other. After RGBToHSL a pixel_t holds hue, saturation and lightness in r, g and b.
 * The four-lane test is built only where SSE2 is available.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>

#include "kernels/ColorBlend.h"

namespace {

pixel_t grey(float v) {
  return {v, v, v};
}

// The order of a and b matters, since several modes choose their branch by one of them.
struct BlendCase {
  std::string name;
  std::function<pixel_t(pixel_t, pixel_t)> blend;
  float a, b, expected;
};

TEST(ColorBlend, ExtremesAndBranchBoundaries) {
  // Overlay shows which argument picks the branch: a = 0.25 gives 2 * 0.25 * 0.9 = 0.45, while a
  // choice by b = 0.9 would give 1 - 2 * 0.75 * 0.1 = 0.85. The last case is the first soft light
  // case with a and b exchanged: 2 * 0.5 * 0.25 + 0.5 * 0.5 * (1 - 2 * 0.25) = 0.375.
  const BlendCase cases[] = {
      {"darken", blend_darken, 0.3f, 0.7f, 0.3f},
      {"lighten", blend_lighten, 0.3f, 0.7f, 0.7f},
      {"difference", blend_difference, 0.25f, 0.75f, 0.5f},
      {"add is not clamped", blend_add, 0.8f, 0.5f, 1.3f},
      {"color burn b=0 gives 0 even for a=1", blend_color_burn, 1.0f, 0.0f, 0.0f},
      {"color burn clamps at 0", blend_color_burn, 0.0f, 0.5f, 0.0f},
      {"color dodge b=1 gives 1 even for a=0", blend_color_dodge, 0.0f, 1.0f, 1.0f},
      {"color dodge clamps at 1", blend_color_dodge, 0.8f, 0.5f, 1.0f},
      {"hard light2 at b=0.5 multiplies", blend_hard_light2, 0.6f, 0.5f, 0.6f},
      {"hard light2 above 0.5 screens", blend_hard_light2, 0.5f, 0.75f, 0.75f},
      {"overlay tests a", blend_overlay, 0.25f, 0.9f, 0.45f},
      {"overlay upper branch", blend_overlay, 0.5f, 0.5f, 0.5f},
      {"screen", blend_screen, 0.5f, 0.5f, 0.75f},
      {"linear light low", blend_linear_light, 0.2f, 0.25f, 0.0f},
      {"linear light high clamps", blend_linear_light, 0.8f, 0.9f, 1.0f},
      {"vivid light b=0", blend_vivid_light, 0.9f, 0.0f, 0.0f},
      {"vivid light b=1", blend_vivid_light, 0.0f, 1.0f, 1.0f},
      {"vivid light mid", blend_vivid_light, 0.4f, 0.5f, 0.4f},
      {"hard mix low", blend_hard_mix, 0.2f, 0.3f, 0.0f},
      {"hard mix high", blend_hard_mix, 0.6f, 0.5f, 1.0f},
      {"soft light b<0.5", blend_soft_light, 0.5f, 0.25f, 0.375f},
      {"soft light b>=0.5", blend_soft_light, 0.25f, 0.75f, 0.375f},
      {"hard light mirrors soft light", blend_hard_light, 0.25f, 0.5f, 0.375f},
  };
  for (const auto& c : cases) {
    const pixel_t result = c.blend(grey(c.a), grey(c.b));
    EXPECT_NEAR(result.r, c.expected, 1e-6f) << c.name;
    // Equal inputs go through equal arithmetic in each channel, so here no tolerance is needed.
    EXPECT_EQ(result.r, result.g) << c.name;
    EXPECT_EQ(result.r, result.b) << c.name;
  }
}

TEST(ColorBlend, ChannelsAreIndependentAndAlphaMixes) {
  const pixel_t r = blend_darken({0.1f, 0.9f, 0.5f}, {0.5f, 0.5f, 0.5f});
  EXPECT_FLOAT_EQ(r.r, 0.1f);
  EXPECT_FLOAT_EQ(r.g, 0.5f);
  EXPECT_FLOAT_EQ(r.b, 0.5f);
  // Alpha weights the first argument: 1 * 0.25 + 0 * 0.75.
  const pixel_t mix = blend_alpha(grey(1.0f), grey(0.0f), 0.25f);
  EXPECT_FLOAT_EQ(mix.r, 0.25f);
}

TEST(ColorBlend, Smoothstep) {
  struct Case {
    double e0, e1, x, expected;
  } cases[] = {
      {0.2, 0.8, 0.5, 0.5},      {0.2, 0.8, 0.8, 1.0}, {0.2, 0.8, 0.1, 0.0}, {0.2, 0.8, 0.2, 0.0},
      {0.0, 1.0, 0.25, 0.15625}, {0.8, 0.2, 0.5, 0.0}, // below e0 is tested first
  };
  // Between the edges the curve is t * t * (3 - 2t): t = 0.25 gives 0.0625 * 2.5 = 0.15625. With
  // the edges reversed, 0.5 is below e0 = 0.8 and yields 0.
  for (const auto& c : cases)
    EXPECT_NEAR(smoothstep(c.e0, c.e1, c.x), c.expected, 1e-12) << c.x;
}

TEST(ColorBlend, FloatHslKnownValuesAndRoundTrips) {
  const pixel_t red = RGBToHSL({1, 0, 0});
  EXPECT_FLOAT_EQ(red.r, 0.0f);
  EXPECT_FLOAT_EQ(red.g, 1.0f);
  EXPECT_FLOAT_EQ(red.b, 0.5f);
  const pixel_t back = HSLToRGB({0, 1, 0.5f});
  EXPECT_FLOAT_EQ(back.r, 1.0f);
  EXPECT_NEAR(back.g, 0.0f, 1e-6f);
  EXPECT_NEAR(back.b, 0.0f, 1e-6f);

  // A grey has no spread between its channels, so hue and saturation must be exactly 0 and not the
  // outcome of a division by zero.
  const pixel_t greyHsl = RGBToHSL(grey(0.4f));
  EXPECT_EQ(greyHsl.r, 0.0f);
  EXPECT_EQ(greyHsl.g, 0.0f);
  EXPECT_FLOAT_EQ(greyHsl.b, 0.4f);

  const pixel_t colours[] = {{0, 1, 0},           {0, 0, 1},          {1, 1, 0},
                             {0.2f, 0.4f, 0.6f},  {0.9f, 0.1f, 0.3f}, {0.5f, 0.8f, 0.7f},
                             {0.05f, 0.02f, 0.9f}};
  for (const auto& c : colours) {
    const pixel_t hsl = RGBToHSL(c);
    // Hue is a fraction of a turn. For {0.9, 0.1, 0.3} the raw value is (0.1 - 0.3) / 0.8 / 6,
    // which is negative, so a whole turn has to be added to bring it into range.
    EXPECT_GE(hsl.r, 0.0f);
    EXPECT_LE(hsl.r, 1.0f);
    const pixel_t rgb = HSLToRGB(hsl);
    EXPECT_NEAR(rgb.r, c.r, 1e-5f);
    EXPECT_NEAR(rgb.g, c.g, 1e-5f);
    EXPECT_NEAR(rgb.b, c.b, 1e-5f);
  }
}

TEST(ColorBlend, IntegerHlsTruncatesAndRoundTrips) {
  unsigned r, g, b;
  // The arguments run hue, lightness, saturation. 0.999 * 255 = 254.745 is cut to 254, where
  // rounding would give 255.
  Color_HlsToRgb(r, g, b, 0.0f, 0.999f, 0.0f);
  EXPECT_EQ(r, 254u);
  EXPECT_EQ(g, 254u);
  EXPECT_EQ(b, 254u);

  float h, l, s;
  EXPECT_TRUE(Color_RgbToHls(128, 128, 128, h, l, s));
  EXPECT_EQ(h, 0.0f);
  EXPECT_EQ(s, 0.0f);

  Color_RgbToHls(255, 0, 0, h, l, s);
  EXPECT_FLOAT_EQ(h, 0.0f);
  EXPECT_FLOAT_EQ(l, 0.5f);
  EXPECT_FLOAT_EQ(s, 1.0f);

  // Truncation loses at most one step per channel.
  const unsigned colours[][3] = {{200, 30, 90}, {10, 250, 120}, {60, 60, 200}, {255, 255, 0}};
  for (const auto& c : colours) {
    Color_RgbToHls(c[0], c[1], c[2], h, l, s);
    Color_HlsToRgb(r, g, b, h, l, s);
    EXPECT_NEAR(double(r), c[0], 1.0);
    EXPECT_NEAR(double(g), c[1], 1.0);
    EXPECT_NEAR(double(b), c[2], 1.0);
  }
}

TEST(ColorBlend, LuminosityKeepsHueOfAAndLightnessOfB) {
  const pixel_t pureRed = {1, 0, 0};
  const pixel_t result = blend_luminocity(pureRed, grey(0.25f));
  float h, l, s;
  // The conversion takes whole bytes, so adding 0.5 before the cast rounds each channel to the
  // nearest one.
  Color_RgbToHls(unsigned(result.r * 255.0f + 0.5f), unsigned(result.g * 255.0f + 0.5f),
                 unsigned(result.b * 255.0f + 0.5f), h, l, s);
  EXPECT_NEAR(h, 0.0f, 1e-6f);
  EXPECT_NEAR(l, 0.25f, 0.01f);
  EXPECT_GT(result.r, result.g);
  EXPECT_EQ(result.g, result.b);
  // A grey A takes B's lightness and stays grey.
  const pixel_t greyResult = blend_luminocity(grey(0.8f), {0.0f, 0.0f, 1.0f});
  // Pure blue has the HLS lightness (1 + 0) / 2 = 0.5, and that is the grey expected, not the much
  // lower luma of blue.
  EXPECT_EQ(greyResult.r, greyResult.g);
  EXPECT_EQ(greyResult.g, greyResult.b);
  EXPECT_NEAR(greyResult.r, 0.5f, 0.005f);
}

} // namespace

// The byte form answers the same floats, to the bit, as the float form for every colour.
TEST(ColorBlend, HslOfBytesEqualsHslOfEveryColour) {
  const double* sixths = byteDifferenceSixths();
  // The bytes are scaled by a rounded reciprocal; dividing by 255 can differ in the last bit,
  // which a comparison to the bit would report.
  constexpr float k = 1.0f / 255.0f;
  // Comparing bit patterns tells 0.0 from -0.0, which == would treat as equal.
  auto bits = [](float v) { return std::bit_cast<uint32_t>(v); };
  int64_t mismatches = 0;
  for (int r = 0; r < 256; ++r)
    for (int g = 0; g < 256; ++g)
      for (int b = 0; b < 256; ++b) {
        const pixel_t expected = RGBToHSL({float(r) * k, float(g) * k, float(b) * k});
        const pixel_t actual = RGBToHSLOfBytes(uint8_t(r), uint8_t(g), uint8_t(b), sixths);
        // Mismatches are counted and checked once after the loops, so a broken conversion gives
        // one failure and not millions.
        mismatches += bits(expected.r) != bits(actual.r) || bits(expected.g) != bits(actual.g) ||
                      bits(expected.b) != bits(actual.b);
      }
  EXPECT_EQ(mismatches, 0);
}

#if defined(__SSE2__)
// The four-lane form answers the same floats, lane by lane, for every colour.
TEST(ColorBlend, HslOfBytesInLanesEqualsHslOfEveryColour) {
  const double* sixths = byteDifferenceSixths();
  constexpr float k = 1.0f / 255.0f;
  auto bits = [](float v) { return std::bit_cast<uint32_t>(v); };
  int64_t mismatches = 0;
  for (int r = 0; r < 256; ++r)
    for (int g = 0; g < 256; ++g)
      for (int b = 0; b < 256; b += 4) {
        // Lane i takes blue b + i: every colour once, and quads where the largest
        // channel changes from lane to lane.
        const uint8_t red[4] = {uint8_t(r), uint8_t(r), uint8_t(r), uint8_t(r)};
        const uint8_t green[4] = {uint8_t(g), uint8_t(g), uint8_t(g), uint8_t(g)};
        const uint8_t blue[4] = {uint8_t(b), uint8_t(b + 1), uint8_t(b + 2), uint8_t(b + 3)};
        const HslLanes lanes = RGBToHSLOfBytes4(red, green, blue, sixths);
        float h[4], s[4], l[4];
        // The arrays are only aligned as floats, hence the unaligned stores.
        _mm_storeu_ps(h, lanes.h);
        _mm_storeu_ps(s, lanes.s);
        _mm_storeu_ps(l, lanes.l);
        for (int i = 0; i < 4; ++i) {
          const pixel_t e = RGBToHSL({float(red[i]) * k, float(green[i]) * k, float(blue[i]) * k});
          mismatches +=
              bits(e.r) != bits(h[i]) || bits(e.g) != bits(s[i]) || bits(e.b) != bits(l[i]);
        }
      }
  EXPECT_EQ(mismatches, 0);
}
#endif
