// The adjustments effect: its parameters, the worked examples of each stage, the identity
// at the defaults, its caches and its noise reduction.

#include "effects/PP_SuperFilter.h"
#include "effects/SuperFilterStages.h"
#include "effects/SuperFilterTables.h"
#include "kernels/WorkingImage.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/ParallelRows.h"
#include "support/EffectHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

using harness::Bytes;
using RGB = std::array<uint8_t, 3>;
using P = PP_SuperFilter;

// Noise around a soft gradient, different in every channel.
PostProcess::ImagePtr noisyPhoto(int width, int height, unsigned seed) {
  // The generator is fixed by its seed, so the same seed gives the same photo in every run. Tests
  // use different seeds to get photos of one size with other content.
  std::mt19937 random(seed);
  return harness::picture(width, height, [&](int x, int y) {
    auto channel = [&](int base) {
      // The remainder is 0 to 30, so the noise runs from -15 to 15 around the base. The clamp
      // keeps the sum from wrapping when it is turned into a byte.
      return uint8_t(std::clamp(base + int(random() % 31) - 15, 0, 255));
    };
    // Braces evaluate from left to right, which fixes the order in which the three channels draw
    // their random numbers.
    return Bytes{255, channel(60 + x * 120 / width), channel(90 + y * 100 / height),
                 channel(150 - x * 60 / width)};
  });
}

// Reads the picture into the form a render has, so the two can be compared byte by byte.
std::vector<uint8_t> sourceBytes(const PostProcess::ImagePtr& image) {
  harness::Render render;
  return harness::readImage(image, render).bytes;
}

// The standard deviation of one channel, as the root of the mean square less the squared mean: 100
// and 110 give 11050 - 11025 = 25, so 5. The photo's gradient counts too, so the figure is only
// comparable between renders of the same photo.
double channelSpread(const harness::Render& render, int channel) {
  double sum = 0, squares = 0;
  const double n = double(render.width) * render.height;
  for (size_t i = 0; i < render.bytes.size(); i += 4) {
    sum += render.bytes[i + channel];
    squares += double(render.bytes[i + channel]) * render.bytes[i + channel];
  }
  return std::sqrt(squares / n - (sum / n) * (sum / n));
}

class SuperFilterTest : public ::testing::Test {
protected:
  void SetUp() override { effect.init(213); }
  // Runs what the test left queued for the main thread while the effect still exists; the
  // fixture's members are destroyed after this.
  void TearDown() override { foundation::MainThread::processPending(); }

  // The new value takes effect at the next render. Values stay set for the rest of the test, so a
  // test that wants one stage alone must first put the others back.
  void set(int position, double value) { effect.params()[size_t(position)]->setValue(value); }

  // The colour of a one-colour picture after a full-size render.
  RGB renderPatch(uint8_t r, uint8_t g, uint8_t b, int width = 8, int height = 6) {
    // Reads the middle pixel, away from the borders. Tests of the shadow and highlight masks ask
    // for a larger patch than the default.
    const harness::Render result =
        harness::renderFullSize(effect, harness::patch(width, height, r, g, b));
    EXPECT_TRUE(result.ok());
    // A failed render is recorded above and then gives black, so that the calling test can go on.
    return result.ok() ? result.rgb(width / 2, height / 2) : RGB{};
  }

  PP_SuperFilter effect;
};

} // namespace

// Two parameters are both called "Amount", so a name does not identify one. The position does, and
// the other tests rely on it.
TEST_F(SuperFilterTest, OffersTwentyParametersByPosition) {
  const PostProcess::ParameterList& params = effect.params();
  // Stops the test here if the list is short, before the rows below index into it.
  ASSERT_EQ(params.size(), 20u);
  struct Row {
    int position;
    const char* name;
    double min, max, def;
  };
  const Row rows[] = {{P::kRed, "R", 0, 2, 1},
                      {P::kColorTemperature, "Color Temperature", 4.0, 9.6, 6.8},
                      {P::kHighlightTonalWidth, "Highlight Tonal Width", 15, 255, 200},
                      {P::kSharpenAmount, "Amount", 1, 7, 1},
                      {P::kNoiseAmount, "Amount", 0, 1.1, 0},
                      {P::kNoiseRadius, "Radius", 1, 5, 1},
                      {P::kHistogramGamma, "Histogram Gamma", 0.05, 0.95, 0.5}};
  for (const Row& row : rows) {
    const PostProcessParameter& p = *params[size_t(row.position)];
    EXPECT_EQ(p.name(), row.name);
    EXPECT_NEAR(p.min_value(), row.min, 1e-6);
    EXPECT_NEAR(p.max_value(), row.max, 1e-6);
    EXPECT_NEAR(p.default_value(), row.def, 1e-6);
  }
  EXPECT_EQ(effect.params()[0].get(), params[0].get()); // the same objects every time
  EXPECT_EQ(effect.param_1()->name(), "Gamma");
  EXPECT_EQ(effect.param_2()->name(), "Brightness");
  EXPECT_EQ(effect.get_name(), "Super Filter");
  EXPECT_EQ(effect.get_categorie(), "Super");
  EXPECT_EQ(effect.get_index(), 213);
}

