// The looks that compute their whole result into a texture before the pixel pass: the
// halftone and posterize looks, the denoise look and the oilify look.

#include "effects/HalftoneMath.h"
#include "effects/PP_ColorHalftone.h"
#include "effects/PP_ComixHalftone.h"
#include "effects/PP_Denoise.h"
#include "effects/PP_GrayHalftone.h"
#include "effects/PP_Oilify.h"
#include "effects/PP_SmartPosterize.h"
#include "kernels/RandomStreams.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Thread.h"
#include "support/EffectHarness.h"
#include "support/LookProbe.h"
#include "support/LookProperties.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using harness::Bytes;
using Rgb = std::array<uint8_t, 3>;
using looktest::isFlat;
using looktest::sameColour;
using looktest::useWorkingImage;

// Gives each look the shared test image before init(0) runs. Tests that need another picture set
// it afterwards or let the harness render bring its own.
template <class Look> std::unique_ptr<Look> makeLook() {
  auto look = std::make_unique<Look>();
  look->useWorkingImage(looktest::sharedTestImage());
  look->init(0);
  return look;
}

// Reads the three colour bytes at offsets 1 to 3 and skips byte 0. Nothing checks the range, so x
// and y must lie inside the texture. The size_t cast makes the row offset a wide multiplication.
Rgb texel(const tex_t* tex, int x, int y) {
  const uint8_t* p = tex->data + (size_t(y) * tex->width + x) * 4;
  return {p[1], p[2], p[3]};
}

// Every look of this file, fresh, by name.
std::vector<std::unique_ptr<PrecomputedLook>> allLooks() {
  // Three tests below loop over this list: the flags, the preview mapping, and the small and tiny
  // renders. A look added here joins all of them.
  std::vector<std::unique_ptr<PrecomputedLook>> looks;
  looks.push_back(makeLook<PP_ComixHalftone>());
  looks.push_back(makeLook<PP_ColorHalftone>());
  looks.push_back(makeLook<PP_GrayHalftone>());
  looks.push_back(makeLook<PP_SmartPosterize>());
  looks.push_back(makeLook<PP_Denoise>());
  looks.push_back(makeLook<PP_Oilify>());
  return looks;
}

// ---- shared steps -------------------------------------------------------------------------------

TEST(HalftoneMath, PosterizeStepAndOverlay) {
  // The expected values follow (1 - value) × 128, rounded and then held to 1..255: 0.5 gives 64,
  // while 1.0 gives 0 and is raised.
  EXPECT_EQ(halftone::posterizeStep(1.0), 1); // 0, raised to 1
  EXPECT_EQ(halftone::posterizeStep(0.0), 128);
  EXPECT_EQ(halftone::posterizeStep(0.5), 64);
  EXPECT_EQ(halftone::posterizeStep(1.0 - 0.5 / 128.0), 1); // 0.5 rounds away from zero
  // This is the case that settles how halves round: 2.5 gives 3, where rounding to even would give
  // 2. The 0.5 case above cannot tell the two apart, since a 0 would be raised to 1 anyway.
  EXPECT_EQ(halftone::posterizeStep(1.0 - 2.5 / 128.0), 3);
  // 101 × 128 is 12928, far beyond a byte, so the upper limit has to hold before the result is
  // narrowed.
  EXPECT_EQ(halftone::posterizeStep(-100.0), 255); // a stored value far below the slider

  struct Case {
    double base, blend;
    uint8_t out;
  };
  // Up to one half the overlay is 2 × base × blend, above it 1 - 2 × (1 - base) × (1 - blend), and
  // the byte is cut off, not rounded. 0.25 with 0.5 gives 0.25, or 63.75, hence 63; 0.75 with 0.0
  // gives 0.5, or 127.5, hence 127.
  for (const Case& c : {Case{0.0, 1.0, 0}, Case{0.25, 0.5, 63}, Case{0.5, 0.5, 127},
                        Case{1.0, 0.0, 255}, Case{0.75, 1.0, 255}, Case{0.75, 0.0, 127}})
    EXPECT_EQ(halftone::overlayByte(c.base, c.blend), c.out) << c.base << " over " << c.blend;
}

