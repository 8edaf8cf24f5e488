// Looks that nothing in the catalogue builds: night vision, the NV1 shell, the median
// scanner and the four-panel art look, and the small helpers of the edge looks.

#include "support/LookProbe.h"
#include "support/LookProperties.h"

#include "effects/EdgeLookFunctions.h"
#include "effects/PP_ArtQuad.h"
#include "effects/PP_NV1.h"
#include "effects/PP_NightVision.h"
#include "effects/PP_TestScanner.h"
#include "kernels/ColorBlend.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using looktest::expectPixelNear;
using looktest::makeLook;
using Probe = looktest::CheckedPixelProbe;
using harness::Bytes;

using Rgb = std::array<uint8_t, 3>;

// ---- night vision and the NV1 shell ---------------------------------------------------------

TEST(NightVision, LiftsDarkAreasByAmountAndLeavesBrightOnesAlone) {
  // A fresh look whose parameter nobody asked for still renders with Amount 5.
  auto look = makeLook<PP_NightVision>();
  // 40/255: f = (0.157 - 0.5)^2 × 3 = 0.353, gain 5 f + 1 = 2.77, 0.434 × 255 = 110.
  const auto dark = harness::renderFullSize(*look, harness::patch(16, 16, 40, 40, 40));
  ASSERT_TRUE(dark.ok());
  // The product is 40 × 2.766 = 110.6, so the expected 110 also pins that the byte is cut and not
  // rounded.
  EXPECT_EQ(dark.rgb(8, 8), (Rgb{110, 110, 110}));
  // Green is 100, below mid-grey on its own, and the formula would raise it to 117. It still has
  // to stay, so a lift cut at 0.5 channel by channel would fail here.
  const auto bright = harness::renderFullSize(*look, harness::patch(16, 16, 200, 100, 150));
  EXPECT_EQ(bright.rgb(8, 8), (Rgb{200, 100, 150}));
  EXPECT_EQ(look->get_name(), "Night Vision");
  EXPECT_EQ(look->get_categorie(), "Image Correction");
  EXPECT_EQ(look->param_2(), nullptr);
}

TEST(NightVision, AmountScalesTheLift) {
  auto look = makeLook<PP_NightVision>();
  look->param_1()->setValue(1);
  // The probe reads the float result, so the tolerance can be far finer than one byte. With Amount
  // 1 the gain is 0.353 + 1, which takes 0.157 to 0.212.
  Probe probe(*look, harness::patch(16, 16, 40, 40, 40));
  const float p = 40.0f / 255.0f;
  const float f = (p - 0.5f) * (p - 0.5f) * 3.0f;
  EXPECT_NEAR(probe.at(8, 8).r, p * (f + 1.0f), 1e-5f);
}

TEST(NV1, IsAParameterShellThatPassesThePictureThrough) {
  auto look = makeLook<PP_NV1>();
  EXPECT_EQ(look->get_name(), "PP_NV1");
  EXPECT_EQ(look->get_categorie(), "Test");
  EXPECT_EQ(look->param_1()->name(), "br");
  EXPECT_EQ(look->param_1()->default_value(), 0.22);
  EXPECT_EQ(look->param_2()->name(), "contr");
  EXPECT_EQ(look->param_2()->default_value(), 1.2);
  const auto source = harness::ramp(20, 10);
  const auto out = harness::renderFullSize(*look, source);
  ASSERT_TRUE(out.ok());
  // Both parameters stand at defaults other than zero, and still the bytes have to match exactly:
  // neither value may reach the picture.
  EXPECT_TRUE(out.bytes == looktest::bytesOf(source).bytes);
}

// ---- median scanner -----------------------------------------------------------------------------

TEST(TestScanner, MedianCountsSamplesOutsideAsBlack) {
  auto look = makeLook<PP_TestScanner>();
  EXPECT_EQ(look->get_name(), "Test Scanner");
  EXPECT_EQ(look->param_1(), nullptr);
  const auto out = harness::renderFullSize(*look, harness::patch(20, 20, 255, 255, 255));
  ASSERT_TRUE(out.ok());
  // At (0, 0) only 25 of the 100 samples lie inside; at (2, 2) 49; at (3, 3) 64.
  EXPECT_EQ(out.rgb(0, 0), (Rgb{0, 0, 0}));
  // The counts fit a 10 × 10 window from -5 to +4 around the pixel. Here 49 white samples face 51
  // black ones, so the median is black. One pixel further in, 64 white samples win.
  EXPECT_EQ(out.rgb(2, 2), (Rgb{0, 0, 0}));
  EXPECT_EQ(out.rgb(3, 3), (Rgb{255, 255, 255}));
  EXPECT_EQ(out.rgb(10, 10), (Rgb{255, 255, 255}));
}

