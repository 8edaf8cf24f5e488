// The noise and tint looks (night vision, Sanibel, Mars, Griffin) and the grain looks
// (Noise, B&W Grained): worked examples, and the random draws in their order and count.

#include "support/LookProbe.h"

#include "effects/PP_ArtNoise.h"
#include "effects/PP_BWGrained.h"
#include "effects/PP_Effects_Bundle2.h"
#include "effects/RegisterEffects.h"
#include "kernels/ColorBlend.h"
#include "kernels/RandomStreams.h"

#include <algorithm>
#include <cstdlib>

namespace {

using namespace looktest;

constexpr float kGrey128 = 128 / 255.0f;

// Pulls the next values by reseeding and then drawing, so the streams are left advanced by count.
// A caller must reseed with the same seed before it runs a look; only then does the look meet the
// values listed here.
std::vector<long> nextRandoms(uint64_t seed, int count) {
  reseedRandomStreamsForTesting(seed);
  std::vector<long> values;
  for (int i = 0; i < count; ++i)
    values.push_back(lumi_random());
  return values;
}

// A picture whose red byte is x and green byte is y: a sample's origin can be read back.
PostProcess::ImagePtr coordinatePicture(int width, int height) {
  // The bytes go in as alpha, red, green, blue. A coordinate has to fit in one byte, so a side
  // over 256 would wrap and make origins ambiguous; the tests use 200 and 100.
  return harness::picture(width, height, [](int x, int y) {
    return harness::Bytes{255, uint8_t(x), uint8_t(y), 100};
  });
}

TEST(NoiseAndTintLooks, NightVisionFlickersSevenPixelsInFortyOneOut) {
  auto look = makeLook<PP_Effects_Bundle2>(0);
  PixelProbe probe(*look, harness::patch(3, 3, 128, 128, 128));
  const float v = kGrey128 * 1.5f;
  // The grey is first scaled by 1.5, the look's default brightness, to about 0.753, and that is
  // burned with the green tint. Flicker comes after this, as one factor on the finished colour.
  const pixel_t tint = blend_color_burn({v, v, v}, {60 / 255.0f, 168 / 255.0f, 32 / 255.0f});
  bool sawPlain = false, sawFlicker = false;
  for (uint64_t seed = 1; seed <= 60; ++seed) {
    SCOPED_TRACE(seed);
    // Three values are enough for either path: the first picks the path, the second is the flicker
    // draw or the first one left over, and the third is what remains after a flicker.
    const std::vector<long> draws = nextRandoms(seed, 3);
    reseedRandomStreamsForTesting(seed);
    const pixel_t out = probe.at(1, 1);
    // A first draw of 47 leaves 6 and keeps the plain tint; 48 leaves 7 and goes on to the
    // flicker.
    const bool plain = draws[0] % 41 < 7;
    if (plain) {
      sawPlain = true;
      expectPixelNear(out, tint, 1e-6f);
      EXPECT_EQ(lumi_random(), draws[1]); // one draw
    } else {
      sawFlicker = true;
      // The factor runs from 0.82 to 1.60 in 5001 steps. A draw of 2500 gives 0.5 × 0.78 + 0.82 =
      // 1.21.
      const float f = float(draws[1] % 5001) / 5000.0f * 0.78f + 0.82f;
      expectPixelNear(out, {tint.r * f, tint.g * f, tint.b * f}, 1e-6f);
      EXPECT_EQ(lumi_random(), draws[2]); // two draws
    }
  }
  // Without this the loop could pass while checking just one of the two paths.
  EXPECT_TRUE(sawPlain && sawFlicker);
}

// In bands the flickers are drawn on several threads from chunks of the sequence: the
// bytes and the draws left for whatever comes next are those of the one-by-one run.
TEST(NoiseAndTintLooks, NightVisionInBandsTakesTheDrawsOfTheSequentialRun) {
  registerAllEffects();
  PostProcess& look = *harness::entry("Night Vision Cam");
  for (const auto& source : {harness::ramp(1, 1), harness::ramp(613, 419)}) {
    reseedRandomStreamsForTesting(11);
    PostProcess::setParallelBandsEnabled(false);
    const auto expected = harness::renderFullSize(look, source);
    // The switch is static and outlives this test, so it goes back on before any assertion can
    // leave the function.
    PostProcess::setParallelBandsEnabled(true);
    // This has to be read before the reseed below, while the stream still stands where the
    // sequential run left it.
    const long nextAfterSequential = lumi_random();
    reseedRandomStreamsForTesting(11);
    const auto actual = harness::renderFullSize(look, source);
    ASSERT_TRUE(expected.ok() && actual.ok());
    EXPECT_TRUE(actual.bytes == expected.bytes);
    EXPECT_EQ(lumi_random(), nextAfterSequential);
  }
}

// Flicker only multiplies, so a pixel that the burn leaves at zero stays zero whichever path its
// draw picks.
TEST(NoiseAndTintLooks, NightVisionOfBlackStaysBlack) {
  auto look = makeLook<PP_Effects_Bundle2>(0);
  reseedRandomStreamsForTesting(11);
  const auto out = harness::renderFullSize(*look, harness::patch(40, 30, 0, 0, 0));
  ASSERT_TRUE(out.ok());
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x)
      ASSERT_EQ(out.rgb(x, y), (std::array<uint8_t, 3>{0, 0, 0})) << x << ", " << y;
}