// The outline rule one pixel at a time, in the float steps that decide its bytes.
void darkenOneByOne(const std::vector<uint8_t>& source, std::vector<uint8_t>& target, int w, int h,
                    float radius, float gain) {
  // The eight neighbours, without the pixel itself. Their order is also the order of the float
  // additions below, and another order could change the last bits of a sum.
  const float dx[8] = {-1, 0, 1, -1, 1, -1, 0, 1}, dy[8] = {-1, -1, -1, 0, 0, 1, 1, 1};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Indexed by byte offset like the pixels, so entry 0 stays unused.
      float sums[4] = {0, 0, 0, 0};
      int accepted = 0;
      for (int n = 0; n < 8; ++n) {
        // The cast cuts towards zero, which matters for a fractional radius. With 2.5, x = 10
        // reads columns 7 and 12, and x = 2 reaches -0.5, which becomes column 0 and still counts
        // as inside.
        const int sx = int(float(x) + dx[n] * radius), sy = int(float(y) + dy[n] * radius);
        // Neighbours outside the picture are left out rather than clamped to the edge, so border
        // pixels average fewer samples.
        if (sx < 0 || sy < 0 || sx >= w || sy >= h) continue;
        for (int c = 1; c <= 3; ++c)
          sums[c] += source[(size_t(sy) * w + sx) * 4 + c] * (1.0f / 255.0f);
        ++accepted;
      }
      float blur = 0.0f;
      // A picture smaller than the radius can leave a pixel with no neighbour at all. The guard
      // avoids dividing by zero, and a blur of 0 then means no darkening.
      if (accepted > 0) {
        const float k = 1.0f / float(accepted);
        blur = sums[1] * k + sums[2] * k + sums[3] * k;
      }
      const uint8_t* s = &source[(size_t(y) * w + x) * 4];
      // Both lum and blur are sums of three channels, running from 0 to 3. The factor of a third
      // in the next step brings their difference back to the scale of one channel.
      const float lum = float(int(s[1]) + int(s[2]) + int(s[3])) / 255.0f;
      const float e = (lum - blur) * gain * 0.33333334f;
      // Only pixels darker than their surroundings are darkened. A 90 grey among 200s at gain 1
      // gives e = -0.431 and factor 0.569, so a target byte of 90 becomes 51; at gain 2.5 the
      // factor is already 0. The small tolerance absorbs rounding in flat areas, where a factor
      // just under 1 would turn 200 into 199 once cut to a byte.
      const float factor = e > -1e-5f ? 1.0f : std::clamp(1.0f + e, 0.0f, 1.0f);
      uint8_t* t = &target[(size_t(y) * w + x) * 4];
      // Byte 0 is cleared whatever the target held. The test compares whole buffers, so
      // darkenEdges has to clear it too.
      t[0] = 0;
      for (int c = 1; c <= 3; ++c)
        t[c] = uint8_t(float(t[c]) * factor);
    }
}

// Flat areas of every byte value, steps between them, grain and fine gradients under
// targets of every byte value: the outlines darken exactly as one pixel at a time.
TEST(HalftoneMath, OutlinesDarkenAsOnePixelAtATime) {
  constexpr int kW = 203, kH = 70;
  std::vector<uint8_t> source(size_t(kW) * kH * 4), target(source.size());
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      uint8_t* p = &source[(size_t(y) * kW + x) * 4];
      // Tiles are 12 by 9 pixels. One tile right or one tile down both move to the next kind,
      // since 17 % 4 is 1, so unlike kinds meet at every tile edge. Pixel (24, 9) lies in tile (2,
      // 1): 19 % 4 gives 3, a ramp.
      const int area = (x / 12 + (y / 9) * 17) % 4;
      // The tile's base value: tile (2, 1) gets 14 + 53 = 67.
      const int level = (x / 12 * 7 + y / 9 * 53) % 256;
      for (int c = 1; c <= 3; ++c) {
        // The grain is a hash of position and channel, so it is the same on every run and takes
        // nothing from a shared random stream.
        const int grain =
            int(random_streams::mix64(uint64_t(y) * 100003 + uint64_t(x) * 5 + uint64_t(c)) % 256);
        const int value = area == 0   ? level                                        // flat
                          : area == 1 ? (c == 2 ? level : 255 - level)               // flat colour
                          : area == 2 ? grain                                        // grain
                                      : std::clamp(level + (x + y) % 5 - 2, 0, 255); // ramp
        p[c] = uint8_t(value);
      }
      p[0] = 255;
      // Byte 0 of the target is filled as well, mostly with values other than 0, so a path that
      // forgets to clear it shows up in the comparison.
      for (int c = 0; c < 4; ++c)
        target[(size_t(y) * kW + x) * 4 + c] = uint8_t((x * 37 + y * 11 + c * 101) % 256);
    }
  for (float gain : {1.0f, 2.5f, 4.0f, 8.0f})
    for (float radius : {1.0f, 4.0f, 2.5f}) {
      // Both versions darken in place, so each combination starts from fresh copies of the same
      // target.
      std::vector<uint8_t> expected = target, got = target;
      darkenOneByOne(source, expected, kW, kH, radius, gain);
      halftone::darkenEdges(source.data(), got.data(), kW, kH, radius, gain);
      EXPECT_TRUE(got == expected) << "gain " << gain << ", radius " << radius;
    }
}