TEST(TestScanner, MedianRemovesIsolatedSpecks) {
  auto look = makeLook<PP_TestScanner>();
  // Along a row the specks repeat every 23 pixels, so ten neighbouring samples hold at most one. A
  // window of 100 then holds at most ten, far from the half that could move the median.
  const auto specks = harness::picture(30, 30, [](int x, int y) {
    if ((x * 7 + y * 3) % 23 == 0) return Bytes{255, 255, 255, 255};
    return Bytes{255, 40, 120, 80};
  });
  const auto out = harness::renderFullSize(*look, specks);
  ASSERT_TRUE(out.ok());
  // These limits keep the window inside the picture: 5 - 5 = 0 and 24 + 4 = 28, below 30. Nearer
  // the border the black outside samples would join the count.
  for (int y = 5; y < 25; ++y)
    for (int x = 5; x < 25; ++x)
      ASSERT_EQ(out.rgb(x, y), (Rgb{40, 120, 80}));
  // A radius below 1 has no window.
  Probe probe(*look, specks);
  // White sets this early answer apart from a real median at the corner, where the outside samples
  // give black.
  expectPixelNear(look->do_median_filer_x_y_radius(0, 0, 0), {1, 1, 1});
}

// ---- four-panel art look --------------------------------------------------------------------

TEST(ArtQuad, NamesAndWidthAreNotLocalised) {
  auto look = makeLook<PP_ArtQuad>(0);
  EXPECT_EQ(look->get_name(), "Art Quad 1");
  EXPECT_EQ(look->get_categorie(), "Art Quads");
  EXPECT_EQ(look->param_1()->name(), "Width");
  EXPECT_EQ(look->param_1()->min_value(), 5);
  EXPECT_EQ(look->param_1()->max_value(), 30);
  EXPECT_EQ(look->param_1()->default_value(), 10);
  EXPECT_EQ(makeLook<PP_ArtQuad>(9)->get_name(), "Art Quad 10");
  // The type counts from 0 and the name from 1, so type 9 is the tenth look. Type 10 is the first
  // one past the end and still has to answer with a name.
  EXPECT_EQ(makeLook<PP_ArtQuad>(10)->get_name(), "none");
}

TEST(ArtQuad, EachQuarterShowsTheWholePhotoAtHalfSizeInItsOwnTint) {
  auto look = makeLook<PP_ArtQuad>(8); // difference with a contrast-raised grey
  const auto source = harness::ramp(100, 80);
  Probe probe(*look, source);
  const pixel_t p = look->sourcePixel(50, 40); // under (25, 20) and (75, 60) alike
  // The grey is the plain mean of the channels, stretched to twice its distance from 0.5: 0.6
  // becomes 0.7 and 0.3 becomes 0.1. It is not clamped here.
  const float g = ((p.r + p.g + p.b) * (1.0f / 3.0f) - 0.5f) * 2.0f + 0.5f;
  expectPixelNear(probe.at(25, 20),
                  blend_difference({g, g, g}, {8 / 256.f, 250 / 256.f, 22 / 256.f}));
  // The lower right panel starts again at the photo's origin: 75 × 2 - 100 = 50 and 60 × 2 - 80 =
  // 40. Only the tint differs from the upper left one.
  expectPixelNear(probe.at(75, 60),
                  blend_difference({g, g, g}, {241 / 256.f, 41 / 256.f, 201 / 256.f}));
  // The frame and the centre cross are mid-grey for this type.
  for (auto [x, y] : {std::pair{5, 5}, std::pair{50, 20}, std::pair{25, 40}, std::pair{95, 75}})
    expectPixelNear(probe.at(x, y), {0.5f, 0.5f, 0.5f});
}