TEST_F(SuperFilterTest, DefaultsReturnTheInputByteForByte) {
  const auto source = harness::ramp(97, 61);
  const std::vector<uint8_t> input = sourceBytes(source);
  const harness::Render full = harness::renderFullSize(effect, source);
  ASSERT_TRUE(full.ok());
  EXPECT_EQ(full.bytes, input);

  const harness::Render inputRender = harness::renderFullSize(effect, source);
  const harness::Render preview = harness::renderPreview(effect, source);
  ASSERT_TRUE(preview.ok());
  // The step is read after the preview has run, and the full-size render is thinned by that same
  // step to give the expected bytes.
  EXPECT_EQ(preview.bytes,
            harness::subsample(inputRender, effect.workingImage().preview.stepX).bytes);

  // A noise radius without an amount is no noise reduction either.
  set(P::kNoiseRadius, 3);
  // The denoiser prints while it works, so captured output shows whether it ran even where the
  // pixels would not.
  testing::internal::CaptureStdout();
  const harness::Render withRadius = harness::renderFullSize(effect, source);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), ""); // the denoiser never ran
  EXPECT_EQ(withRadius.bytes, input);
}

TEST_F(SuperFilterTest, DefaultsGiveTheNeutralTemperatureAndLevelsMap) {
  // Rendered for its side effect: the render fills in the multipliers and the map read below. The
  // colour does not matter.
  renderPatch(1, 2, 3);
  const pixel_t m = effect.rgbMultipliers();
  EXPECT_FLOAT_EQ(m.r, 1.0f);
  EXPECT_FLOAT_EQ(m.g, 1.0f);
  EXPECT_FLOAT_EQ(m.b, 1.0f);
  // Even at the defaults the map is not the identity, since 128 goes to 129 and 254 to 255. A
  // render that returns its input exactly therefore cannot pass through it.
  const uint8_t* map = effect.levelsMap();
  EXPECT_EQ(map[126], 126);
  EXPECT_EQ(map[127], 127);
  EXPECT_EQ(map[128], 129);
  EXPECT_EQ(map[254], 255);
  EXPECT_EQ(map[255], 255);
}

// Calls the stage directly, because a render at the defaults leaves it out. If it ran there, white
// would come back as 254 and the byte-for-byte identity would be lost.
TEST_F(SuperFilterTest, LevelsStageAtItsDefaultsShiftsWhiteAndDarkGreyByOne) {
  renderPatch(1, 2, 3); // prepares the map and the gamma column
  auto levels = [&](float v) {
    // Takes a byte to the range 0 to 1 and back, adding one half so that the result is rounded and
    // not cut.
    const pixel_t p = effect.processHistogramAtY(0, 0, {v / 255.0f, v / 255.0f, v / 255.0f});
    return int(p.r * 255.0f + 0.5f);
  };
  EXPECT_EQ(levels(255), 254);
  EXPECT_EQ(levels(128), 128);
  EXPECT_EQ(levels(64), 63);
}