TEST(NoiseAndTintLooks, SanibelAndGriffinTintWhiteByTheirScale) {
  // At contrast 1 and brightness 0 the source itself is overlaid; white stays white.
  struct Case {
    int type;
    std::array<uint8_t, 3> white;
  };
  for (const Case& c : {Case{1, {252, 247, 183}}, Case{3, {254, 252, 222}}}) {
    SCOPED_TRACE(c.type);
    auto look = makeLook<PP_Effects_Bundle2>(c.type);
    look->param_1()->setValue(1.0);
    look->param_2()->setValue(0.0);
    const auto out = harness::renderFullSize(*look, harness::patch(2, 2, 255, 255, 255));
    ASSERT_TRUE(out.ok());
    EXPECT_EQ(out.rgb(1, 1), c.white);
  }
}

TEST(NoiseAndTintLooks, MarsAtFullContrastGivesTwoColours) {
  auto look = makeLook<PP_Effects_Bundle2>(2);
  look->param_1()->setValue(10.0);
  PixelProbe probe(*look, harness::greyRamp(256, 1));
  // hard light of grey 0 and of grey 1 over (230, 154, 95) / 255
  const pixel_t dark = {2 * 230 / 255.0f - 1, 2 * 154 / 255.0f - 1, 0};
  // The tint's blue, 95, lies below half, which separates the two colours: 2 × 95 / 255 − 1 is
  // −0.25 and is held at 0 in the dark one, while 2 × 95 / 255 = 0.745 stands here. Red and green
  // double past 1 and are held there.
  const pixel_t light = {1, 1, 2 * 95 / 255.0f};
  for (int x = 0; x < 256; ++x) {
    // Greys 114 to 142 are left out, since so close to the middle even full contrast may not push
    // a value all the way to 0 or 1.
    if (std::abs(x - 128) < 15) continue;
    SCOPED_TRACE(x);
    expectPixelNear(probe.at(x, 0), x < 128 ? dark : light);
  }
}