TEST(HalftoneLooks, NamesCategoriesAndParameters) {
  auto comix = makeLook<PP_ComixHalftone>();
  EXPECT_EQ(comix->get_name(), "Comix Halftone");
  EXPECT_EQ(comix->param_1()->name(), "Colors");
  // The value is a float widened to double. Comparing with plain 0.3 would fail, because 0.3f is
  // not the same number.
  EXPECT_EQ(comix->param_2()->default_value(), double(0.3f));
  auto colour = makeLook<PP_ColorHalftone>();
  EXPECT_EQ(colour->get_name(), "Color Halftone");
  EXPECT_EQ(colour->param_1()->name(), "Size");
  EXPECT_EQ(colour->param_1()->default_value(), double(0.1f));
  // This look has a single parameter, so code that handles looks in general has to check param_2()
  // for null before using it.
  EXPECT_EQ(colour->param_2(), nullptr);
  auto grey = makeLook<PP_GrayHalftone>();
  EXPECT_EQ(grey->get_name(), "Gray Halftone");
  EXPECT_EQ(grey->param_1()->max_value(), double(0.3f));
  auto posterize = makeLook<PP_SmartPosterize>();
  EXPECT_EQ(posterize->get_name(), "Smart Posterize");
  EXPECT_EQ(posterize->get_categorie(), "Hidden");
  EXPECT_EQ(posterize->param_2()->name(), "Softness");
  auto denoise = makeLook<PP_Denoise>();
  EXPECT_EQ(denoise->get_name(), "Denoise");
  EXPECT_EQ(denoise->get_categorie(), "Denoise");
  EXPECT_EQ(denoise->param_1()->max_value(), 10.0);
  auto oilify = makeLook<PP_Oilify>();
  EXPECT_EQ(oilify->get_name(), "Oilify");
  EXPECT_EQ(oilify->get_categorie(), "_research");
  EXPECT_EQ(oilify->param_1()->default_value(), double(0.2f));
  for (const auto& look : allLooks()) {
    EXPECT_TRUE(look->isOrderIndependent());
    EXPECT_TRUE(look->this_filter_is_simply_color_modify());
  }
}

// ---- the texture and its preview mapping --------------------------------------------------------

TEST(HalftoneLooks, PreviewRunsWorkAtThePreviewSizeAndReadTheMappedPixel) {
  harness::PreviewQuality quality(0);
  const auto source = harness::ramp(900, 800); // small previews at step 2
  for (const auto& look : allLooks()) {
    SCOPED_TRACE(look->get_name());
    useWorkingImage(source);
    // The preview flags are set before pre_init(), and prepare_for_process() then builds the
    // texture at the small preview's size.
    look->set_preview_mode(true);
    look->setIsSmallPreview(true);
    look->pre_init();
    look->prepare_for_process();
    const tex_t* tex = look->texture();
    ASSERT_NE(tex, nullptr);
    ASSERT_EQ(look->workingImage().smallPreview.stepX, 2);
    EXPECT_EQ(tex->width, look->workingImage().smallPreview.width);
    EXPECT_EQ(tex->height, look->workingImage().smallPreview.height);
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{0, 0}, {898, 798}, {301, 517}}) {
      const pixel_t p = look->process_pixel_x(x, y, 0);
      // Callers pass full picture coordinates in a preview too, and the look scales them down.
      // With a 450 by 400 texture, (301, 517) reads texel (150, 258), and (898, 798) reads the
      // last one, (449, 399).
      const Rgb t = texel(tex, x * tex->width / 900, y * tex->height / 800);
      EXPECT_NEAR(p.r * 255.0f, t[0], 1e-3);
      EXPECT_NEAR(p.g * 255.0f, t[1], 1e-3);
      EXPECT_NEAR(p.b * 255.0f, t[2], 1e-3);
    }
    look->process_ended();
    EXPECT_EQ(look->texture(), nullptr);

    // The small preview flag stays set. The sizes checked below show that it has no effect once
    // preview mode is off.
    look->set_preview_mode(false);
    look->pre_init();
    look->prepare_for_process();
    // Full-size halftones render band by band; read pixel by pixel, they make their
    // texture at the first read.
    look->process_pixel_x(0, 0, 0);
    ASSERT_NE(look->texture(), nullptr);
    EXPECT_EQ(look->texture()->width, 900);
    EXPECT_EQ(look->texture()->height, 800);
    look->process_ended();
  }
}