TEST_F(SuperFilterTest, LevelsThresholdsAndGamma) {
  uint8_t map[256];
  // Equal bounds leave no ramp between them: the map becomes a step, with 99 going to 0 and 100 to
  // 255.
  SuperFilterTables::buildLevelsMap(100, 100, map);
  for (int i = 0; i < 256; ++i)
    ASSERT_EQ(map[i], i < 100 ? 0 : 255) << i;

  set(P::kHistogramLowBound, 100);
  set(P::kHistogramHighBound, 100);
  EXPECT_EQ(renderPatch(99, 99, 99), (RGB{0, 0, 0}));
  // The map alone gives 255 for this grey, but the whole render ends at 253, so the expected value
  // cannot be read off the map.
  EXPECT_EQ(renderPatch(100, 100, 100), (RGB{253, 253, 253}));

  // The gamma alone switches the stage on: column 128 squares the values.
  set(P::kHistogramLowBound, 0);
  set(P::kHistogramHighBound, 255);
  set(P::kHistogramGamma, 0.25);
  // 128 / 255 is 0.502, its square 0.252, and times 255 that is 64.3, cut to 64.
  EXPECT_EQ(renderPatch(128, 128, 128), (RGB{64, 64, 64}));
  EXPECT_EQ(SuperFilterStages::gammaColumn(0.5f), 255);
  // Values outside the parameter's range stop at the last and first columns, so the result can
  // always index the table.
  EXPECT_EQ(SuperFilterStages::gammaColumn(5.0f), SuperFilterTables::kGammaColumns - 1);
  EXPECT_EQ(SuperFilterStages::gammaColumn(-1.0f), 0);
}

TEST_F(SuperFilterTest, ColourTemperatureMultipliers) {
  struct Case {
    double kelvins; // thousands
    pixel_t multipliers;
    RGB grey100;
  };
  // From 6.5 up to below 7.5 the values round to the default's 7: the stage is skipped
  // although its multipliers are not 1.
  const Case cases[] = {{4.0, {1.0f, 1.0f / 0.6636f, 1.0f / 0.3583f}, {100, 150, 255}},
                        {9.6, {1.0f / 0.6635f, 1.0f / 0.7311f, 1.0f}, {150, 136, 100}},
                        {6.5, {1.0f, 1.0f / 0.9436f, 1.0f / 0.9621f}, {100, 100, 100}},
                        {7.49, {1.0f / 0.8986f, 1.0f / 0.8925f, 1.0f}, {100, 100, 100}}};
  // The expected greys are cut, not rounded: at 4.0, 100 / 0.6636 is 150.7 and gives 150, while
  // 100 / 0.3583 is 279 and stops at 255.
  for (const Case& c : cases) {
    set(P::kColorTemperature, c.kelvins);
    EXPECT_EQ(renderPatch(100, 100, 100), c.grey100) << c.kelvins;
    // Read after the render, which computes the multipliers even when it skips the stage: at 6.5
    // green has 1.06, yet the grey stays 100.
    const pixel_t m = effect.rgbMultipliers();
    EXPECT_NEAR(m.r, c.multipliers.r, 1e-4) << c.kelvins;
    EXPECT_NEAR(m.g, c.multipliers.g, 1e-4) << c.kelvins;
    EXPECT_NEAR(m.b, c.multipliers.b, 1e-4) << c.kelvins;
  }
  // Out-of-range values stay on the table's first and last rows.
  set(P::kColorTemperature, 40.0);
  renderPatch(1, 1, 1);
  // The same red multiplier as at 9.6 above.
  EXPECT_NEAR(effect.rgbMultipliers().r, 1.0f / 0.6635f, 1e-4);
}

TEST_F(SuperFilterTest, SaturationZeroGivesTheWeightedGrey) {
  set(P::kSaturation, 0);
  EXPECT_EQ(renderPatch(255, 0, 0), (RGB{84, 84, 84})); // 0.33 x 255
  // Green weighs about 0.59, and 0.59 x 255 is 150.4, cut to 150. Pure colours show one weight at
  // a time.
  EXPECT_EQ(renderPatch(0, 255, 0), (RGB{150, 150, 150}));
}

