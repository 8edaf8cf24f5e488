// The tone looks: grey conversions, tritones, X-ray, inversion, solarization,
// posterization, the aged vignette, burnt colours and the plain adjustments.

#include "support/LookProbe.h"

#include "effects/PP_Aged.h"
#include "effects/PP_ArtFilter4.h"
#include "effects/PP_BW.h"
#include "effects/PP_BlackAndWhite.h"
#include "effects/PP_BrighterImage.h"
#include "effects/PP_BurntColors.h"
#include "effects/PP_Gamma.h"
#include "effects/PP_Invert.h"
#include "effects/PP_LessColors.h"
#include "effects/PP_MoreColors.h"
#include "effects/PP_MoreContrast.h"
#include "effects/PP_Normalize.h"
#include "effects/PP_Solarization.h"
#include "effects/PP_Tritone.h"
#include "effects/PP_Tritone2.h"
#include "effects/PP_XRay.h"

#include <set>

namespace {

using namespace looktest;

constexpr float kGrey128 = 128.0f / 255.0f;

TEST(ToneLooks, PosterizeCutsEachChannelToAmountSteps) {
  auto look = makeLook<PP_ArtFilter4>();
  look->param_1()->setValue(2.0);
  const auto source = harness::picture(4, 1, [](int x, int) {
    const uint8_t reds[] = {125, 128, 252, 255}; // 0.49, 0.50, 0.99, 1.0
    return harness::Bytes{255, reds[x], 0, 0};
  });
  PixelProbe probe(*look, source);
  ASSERT_TRUE(probe.ready());
  // These are floor(v × 2) / 2: 0.49 gives 0, 0.50 and 0.99 give 0.5, and only full red reaches 1,
  // so an amount of 2 yields three levels.
  const float expected[] = {0.0f, 0.5f, 0.5f, 1.0f};
  for (int x = 0; x < 4; ++x)
    EXPECT_EQ(probe.at(x, 0).r, expected[x]) << x;

  // At the default 5 a full ramp keeps exactly six levels.
  look->param_1()->setValue(5.9); // truncated to 5
  // Truncation matters to the count: 5 steps give the multiples of 51 from 0 to 255, six levels,
  // while rounding 5.9 up to 6 would give seven.
  const auto out = harness::renderFullSize(*look, harness::greyRamp(256, 1));
  ASSERT_TRUE(out.ok());
  std::set<int> levels;
  for (int x = 0; x < out.width; ++x)
    levels.insert(out.rgb(x, 0)[0]);
  EXPECT_EQ(levels, (std::set<int>{0, 51, 102, 153, 204, 255}));
}

TEST(ToneLooks, GreyConversionsOvershootUnclamped) {
  const auto white = harness::patch(3, 3, 255, 255, 255);
  const auto black = harness::patch(3, 3, 0, 0, 0);
  {
    auto grayscale = makeLook<PP_BlackAndWhite>(); // weights summing to 1.03
    PixelProbe probe(*grayscale, white);
    expectPixelNear(probe.at(1, 1), {1.03f, 1.03f, 1.03f});
  }
  auto bw = makeLook<PP_BW>(); // contrast 4, brightness 3
  {
    PixelProbe probe(*bw, black);
    // The expected values fit ((v − 0.5) × 4 + 0.5) × 3: black gives −1.5 × 3 = −4.5 and white 2.5
    // × 3 = 7.5. Neither would survive a clamp to bytes, so the probe is asked instead of a
    // render.
    expectPixelNear(probe.at(1, 1), {-4.5f, -4.5f, -4.5f});
  }
  {
    PixelProbe probe(*bw, white);
    expectPixelNear(probe.at(1, 1), {7.5f, 7.5f, 7.5f});
  }
  // At contrast 1 and brightness 1 it is the plain channel mean.
  bw->param_1()->setValue(1.0);
  bw->param_2()->setValue(1.0);
  // Unequal channels tell a plain mean, 100 here, from a weighted one: common luma weights of
  // 0.299, 0.587 and 0.114 would give about 68 and fail.
  PixelProbe probe(*bw, harness::patch(1, 1, 30, 60, 210));
  const float mean = (30 + 60 + 210) / 3.0f / 255.0f;
  expectPixelNear(probe.at(0, 0), {mean, mean, mean});
}

TEST(ToneLooks, XRayOfBlackIsContrastedColdBlue) {
  auto look = makeLook<PP_XRay>();
  {
    PixelProbe probe(*look, harness::patch(2, 2, 0, 0, 0));
    expectPixelNear(probe.at(0, 0), {0.931f, 1.465f, 2.155f}, 1e-3f);
  }
  PixelProbe probe(*look, harness::patch(2, 2, 255, 255, 255));
  // The value is what contrast 4 around 0.5 makes of an inverted white: (0 − 0.5) × 4 + 0.5 =
  // −1.5. It is equal in all channels, so the blue cast is gone at this end.
  expectPixelNear(probe.at(0, 0), {-1.5f, -1.5f, -1.5f});
}

TEST(ToneLooks, InvertAndSolarizeFoldTheTones) {
  const auto source = harness::picture(3, 1, [](int x, int) {
    const uint8_t v[] = {0, 128, 255};
    // Blue runs opposite to red and green, so each end pixel tests both the black and the white
    // input at once.
    return harness::Bytes{255, v[x], v[x], uint8_t(255 - v[x])};
  });
  auto invert = makeLook<PP_Invert>();
  {
    PixelProbe probe(*invert, source);
    expectPixelNear(probe.at(0, 0), {1, 1, 0});
    expectPixelNear(probe.at(1, 0), {1 - kGrey128, 1 - kGrey128, kGrey128});
    invert->param_1()->setValue(2.0); // read on every pixel, no new preparation
    // A value of 2 stretches the inverted tones around 0.5: red becomes (1 − 0.5) × 2 + 0.5 = 1.5
    // and blue (0 − 0.5) × 2 + 0.5 = −0.5.
    expectPixelNear(probe.at(0, 0), {1.5f, 1.5f, -0.5f});
  }
  auto solarize = makeLook<PP_Solarization>();
  PixelProbe probe(*solarize, source);
  expectPixelNear(probe.at(0, 0), {1, 1, 1}); // both black and white fold to 1
  expectPixelNear(probe.at(2, 0), {1, 1, 1});
  // |2 × 128 / 255 − 1| is 1 / 255, about 0.0039; blue holds 127 and gives the same from below the
  // fold.
  expectPixelNear(probe.at(1, 0), {0.0039f, 0.0039f, 0.0039f}, 1e-4f); // mid-grey to 0
}

TEST(ToneLooks, TritonesMapShadowsMidTonesAndHighlights) {
  const auto source = harness::picture(3, 1, [](int x, int) {
    const uint8_t v[] = {0, 128, 255};
    return harness::Bytes{255, v[x], v[x], v[x]};
  });
  struct Case {
    std::unique_ptr<PostProcess> look;
    pixel_t black, grey, white;
  };
  Case cases[] = {{makeLook<PP_Tritone>(), {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
                  {makeLook<PP_Tritone2>(), {0.6f, 0, 0}, {1, 1, 1}, {0, 0, 0.5f}}};
  for (Case& c : cases) {
    SCOPED_TRACE(c.look->get_name());
    PixelProbe probe(*c.look, source);
    expectPixelNear(probe.at(0, 0), c.black);
    // 128 lies just above the midpoint, so a linear blend would already mix in a little of the
    // highlight colour, about 0.004 in a channel, which the wider tolerance of 0.01 allows.
    expectPixelNear(probe.at(1, 0), c.grey, 0.01f);
    expectPixelNear(probe.at(2, 0), c.white);
  }
}

TEST(ToneLooks, BurntColorsBrightnessAddsToEveryChannel) {
  auto look = makeLook<PP_BurntColors>();
  PixelProbe probe(*look, harness::patch(1, 1, 90, 140, 200));
  // Values are read before clamping, which the sum and the spread below both need: the spread must
  // exceed 110 / 255 × 3 = 1.29, more than two channels held between 0 and 1 can differ.
  const pixel_t plain = probe.at(0, 0);
  look->param_2()->setValue(0.3);
  probe.reprepare();
  expectPixelNear(probe.at(0, 0), {plain.r + 0.3f, plain.g + 0.3f, plain.b + 0.3f});
  // Contrast 3 and saturation 4 at Amount 1 spread the channels apart.
  EXPECT_GT(plain.b - plain.r, (200 - 90) / 255.0f * 3.0f);
}

TEST(ToneLooks, AgedIsAWarmGreyDarkeningTowardTheEdges) {
  auto look = makeLook<PP_Aged>();
  PixelProbe probe(*look, harness::patch(41, 21, 128, 128, 128));
  // At the centre the vignette is 1.1: s = 0.5 × 1.1 − 0.5, z = 0.75 s + 0.5.
  const float z = 0.75f * (kGrey128 * 1.1f - 0.5f) + 0.5f;
  // z is 0.75 × (0.5522 − 0.5) + 0.5 = 0.539; red and green sit 0.1 above blue, and that offset is
  // the warm tint.
  expectPixelNear(probe.at(20, 10), {z + 0.1f, z + 0.1f, z}, 1e-5f);
  for (int x = 21; x < 41; ++x)
    EXPECT_LE(probe.at(x, 10).b, probe.at(x - 1, 10).b) << x;
  // The loop above also accepts a constant row, so this strict check is what proves that the
  // corner is darker.
  EXPECT_LT(probe.at(0, 0).b, probe.at(20, 10).b - 0.05f);
  // Outside the picture s is 0.5, as for a bright pixel: z = 0.75 × 0.5 + 0.5.
  expectPixelNear(probe.at(-1, 5), {0.975f, 0.975f, 0.875f});
}

TEST(ToneLooks, AgedThumbnailOfAFreshObjectUsesTheDefaultContrast) {
  const auto source = harness::patch(9, 9, 128, 128, 128);
  auto fresh = makeLook<PP_Aged>(); // nothing has asked for its parameter yet
  const auto thumbnail = harness::renderSmallPreview(*fresh, source);
  auto asked = makeLook<PP_Aged>();
  // −0.25 is the default the fresh object is expected to use, and it fits the slope 0.75 = 1 −
  // 0.25 in z below.
  asked->param_1()->setValue(-0.25);
  const auto expected = harness::renderSmallPreview(*asked, source);
  ASSERT_TRUE(thumbnail.ok() && expected.ok());
  EXPECT_TRUE(thumbnail.bytes == expected.bytes);
  const float z = 0.75f * (kGrey128 * 1.1f - 0.5f) + 0.5f;
  // Blue has no 0.1 offset, so it is z itself: 0.5391 × 255 = 137.47, which the cast truncates to
  // 137.
  EXPECT_EQ(thumbnail.rgb(4, 4)[2], uint8_t(z * 255.0f));
}

TEST(ToneLooks, PlainAdjustmentsNoCatalogueEntryBuilds) {
  const auto source = harness::picture(3, 1, [](int x, int) {
    const uint8_t v[] = {0, 128, 255};
    // Green is halved by integer division, 255 / 2 = 127, and blue is a constant 51 / 255 = 0.2.
    return harness::Bytes{255, v[x], uint8_t(v[x] / 2), 51};
  });
  auto gamma = makeLook<PP_Gamma>();
  gamma->param_1()->setValue(0.5); // squares each channel
  {
    PixelProbe probe(*gamma, source);
    expectPixelNear(probe.at(0, 0), {0, 0, 0.04f});
    expectPixelNear(probe.at(2, 0), {1, (127 / 255.0f) * (127 / 255.0f), 0.04f});
  }
  auto brighter = makeLook<PP_BrighterImage>(); // × 1.4
  {
    PixelProbe probe(*brighter, source);
    expectPixelNear(probe.at(2, 0), {1.4f, 1.4f * 127 / 255, 0.28f});
  }
  auto contrast = makeLook<PP_MoreContrast>(); // 1.5 around mid-grey
  {
    PixelProbe probe(*contrast, source);
    // Red and green give (0 − 0.5) × 1.5 + 0.5 = −0.25, and blue gives (0.2 − 0.5) × 1.5 + 0.5 =
    // 0.05.
    expectPixelNear(probe.at(0, 0), {-0.25f, -0.25f, 0.05f});
  }
  std::unique_ptr<PostProcess> saturations[] = {makeLook<PP_LessColors>(),
                                                makeLook<PP_MoreColors>()};
  for (auto& look : saturations) {
    SCOPED_TRACE(look->get_name());
    PixelProbe probe(*look, harness::patch(1, 1, 77, 77, 77)); // grey stays grey
    const pixel_t p = probe.at(0, 0);
    EXPECT_EQ(p.r, p.g);
    EXPECT_EQ(p.g, p.b);
  }
  auto normalize = makeLook<PP_Normalize>();
  const auto ramp = harness::ramp(17, 11);
  const auto out = harness::renderFullSize(*normalize, ramp);
  ASSERT_TRUE(out.ok());
  EXPECT_TRUE(out.bytes == bytesOf(ramp).bytes);
}

TEST(ToneLooks, NamesAndParametersOfTheLooksNoEntryBuilds) {
  struct Case {
    std::unique_ptr<PostProcess> look;
    const char* name;
    const char* category;
    const char* parameter; // null: none
    double min, max, def;
  };
  Case cases[] = {
      {makeLook<PP_Gamma>(), "Gamma", "Trash", "Gamma", 0.1, 1.9, 1.0},
      {makeLook<PP_BrighterImage>(), "Brightness", "Trash", "Brightness", 0.1, 3.0, 1.4},
      {makeLook<PP_LessColors>(), "Less Colors", "Image Correction", "Saturation", 0, 2.5, 0.5},
      {makeLook<PP_MoreColors>(), "Saturation", "Trash", "Saturation", 0, 3.0, 2.2},
      {makeLook<PP_MoreContrast>(), "Contrast", "Trash", "Contrast", 0.4, 2.0, 1.5},
      {makeLook<PP_Normalize>(), "Normalize", "Uncategorized", nullptr, 0, 0, 0},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.look->get_name(), c.name);
    EXPECT_EQ(c.look->get_categorie(), c.category);
    PostProcessParameter* p = c.look->param_1();
    EXPECT_EQ(c.look->param_2(), nullptr);
    if (!c.parameter) {
      EXPECT_EQ(p, nullptr);
      // A look without a parameter has no range to check, and going on would dereference null.
      continue;
    }
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->name(), c.parameter);
    // The limits are compared exactly, with no tolerance; 0.1 kept as a float would differ from
    // the double here.
    EXPECT_EQ(p->min_value(), c.min);
    EXPECT_EQ(p->max_value(), c.max);
    EXPECT_EQ(p->default_value(), c.def);
  }
  EXPECT_EQ(makeLook<PP_BurntColors>()->param_2()->name(), "Brightnes");
}

} // namespace