TEST(HalftoneLooks, EveryLookRendersPreviewsAndTinyPictures) {
  for (const auto& look : allLooks()) {
    SCOPED_TRACE(look->get_name());
    const auto out = harness::renderFullSize(*look, harness::ramp(83, 61));
    ASSERT_TRUE(out.ok());
    EXPECT_FALSE(isFlat(out));
    EXPECT_TRUE(harness::renderPreview(*look, harness::ramp(83, 61)).ok());
    EXPECT_TRUE(harness::renderSmallPreview(*look, harness::ramp(83, 61)).ok());
    // Only success is checked here: a picture of one pixel is flat by nature, so asking for
    // visible dots would make no sense.
    for (const auto& [w, h] : std::vector<std::pair<int, int>>{{1, 1}, {3, 2}, {1, 7}})
      EXPECT_TRUE(harness::renderFullSize(*look, harness::ramp(w, h)).ok());
  }
}

// ---- halftones
// ------------------------------------------------------------------------------------

TEST(HalftoneLooks, SizeZeroStillDrawsDots) {
  // Mid grey is needed: an overlay leaves pure black and pure white unchanged, so dots of any size
  // would be invisible on them.
  const auto grey = harness::patch(60, 60, 128, 128, 128);
  auto colour = makeLook<PP_ColorHalftone>();
  auto mono = makeLook<PP_GrayHalftone>();
  auto comix = makeLook<PP_ComixHalftone>();
  colour->param_1()->setValue(0.0);
  mono->param_1()->setValue(0.0);
  // The Comix look keeps its size in the second parameter; its first is Colors.
  comix->param_2()->setValue(0.0);
  for (PostProcess* look : std::vector<PostProcess*>{colour.get(), mono.get(), comix.get()}) {
    SCOPED_TRACE(look->get_name());
    const auto out = harness::renderFullSize(*look, grey);
    ASSERT_TRUE(out.ok());
    EXPECT_FALSE(isFlat(out));
  }
}

TEST(HalftoneLooks, OverlaysTheDotsOnThePictureOrItsGrey) {
  // White stays white under an overlay whatever the dots; black stays black.
  const auto halves = harness::picture(40, 20, [](int x, int) {
    return x < 20 ? Bytes{255, 0, 0, 0} : Bytes{255, 255, 255, 255};
  });
  // An initializer list cannot give up unique_ptrs, so the looks travel as raw pointers and each
  // pass of the loop takes ownership of its own.
  for (PostProcess* look : {static_cast<PostProcess*>(makeLook<PP_ColorHalftone>().release()),
                            static_cast<PostProcess*>(makeLook<PP_GrayHalftone>().release())}) {
    std::unique_ptr<PostProcess> owned(look);
    SCOPED_TRACE(look->get_name());
    const auto out = harness::renderFullSize(*look, halves);
    ASSERT_TRUE(out.ok());
    for (int y = 0; y < 20; ++y) {
      ASSERT_EQ(out.rgb(5, y), (Rgb{0, 0, 0}));
      ASSERT_EQ(out.rgb(35, y), (Rgb{255, 255, 255}));
    }
  }
}

TEST(SmartPosterize, AFlatPictureKeepsItsColourAndEdgesAreDarkened) {
  auto look = makeLook<PP_SmartPosterize>();
  look->param_1()->setValue(1.0); // step 1
  look->param_2()->setValue(0.0); // contrast 256
  const auto flat = harness::patch(30, 20, 200, 120, 40);
  EXPECT_TRUE(sameColour(harness::renderFullSize(*look, flat), flat));

  // A thin dark line on light paper comes out darker than its posterised colour.
  const auto line = harness::picture(40, 40, [](int x, int) {
    return x == 20 ? Bytes{255, 90, 90, 90} : Bytes{255, 200, 200, 200};
  });
  const auto out = harness::renderFullSize(*look, line);
  ASSERT_TRUE(out.ok());
  // At an outline radius of a pixel or more, the line pixel has two neighbours of 90 and six of
  // 200, a mean of 172.5. It is darker than that and gets darkened, while paper is never darker
  // than its surroundings and keeps its 200.
  EXPECT_LT(out.rgb(20, 20)[0], 90);
  EXPECT_EQ(out.rgb(5, 20)[0], 200);
}