TEST(NoiseAndTintLooks, NamesAndParametersByType) {
  struct Case {
    int type;
    const char* name;
    const char* category;
    const char* p1;
    double min, max, def;
    bool hasBrightness;
  };
  const Case cases[] = {{0, "Night Vision Cam", "SFX", "Brightness", 1, 3, 1.5, false},
                        {1, "Sanibel", "Groovy Lo-Fi", "Contrast", 1, 3, 1.2, true},
                        {2, "Mars", "Photo Styles", "Contrast", 1, 10, 4, false},
                        {3, "Griffin", "Groovy Lo-Fi", "Contrast", 1, 3, 1.2, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto look = makeLook<PP_Effects_Bundle2>(c.type);
    EXPECT_EQ(look->get_name(), c.name);
    EXPECT_EQ(look->get_categorie(), c.category);
    ASSERT_NE(look->param_1(), nullptr);
    EXPECT_EQ(look->param_1()->name(), c.p1);
    EXPECT_EQ(look->param_1()->min_value(), c.min);
    EXPECT_EQ(look->param_1()->max_value(), c.max);
    // The comparison is exact and in double, so a default kept as the float 1.2f would not equal
    // the 1.2 of the table.
    EXPECT_EQ(look->param_1()->default_value(), c.def);
    // Fatal on purpose: the checks below dereference the second parameter.
    ASSERT_EQ(look->param_2() != nullptr, c.hasBrightness);
    if (c.hasBrightness) {
      EXPECT_EQ(look->param_2()->name(), "Brightness");
      EXPECT_EQ(look->param_2()->default_value(), 0.2);
    }
  }
  // A type no entry builds: a test look that keeps the picture.
  auto other = makeLook<PP_Effects_Bundle2>(4);
  EXPECT_EQ(other->get_name(), "PP_NV1");
  EXPECT_EQ(other->get_categorie(), "Test");
  EXPECT_EQ(other->param_1(), nullptr);
  EXPECT_EQ(other->param_2(), nullptr);
  const auto source = harness::ramp(9, 7);
  const auto out = harness::renderFullSize(*other, source);
  ASSERT_TRUE(out.ok());
  EXPECT_TRUE(out.bytes == bytesOf(source).bytes);
}

TEST(GrainLooks, NoiseTakesEachPixelFromWithinItsRadius) {
  auto look = makeLook<PP_ArtNoise>();
  look->param_1()->setValue(40.0); // radius 200 × 40 / 500 = 16
  look->param_2()->setValue(0.0);  // factor exactly 1
  reseedRandomStreamsForTesting(5);
  const auto out = harness::renderFullSize(*look, coordinatePicture(200, 200));
  ASSERT_TRUE(out.ok());
  int moved = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 200; ++x) {
      const auto p = out.rgb(x, y);
      ASSERT_LE(std::abs(p[0] - x), 16) << x << ", " << y;
      ASSERT_LE(std::abs(p[1] - y), 16) << x << ", " << y;
      // Blue is 100 everywhere in the source, so it shows the brightness factor alone, wherever
      // the sample came from.
      ASSERT_EQ(p[2], 100);
      moved += (p[0] != x || p[1] != y);
    }
  // Offsets from −16 to 16 on each axis make 33 × 33 pairs, and inside the picture just one of
  // them leaves a pixel in place, so half is a loose bound.
  EXPECT_GT(moved, 200 * 200 / 2);
}

TEST(GrainLooks, NoiseDrawsOffsetsThenFactorForEveryPixel) {
  auto look = makeLook<PP_ArtNoise>();
  look->param_1()->setValue(40.0);
  look->param_2()->setValue(0.5);
  PixelProbe probe(*look, coordinatePicture(100, 100)); // radius 8
  for (uint64_t seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE(seed);
    const std::vector<long> draws = nextRandoms(seed, 4);
    reseedRandomStreamsForTesting(seed);
    const pixel_t out = probe.at(50, 50);
    // A remainder of 0 to 16 less 8 gives −8 to 8, across first and then down. From (50, 50) the
    // sample stays between 42 and 58, clear of the borders.
    const int dx = int(draws[0] % 17) - 8, dy = int(draws[1] % 17) - 8;
    const float t = float(draws[2] % 5001) / 5000.0f;
    // With the parameter at 0.5 the factor spans 0.5 to 1.5, so a third draw of 2500 gives exactly
    // 1.
    const float f = (1.5f - 0.5f) * t + 0.5f;
    expectPixelNear(out, {(50 + dx) / 255.0f * f, (50 + dy) / 255.0f * f, 100 / 255.0f * f});
    // Three draws for the pixel, no more: the fourth value is still waiting.
    EXPECT_EQ(lumi_random(), draws[3]);
  }
}