TEST_F(SuperFilterTest, ExposureAndBrightnessAreNeutralAtOneHalf) {
  // Black has no luma to scale and white no room above it, so both ends are tried along with
  // mixed, pure and grey colours.
  const pixel_t colours[] = {
      {0.1f, 0.5f, 0.9f}, {1, 0, 0}, {0.3f, 0.3f, 0.3f}, {0, 0, 0}, {1, 1, 1}};
  for (const pixel_t& c : colours) {
    // The stages are static functions of a colour and a setting, so they can be checked without a
    // render and to a finer tolerance than bytes allow.
    for (const pixel_t& out :
         {SuperFilterStages::exposure(c, 0.5f), SuperFilterStages::brightness(c, 0.5f)}) {
      EXPECT_NEAR(out.r, c.r, 1e-4);
      EXPECT_NEAR(out.g, c.g, 1e-4);
      EXPECT_NEAR(out.b, c.b, 1e-4);
    }
  }
  // Exposure 1 scales the luma by 1.5; brightness 1 lifts mid grey to white.
  EXPECT_NEAR(SuperFilterStages::exposure({0.4f, 0.4f, 0.4f}, 1.0f).g, 0.6f, 1e-4);
  EXPECT_NEAR(SuperFilterStages::brightness({0.5f, 0.5f, 0.5f}, 1.0f).g, 1.0f, 1e-5);
  EXPECT_NEAR(SuperFilterStages::brightness({0.5f, 0.5f, 0.5f}, 0.0f).g, 0.0f, 1e-5);

  set(P::kExposure, 1.0);
  // The same factor of 1.5 through a whole render: 100 becomes 150.
  EXPECT_EQ(renderPatch(100, 100, 100), (RGB{150, 150, 150}));
}

TEST_F(SuperFilterTest, ShadowsMaskIsNeutralAt128AndLiftsDarkAreas) {
  const pixel_t c{0.2f, 0.5f, 0.8f};
  // A second argument of 0.5 is the neutral middle, the counterpart of 128 in a byte mask, and
  // hands back the colour unchanged.
  const pixel_t same = SuperFilterStages::shadows(c, 0.5f, 1.0f);
  EXPECT_FLOAT_EQ(same.r, c.r);
  EXPECT_FLOAT_EQ(same.b, c.b);

  set(P::kShadowAmount, 1.0);
  // Luma of 127 and above gives the mask 128: no visible change.
  for (uint8_t grey : {128, 200, 255})
    EXPECT_EQ(renderPatch(grey, grey, grey, 40, 30), (RGB{grey, grey, grey})) << int(grey);
  // A dark area gets the full soft light: the square root.
  EXPECT_EQ(renderPatch(16, 16, 16, 40, 30), (RGB{63, 63, 63}));

  // The tonal width alone runs the stage at half strength.
  set(P::kShadowAmount, 0.0);
  set(P::kShadowTonalWidth, 100);
  // The amount is back at 0, so only the width is off its default. The result must lie between the
  // untouched 16 and the 63 of full strength.
  const RGB half = renderPatch(16, 16, 16, 40, 30);
  EXPECT_GE(half[0], 35);
  EXPECT_LE(half[0], 38);
}

TEST_F(SuperFilterTest, HighlightsDarkenBrightAreasOnly) {
  set(P::kHighlightAmount, 1.0);
  EXPECT_EQ(renderPatch(100, 100, 100, 40, 30), (RGB{100, 100, 100})); // mask 0
  // Squaring the value, the counterpart of the square root that lifts shadows, gives 200 / 255 =
  // 0.784, then 0.615, or 157 as a byte, which lies in this range. White squared stays white, so
  // 255 is unchanged.
  const RGB bright = renderPatch(200, 200, 200, 40, 30);
  EXPECT_GE(bright[0], 150);
  EXPECT_LE(bright[0], 160);
  EXPECT_EQ(renderPatch(255, 255, 255, 40, 30), (RGB{255, 255, 255}));
}

TEST_F(SuperFilterTest, SharpenRaisesTheContrastOfEdges) {
  // A single step from 80 to 170 between columns 39 and 40. Sharpening must push the dark side
  // lower and the bright side higher, while columns 0 and 79 lie far beyond the radius of 5.
  const auto edge = harness::picture(80, 20, [](int x, int) {
    const uint8_t v = x < 40 ? 80 : 170;
    return Bytes{255, v, v, v};
  });
  set(P::kSharpenAmount, 7);
  set(P::kSharpenRadius, 5);
  const harness::Render result = harness::renderFullSize(effect, edge);
  ASSERT_TRUE(result.ok());
  EXPECT_LT(result.rgb(39, 10)[0], 70);
  EXPECT_GT(result.rgb(40, 10)[0], 180);
  // Far from the edge the high-pass is 128, a hair above neutral: x 1.0275 at amount 7.
  EXPECT_EQ(result.rgb(0, 10)[0], 82);
  EXPECT_EQ(result.rgb(79, 10)[0], 172);
}