// The hidden posterize look shares the comic halftone's posterize and outline steps: faster
// paths must keep its bytes at full size and in both previews (digests of the plain renders).
TEST(SmartPosterize, FastPathsKeepEveryByte) {
  harness::PreviewQuality quality(1);
  auto look = makeLook<PP_SmartPosterize>();
  const auto full = harness::grainyPhoto(641, 427);
  const auto large = harness::grainyPhoto(1700, 1100);
  // The source is held by reference, so the pictures have to outlive the table.
  struct Run {
    const PostProcess::ImagePtr& source;
    harness::Mode mode;
    const char* digest;
  };
  const Run runs[] = {{full, harness::Mode::FullSize, "0692eb11b787e2a4"},
                      {large, harness::Mode::Preview, "0b9a2baffc74d62b"},
                      {large, harness::Mode::SmallPreview, "8f29c89691678f05"}};
  for (const Run& run : runs) {
    const harness::Render render = harness::render(*look, run.source, run.mode);
    ASSERT_TRUE(render.ok());
    // Sixteen hex digits and the terminator. The zero padding matters, as two of the expected
    // digests begin with 0.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx",
                  static_cast<unsigned long long>(harness::digest(render.bytes)));
    EXPECT_EQ(std::string(text), run.digest) << "mode " << int(run.mode);
  }
  looktest::cleanWorkingImages();
}

TEST(ComixHalftone, AFlatPictureIsItsOwnHalftoneAtAQuarterOfTheColourLooksSize) {
  // A flat picture is one posterised region of its own colour and has no edges to
  // darken: what is left is the colour halftone with the cell of Size × 5.
  auto comix = makeLook<PP_ComixHalftone>();
  auto colour = makeLook<PP_ColorHalftone>();
  // 0.8 here against 0.2 for the colour look is the ratio of four at which both draw the same
  // cells.
  comix->param_2()->setValue(0.8);
  colour->param_1()->setValue(0.2);
  const auto flat = harness::patch(50, 40, 200, 130, 60);
  const auto a = harness::renderFullSize(*comix, flat);
  const auto b = harness::renderFullSize(*colour, flat);
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_TRUE(a.bytes == b.bytes);
  // Rules out that the two agree merely because neither drew any dots.
  EXPECT_FALSE(isFlat(a));
}

// ---- denoise
// ---------------------------------------------------------------------------------------

TEST(Denoise, SmoothsNoiseAndAmountZeroKeepsThePicture) {
  // Seeding comes before the picture is drawn, so the noise, and with it the measured spread,
  // repeats from run to run.
  reseedRandomStreamsForTesting(17);
  const auto noisy = harness::picture(48, 40, [](int, int) {
    // Values from 110 to 130, equal in all three channels, so measuring one channel is enough.
    const auto v = uint8_t(120 + lumi_rand() % 21 - 10);
    return Bytes{255, v, v, v};
  });
  auto look = makeLook<PP_Denoise>();
  look->param_1()->setValue(0.0);
  EXPECT_TRUE(sameColour(harness::renderFullSize(*look, noisy), noisy));

  look->param_1()->setValue(1.0);
  const auto out = harness::renderFullSize(*look, noisy);
  ASSERT_TRUE(out.ok());
  const harness::Render in = harness::readImage(noisy, {});
  // The variance of the first channel, as the mean of the squares less the square of the mean. A
  // border of 10 pixels is left out, which leaves 28 × 20 = 560 samples whose surroundings are
  // mostly complete.
  auto spread = [](const harness::Render& r) {
    double sum = 0, squares = 0;
    const int n = (r.width - 20) * (r.height - 20);
    for (int y = 10; y < r.height - 10; ++y)
      for (int x = 10; x < r.width - 10; ++x) {
        sum += r.rgb(x, y)[0];
        squares += double(r.rgb(x, y)[0]) * r.rgb(x, y)[0];
      }
    return squares / n - (sum / n) * (sum / n);
  };
  EXPECT_LT(spread(out), spread(in) / 4);
}