TEST(ArtQuad, BorderColourDependsOnTheTypeAndTwoTypesHaveNone) {
  // An unframed case leaves its border empty, and the loop does not read it. Mid-grey is listed as
  // 127 because 0.5 × 255 = 127.5 is cut.
  struct Case {
    int type;
    bool framed;
    Rgb border;
  };
  const Case cases[] = {{0, false, {}},
                        {1, true, {255, 255, 255}},
                        {2, true, {127, 127, 127}},
                        {3, false, {}},
                        {4, true, {255, 255, 255}},
                        {5, true, {0, 0, 0}},
                        {6, true, {255, 255, 255}},
                        {7, true, {255, 255, 255}},
                        {8, true, {127, 127, 127}},
                        {9, true, {127, 127, 127}}};
  const auto source = harness::ramp(120, 90);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    auto look = makeLook<PP_ArtQuad>(c.type);
    // At Width 6 the outer frame is six pixels deep, and the centre lines reach half of that,
    // three pixels, to each side of 60 and 45. The sample points below sit on these limits.
    look->param_1()->setValue(6);
    const auto out = harness::renderFullSize(*look, source);
    ASSERT_TRUE(out.ok());
    // On the frame (x <= 6), on the centre lines (57 .. 63, 42 .. 48), inside (30, 20).
    if (c.framed) {
      for (auto [x, y] : {std::pair{0, 0}, std::pair{6, 30}, std::pair{57, 20}, std::pair{30, 48},
                          std::pair{119, 89}})
        EXPECT_EQ(out.rgb(x, y), c.border) << "(" << x << ", " << y << ")";
      EXPECT_NE(out.rgb(30, 20), c.border);
    } else {
      // Both points lie at x = 3, where a framed type would give one border colour twice. Without
      // a frame they show photo rows 60 and 30.
      EXPECT_NE(out.rgb(3, 30), out.rgb(3, 60)); // the photo continues under the frame
    }
  }
}

TEST(ArtQuad, TypesBeyondTheTenAreBlack) {
  auto look = makeLook<PP_ArtQuad>(12);
  const auto out = harness::renderFullSize(*look, harness::ramp(40, 30));
  ASSERT_TRUE(out.ok());
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x)
      ASSERT_EQ(out.rgb(x, y), (Rgb{0, 0, 0}));
}

TEST(ArtQuad, RendersTheSameOnOneThreadAndOnMany) {
  // Neither side is even, so the panels cannot split the picture into equal halves, and 151 rows
  // do not divide evenly among four threads.
  const auto source = harness::ramp(201, 151);
  for (int type = 0; type < PP_ArtQuad::kLookCount; ++type) {
    SCOPED_TRACE(type);
    auto look = makeLook<PP_ArtQuad>(type);
    harness::Render one, many;
    {
      // The inner block ends this object's life before the next one is made, so the two thread
      // settings do not overlap.
      looktest::RenderThreads threads(1);
      one = harness::renderFullSize(*look, source);
    }
    {
      looktest::RenderThreads threads(4);
      many = harness::renderFullSize(*look, source);
    }
    ASSERT_TRUE(one.ok() && many.ok());
    EXPECT_TRUE(one.bytes == many.bytes);
  }
}

// ---- helpers of the edge looks --------------------------------------------------------------

TEST(EdgeLookFunctions, FlatMinMaxOfAnEmptyRangeStaysAtItsStart) {
  WorkingImage image;
  ASSERT_TRUE(image.build(harness::ramp(10, 10)));
  float min[3], max[3];
  // One span runs from 4 to 4 and so holds no pixel, which shows that the end is exclusive. The
  // caller can tell an empty range by min 1 lying above max 0.
  get_flat_min_max(image, 4, 4, 4, 9, min, max);
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(min[c], 1.0f);
    EXPECT_EQ(max[c], 0.0f);
  }
  // Reversed corners and coordinates outside are fine: the reads are clamped.
  get_flat_min_max(image, 12, 12, -3, -3, min, max);
  // These are the opposite of the start values 1 and 0, so they can only come from samples that
  // were really read.
  EXPECT_EQ(min[0], 0.0f);
  EXPECT_EQ(max[0], 1.0f);
}

TEST(EdgeLookFunctions, FracHsvAndEnvironmentGrey) {
  EXPECT_FLOAT_EQ(frac(2.75f), 0.75f);
  // The fraction keeps the sign of its input, since the whole part is cut towards zero. Taking the
  // floor instead would give 0.75.
  EXPECT_FLOAT_EQ(frac(-1.25f), -0.25f);
  // The hue picks one of five flat colours without blending between them, so the comparison below
  // allows no tolerance.
  const std::pair<float, pixel_t> ramp[] = {{0.1f, {0, 0, 1}},
                                            {0.2f, {0, 1, 1}},
                                            {0.4f, {0, 1, 0}},
                                            {0.6f, {1, 1, 0}},
                                            {0.9f, {1, 0, 0}}};
  for (const auto& [h, colour] : ramp)
    expectPixelNear(hsv(h), colour, 0.0f);
  // Red counts with a weight of 0.3 and not with a third, and the result goes to the three
  // channels alike.
  expectPixelNear(do_filter_environment({1, 0, 0}), {0.3f, 0.3f, 0.3f}, 1e-7f);
}

} // namespace