TEST_F(SuperFilterTest, ChannelGammaAndHue) {
  set(P::kRed, 0);
  // At 0, the low end of its range, the red slider blacks out red and leaves the other two
  // channels alone.
  EXPECT_EQ(renderPatch(100, 50, 200), (RGB{0, 50, 200}));
  set(P::kRed, 2);
  EXPECT_EQ(renderPatch(100, 50, 200), (RGB{159, 50, 200})); // sqrt(100 / 255)
  set(P::kRed, 1);
  set(P::kHue, 0.5);
  // Red is back at 1 first, so this is the hue alone: half a turn takes red to its opposite, cyan.
  EXPECT_EQ(renderPatch(255, 0, 0), (RGB{0, 255, 255}));
  // A channel pushed below 0 by the contrast stays black under a gamma.
  const float gammas[3] = {0.5f, 1.5f, 1.0f};
  // The exponent is one over the gamma. Without a stop at 0, -0.2 squared would come back as a
  // positive 0.04, and -0.1 to the power 2/3 is not a number.
  const pixel_t out = SuperFilterStages::channelGamma({-0.2f, -0.1f, 0.5f}, gammas);
  EXPECT_EQ(out.r, 0.0f);
  EXPECT_EQ(out.g, 0.0f);
}

// One effect renders a series of photos with its caches warm, and each result must equal that of a
// new effect which has cached nothing.
TEST_F(SuperFilterTest, CachedStagesFollowTheWorkingImage) {
  set(P::kShadowAmount, 0.8);
  set(P::kHighlightAmount, 0.6);
  set(P::kSharpenAmount, 4);
  const auto first = noisyPhoto(48, 32, 1);
  const auto wider = noisyPhoto(64, 20, 2);    // another size
  const auto sameSize = noisyPhoto(48, 32, 3); // same size, other content
  for (harness::Mode mode : {harness::Mode::FullSize, harness::Mode::Preview}) {
    // Fills the caches before the series starts, so the first photo compared already meets stale
    // ones.
    harness::render(effect, first, mode);
    // A change of size, then a return to the first size with other content, then the first photo
    // again. A cache that compared sizes alone could pass the first of these but not the others.
    for (const auto& next : {wider, sameSize, first}) {
      const harness::Render cached = harness::render(effect, next, mode);
      PP_SuperFilter fresh;
      fresh.init(213);
      // Copies every value by position, so the caches are the only difference between the two
      // effects.
      for (size_t i = 0; i < fresh.params().size(); ++i)
        fresh.params()[i]->setValue(effect.params()[i]->value());
      const harness::Render expected = harness::render(fresh, next, mode);
      ASSERT_TRUE(cached.ok() && expected.ok());
      EXPECT_EQ(cached.bytes, expected.bytes) << cached.width << "x" << cached.height;
    }
  }
  EXPECT_TRUE(effect.hasShadowMask() && effect.hasHighlightMask() && effect.hasHighPass());
  effect.clearCashes();
  EXPECT_FALSE(effect.hasShadowMask() || effect.hasHighlightMask() || effect.hasHighPass());
}

TEST_F(SuperFilterTest, BandedRenderEqualsTheSingleThreadedOne) {
  set(P::kContrast, 1.3);
  set(P::kSaturation, 1.4);
  set(P::kHue, 0.1);
  set(P::kShadowAmount, 0.5);
  set(P::kSharpenAmount, 3);
  set(P::kHistogramLowBound, 10);
  set(P::kGreen, 1.2);
  const auto photo = noisyPhoto(150, 120, 4);
  foundation::setParallelThreadCount(1);
  const harness::Render single = harness::renderFullSize(effect, photo);
  // The thread count is not tied to this effect, so it must be put back here for the next render
  // and for later tests.
  foundation::setParallelThreadCount(0);
  // Otherwise the second render could reuse the masks and the high-pass of the first, and those
  // stages would be compared with themselves.
  effect.clearCashes();
  const harness::Render banded = harness::renderFullSize(effect, photo);
  ASSERT_TRUE(single.ok() && banded.ok());
  EXPECT_EQ(single.bytes, banded.bytes);
}