TEST(Denoise, EachRunReportsEachOfItsPercentsOnceAndStopsWhenCancelled) {
  auto first = makeLook<PP_Denoise>();
  auto second = makeLook<PP_Denoise>();
  first->set_silent_mode(false);
  second->set_silent_mode(false);
  int reports = 0;
  auto& center = foundation::NotificationCenter::defaultCenter();
  // With no sender given, the observer counts the reports of both looks together.
  auto token = center.addObserver(PostProcess::kProgressChangedNotification, nullptr,
                                  [&](const foundation::Notification&) { ++reports; });
  EXPECT_TRUE(first->progress_callback(0.371f));
  EXPECT_EQ(first->lastReportedPercent(), 37);
  EXPECT_EQ(first->get_complete_precent(), 37);
  EXPECT_EQ(reports, 1);
  // 37.9 is cut to 37, not rounded, so there is nothing new to report.
  EXPECT_TRUE(first->progress_callback(0.379f)); // still 37
  EXPECT_EQ(reports, 1);
  // Another look's run has percents of its own.
  EXPECT_EQ(second->lastReportedPercent(), -1);
  EXPECT_TRUE(second->progress_callback(0.375f));
  EXPECT_EQ(reports, 2);
  // 0.375 counted as 37, so this is a new percent. 0.38f lies slightly below 0.38, and the product
  // reaches 38 only through float rounding; worked out in double it would be cut to 37 and the
  // report would be missing.
  EXPECT_TRUE(second->progress_callback(0.38f));
  EXPECT_EQ(reports, 3);
  // A new run starts its count afresh (with no picture it has nothing to report).
  first->global_clean();
  first->prepare_for_process();
  EXPECT_EQ(first->lastReportedPercent(), -1);
  token.reset();

  first->set_silent_mode(true);
  // Starts as true, so a false afterwards proves that the worker ran and the callback itself
  // refused.
  bool answer = true;
  foundation::Thread worker([&](foundation::Thread&) { answer = first->progress_callback(0.5f); });
  // Cancelling before the start removes any race: the flag is already set when the callback looks
  // at it. Silent mode must not hide the cancellation.
  worker.cancel();
  worker.start();
  worker.join();
  EXPECT_FALSE(answer);
}

TEST(Denoise, ACancelledRunLeavesTheWorkingImageAlone) {
  auto look = makeLook<PP_Denoise>();
  const auto source = harness::ramp(64, 48);
  // Drops the shared test image from makeLook, so that the look works on this test's own picture.
  look->global_clean();
  look->prepare(source);
  look->set_preview_mode(false);
  look->set_silent_mode(true);
  bool cancelled = false;
  auto& center = foundation::NotificationCenter::defaultCenter();
  auto token = center.addObserver(PostProcess::kProcessCancelledNotification, nullptr,
                                  [&](const foundation::Notification&) { cancelled = true; });
  foundation::Thread worker([&](foundation::Thread&) { look->process(); });
  worker.cancel();
  worker.start();
  worker.join();
  // The observer writes to a local variable, so it is removed only after the join, when the worker
  // can no longer post, and before the variable goes out of scope.
  token.reset();
  EXPECT_TRUE(cancelled);
  const auto after = harness::readImage(look->resultImageFromCurrentDataType(0), {});
  EXPECT_TRUE(sameColour(after, source));
}

// ---- oilify
// ----------------------------------------------------------------------------------------

TEST(Oilify, FlatPicturesStayAndSmallSizesKeepEveryPixel) {
  auto look = makeLook<PP_Oilify>();
  const auto flat = harness::patch(30, 30, 10, 200, 90);
  EXPECT_TRUE(sameColour(harness::renderFullSize(*look, flat), flat));
  look->param_1()->setValue(0.02); // size 1: radius 0
  const auto source = harness::ramp(40, 30);
  EXPECT_TRUE(sameColour(harness::renderFullSize(*look, source), source));
  look->param_1()->setValue(0.3);
  // The counterpart to the checks above: at a larger size the look has to change a picture with
  // detail, or a look that did nothing would pass them all.
  EXPECT_FALSE(sameColour(harness::renderFullSize(*look, harness::checkerboard(40, 30, 2)),
                          harness::checkerboard(40, 30, 2)));
}

} // namespace