TEST(GrainLooks, NoiseAtTheSmallestAmountOnlyScalesBrightness) {
  auto look = makeLook<PP_ArtNoise>();
  look->param_1()->setValue(1.0); // radius trunc(120 / 500) = 0
  look->param_2()->setValue(0.0);
  const auto source = harness::ramp(160, 120);
  const auto out = harness::renderFullSize(*look, source);
  ASSERT_TRUE(out.ok());
  EXPECT_TRUE(out.bytes == bytesOf(source).bytes);

  look->param_2()->setValue(0.6); // factors 0.4 .. 1.6
  // Nothing is reseeded here, so the bounds below must hold for whatever the stream yields. They
  // are 100 × 0.4 = 40, with one level allowed for storing as bytes, and 100 × 1.6 = 160.
  const auto grey = harness::renderFullSize(*look, harness::patch(60, 40, 100, 100, 100));
  ASSERT_TRUE(grey.ok());
  for (int y = 0; y < grey.height; ++y)
    for (int x = 0; x < grey.width; ++x) {
      const int v = grey.rgb(x, y)[0];
      ASSERT_GE(v, 39);
      ASSERT_LE(v, 160);
    }
}

TEST(GrainLooks, GrainedGreyOnlyBrightensTheContrastCurve) {
  auto look = makeLook<PP_BWGrained>();
  const auto source = harness::ramp(64, 48);
  // Both renders share the same contrast, so with the grain at 0 this one is the bare curve, and
  // any difference from the second is grain.
  look->param_1()->setValue(0.0);
  const auto plain = harness::renderFullSize(*look, source);
  look->param_1()->setValue(1.0);
  const auto grained = harness::renderFullSize(*look, source);
  ASSERT_TRUE(plain.ok() && grained.ok());
  int brighter = 0;
  for (int y = 0; y < plain.height; ++y)
    for (int x = 0; x < plain.width; ++x) {
      const auto p = plain.rgb(x, y), g = grained.rgb(x, y);
      ASSERT_EQ(g[0], g[1]);
      ASSERT_EQ(g[1], g[2]);
      ASSERT_GE(g[0], p[0]) << x << ", " << y;
      ASSERT_LE(g[0], std::min(255, p[0] + 128)) << x << ", " << y; // up to half the grain
      brighter += g[0] > p[0];
    }
  // Not every pixel can brighten: a grain byte of 0 adds nothing, and a pixel already at 255 has
  // no room.
  EXPECT_GT(brighter, plain.width * plain.height / 2);
}

TEST(GrainLooks, GrainedMidGreyIgnoresContrastAndDrawsOncePerPixel) {
  auto look = makeLook<PP_BWGrained>();
  look->param_1()->setValue(0.0);
  // The mean is 383 / 3 / 255, as near to one half as this picture needs to be for the contrast to
  // leave it almost unmoved.
  PixelProbe probe(*look, harness::patch(1, 1, 127, 128, 128)); // mean 0.5007
  for (double contrast : {0.0, 0.5, 1.0}) {
    look->param_2()->setValue(contrast);
    probe.reprepare();
    EXPECT_NEAR(probe.at(0, 0).r, 0.5f, 0.002f) << contrast;
  }
  look->param_1()->setValue(1.0);
  probe.reprepare();
  reseedRandomStreamsForTesting(9);
  // Declarators in one declaration are initialised left to right, so first really holds the
  // earlier draw.
  const int first = lumi_rand(), second = lumi_rand();
  reseedRandomStreamsForTesting(9);
  const pixel_t out = probe.at(0, 0);
  // The low byte of the draw, scaled to 0 to 0.5, is added to the grey: a byte of 51 adds 0.2 ×
  // 0.5 = 0.1 and gives about 0.6007.
  EXPECT_NEAR(out.r, 0.5007f + float(first & 0xff) / 255.0f * 0.5f, 1e-3f);
  EXPECT_EQ(lumi_rand(), second);
}

TEST(GrainLooks, NamesAndParameters) {
  auto noise = makeLook<PP_ArtNoise>();
  EXPECT_EQ(noise->get_name(), "Noise");
  EXPECT_EQ(noise->get_categorie(), "SFX");
  EXPECT_EQ(noise->param_1()->name(), "Amount");
  EXPECT_EQ(noise->param_1()->default_value(), 4.8);
  EXPECT_EQ(noise->param_2()->name(), "Gamma");
  EXPECT_EQ(noise->param_2()->max_value(), 0.6);
  auto grained = makeLook<PP_BWGrained>();
  EXPECT_EQ(grained->get_name(), "B&W Grained");
  EXPECT_EQ(grained->get_categorie(), "Black&White");
  EXPECT_EQ(grained->param_1()->name(), "Grain");
  EXPECT_EQ(grained->param_2()->name(), "Contrast");
}

} // namespace