TEST_F(SuperFilterTest, NoiseReductionSmoothsAndPreviewsKeepTheirDenoisedCopy) {
  const auto photo = noisyPhoto(120, 90, 5);
  const harness::Render before = harness::renderFullSize(effect, photo);
  set(P::kNoiseAmount, 1.0);
  const harness::Render full = harness::renderFullSize(effect, photo);
  // One and not two: the render before it had an amount of 0 and did not denoise.
  EXPECT_EQ(effect.denoiseCount(), 1);
  ASSERT_TRUE(full.ok());
  EXPECT_LT(channelSpread(full, 2), channelSpread(before, 2));
  EXPECT_FALSE(effect.hasDenoisedCopy()); // a full-size copy is not kept

  const harness::Render preview = harness::renderPreview(effect, photo);
  set(P::kContrast, 1.2); // another slider moves
  const harness::Render again = harness::renderPreview(effect, photo);
  ASSERT_TRUE(preview.ok() && again.ok());
  EXPECT_TRUE(effect.hasDenoisedCopy());
  // The full-size render was the first and the preview the second. A change of contrast comes
  // after the noise stage, so the kept copy still serves.
  EXPECT_EQ(effect.denoiseCount(), 2) << "the second preview denoised again";

  // The size matches the kept copy but the photo does not, so the copy must not be reused.
  harness::renderPreview(effect, noisyPhoto(120, 90, 6)); // another photo of the same size
  EXPECT_EQ(effect.denoiseCount(), 3);
}

// Each effect's run reports its own percents: another effect at the same percent still
// posts it.
TEST_F(SuperFilterTest, EachEffectsRunReportsItsOwnPercents) {
  P other;
  other.init(213);
  effect.set_silent_mode(false);
  other.set_silent_mode(false);
  int reports = 0;
  auto token = foundation::NotificationCenter::defaultCenter().addObserver(
      PostProcess::kProgressChangedNotification, nullptr,
      [&](const foundation::Notification&) { ++reports; });
  EXPECT_TRUE(effect.progress_callback(0.42f));
  // 0.425 is still 42 percent, so it adds no second report, though the call returns true to go on.
  EXPECT_TRUE(effect.progress_callback(0.425f));
  EXPECT_EQ(reports, 1);
  // If the last percent were shared between effects, this 42 would be taken for a repeat and
  // dropped.
  EXPECT_TRUE(other.progress_callback(0.42f));
  EXPECT_EQ(reports, 2);
}

TEST_F(SuperFilterTest, CancelNotificationsSuppressTheDenoisedCopy) {
  const auto photo = noisyPhoto(60, 40, 7);
  const std::vector<uint8_t> input = sourceBytes(photo);
  set(P::kNoiseAmount, 1.0);
  auto& center = foundation::NotificationCenter::defaultCenter();
  center.post(P::kProcessingCanceledNotification);
  // False tells the caller to stop. It holds until the notification that cancelling has finished
  // is posted below.
  EXPECT_FALSE(effect.progress_callback(0.5f));
  testing::internal::CaptureStdout();
  const harness::Render cancelled = harness::renderFullSize(effect, photo);
  testing::internal::GetCapturedStdout();
  // The render as a whole still succeeds; a cancel in this state takes away the noise reduction
  // alone.
  ASSERT_TRUE(cancelled.ok());
  EXPECT_EQ(cancelled.bytes, input); // the noise stage passed the pixels through

  center.post(P::kCancelingFinishedNotification);
  EXPECT_TRUE(effect.progress_callback(0.5f));
  testing::internal::CaptureStdout();
  const harness::Render denoised = harness::renderFullSize(effect, photo);
  testing::internal::GetCapturedStdout();
  // Nothing but the cancelled state has changed since the last render, so this also shows that the
  // undenoised pixels were not kept as the denoised copy.
  EXPECT_NE(denoised.bytes, input);
}

TEST_F(SuperFilterTest, ProcessEndedRemembersTheValuesOfTheRun) {
  // -1 stands for no run yet.
  EXPECT_EQ(effect.previousValue(P::kContrast), -1.0f);
  set(P::kContrast, 1.25);
  renderPatch(10, 20, 30);
  // Exact comparison is sound because 1.25 has an exact form in both float and double.
  EXPECT_EQ(effect.previousValue(P::kContrast), 1.25f);
  EXPECT_EQ(effect.currentValue(P::kContrast), 1.25f);
}
