// The colour-modify, Gaussian blur, edge, comic, pencil, mosaic and 3D looks, class by
// class: their worked examples and the cases where their arithmetic could go wrong.

#include "support/LookProbe.h"

#include "effects/PP_3DEffect.h"
#include "effects/PP_ColorModify.h"
#include "effects/PP_Edges.h"
#include "effects/PP_GaussianBlur.h"
#include "effects/PP_HFX_Avatar.h"
#include "effects/PP_HFX_BWComics.h"
#include "effects/PP_HFX_ColorComics.h"
#include "effects/PP_HFX_Twilight.h"
#include "effects/PP_Mosaic1.h"
#include "effects/PP_PencilPaint.h"
#include "effects/PP_PencilPaint2.h"
#include "kernels/Neighbourhood.h"
#include "kernels/RandomStreams.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace {

using looktest::expectPixelNear;
using looktest::makeLook;
using Probe = looktest::CheckedPixelProbe;
using harness::Bytes;

// One 8-bit level on the 0 to 1 scale of the pixel functions, so that expectations can be written
// in bytes: 128 * kByte is 0.50196, not 0.5.
constexpr float kByte = 1.0f / 255.0f;

// ---- colour-modify looks --------------------------------------------------------------------

TEST(ColorModify, ColorReprintLiftsMidGreyToThreeQuartersAndKeepsBlack) {
  auto look = makeLook<PP_ColorModify>(0);
  // No byte is exactly 0.5: 127 is 0.498 and 128 is 0.502. Both neighbours of the middle are
  // asked, and the tolerance of 0.02 covers their distance from it.
  for (int v : {127, 128}) {
    SCOPED_TRACE(v);
    Probe probe(*look, harness::patch(2, 2, uint8_t(v), uint8_t(v), uint8_t(v)));
    expectPixelNear(probe.at(0, 0), {0.75f, 0.75f, 0.75f}, 0.02f);
  }
  Probe black(*look, harness::patch(2, 2, 0, 0, 0));
  expectPixelNear(black.at(0, 0), {0, 0, 0}, 0.0f);
}

TEST(ColorModify, ColorReprintAmountMixesBackTowardsTheSource) {
  auto look = makeLook<PP_ColorModify>(0);
  Probe probe(*look, harness::patch(2, 2, 128, 64, 200));
  const pixel_t source = {128 * kByte, 64 * kByte, 200 * kByte};
  // Read before the amount changes: the expectation below treats the default amount as the full
  // effect, the far end of the mix.
  const pixel_t full = probe.at(0, 0);
  look->param_1()->setValue(0.7);
  // Preparation runs again after each parameter change, so that nothing it derived from the old
  // amount is left in use.
  probe.reprepare();
  expectPixelNear(probe.at(0, 0),
                  {source.r + (full.r - source.r) * 0.7f, source.g + (full.g - source.g) * 0.7f,
                   source.b + (full.b - source.b) * 0.7f});
}

TEST(ColorModify, MagazineContrastBrightensGreysByTheSaturationWeights) {
  auto look = makeLook<PP_ColorModify>(2);
  // 128 is 0.502 rather than 0.5, and the same steps carry it to about 0.643. The tolerance of
  // 0.005 leaves room for that difference of 0.0043.
  Probe probe(*look, harness::patch(2, 2, 128, 128, 128));
  // 0.5 stretched by 1.7 stays 0.5, times 1.24 is 0.62; the weights sum to 1.03.
  expectPixelNear(probe.at(0, 0), {0.6386f, 0.6386f, 0.6386f}, 0.005f);
}

TEST(ColorModify, HippieSaturationScalesTheDistanceFromGrey) {
  auto look = makeLook<PP_ColorModify>(4);
  Probe probe(*look, harness::patch(2, 2, 200, 90, 40));
  // The contrast step alone, without a clamp: 200 comes out at 1.239 and 40 at -0.105. Both lie
  // outside 0 to 1, so the comparison needs the pixel function's raw values, not the bytes of a
  // render.
  auto contrast = [](float v) { return float(((v - 0.5f) * 1.7f + 0.5f) * 1.26); };
  const pixel_t stretched = {contrast(200 * kByte), contrast(90 * kByte), contrast(40 * kByte)};
  // A scale of 1 gives grey + (c - grey) = c, which checks the contrast by itself before the
  // saturation is added to it.
  look->param_2()->setValue(1.0);
  probe.reprepare();
  expectPixelNear(probe.at(0, 0), stretched);
  look->param_2()->setValue(3.0);
  probe.reprepare();
  const pixel_t pushed = probe.at(0, 0);
  // The weights add up to 1.03, so a neutral colour v has the grey 1.03v. At scale 3 it ends at 3v
  // - 2 × 1.03v = 0.94v: greys darken a little instead of staying put.
  const float grey = float(0.33 * stretched.r + 0.59 * stretched.g + 0.11 * stretched.b);
  expectPixelNear(pushed,
                  {grey + 3 * (stretched.r - grey), grey + 3 * (stretched.g - grey),
                   grey + 3 * (stretched.b - grey)},
                  1e-5f);
}

TEST(ColorModify, OffsetLooksShiftTheSourceByScaleTimesTheirColour) {
  struct Case {
    int type;
    pixel_t offset;
  };
  // Every offset is negative, and a white source leaves room for twice its size: the largest,
  // -127, takes 255 down to 1, so no expected channel falls below zero.
  const Case cases[] = {{5, {-24 * kByte, -1 * kByte, -0.4f}},
                        {6, {-126 * kByte, -1 * kByte, -1 * kByte}},
                        {7, {-1 * kByte, -106 * kByte, -119 * kByte}},
                        {8, {-12 * kByte, -127 * kByte, -1 * kByte}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    auto look = makeLook<PP_ColorModify>(c.type);
    EXPECT_EQ(look->get_name(), "none");
    ASSERT_NE(look->param_1(), nullptr);
    // The scale is never set in this test, so this default is the factor 2 in the expected colour
    // below.
    EXPECT_EQ(look->param_1()->default_value(), 2.0);
    EXPECT_EQ(look->param_2(), nullptr);
    Probe probe(*look, harness::patch(2, 2, 255, 255, 255));
    expectPixelNear(probe.at(0, 0), {1 + 2 * c.offset.r, 1 + 2 * c.offset.g, 1 + 2 * c.offset.b});
  }
  // A type without a look of its own has no first parameter and hands the source through
  // unchanged.
  auto unknown = makeLook<PP_ColorModify>(9);
  EXPECT_EQ(unknown->param_1(), nullptr);
  Probe probe(*unknown, harness::patch(2, 2, 10, 20, 30));
  expectPixelNear(probe.at(1, 1), {10 * kByte, 20 * kByte, 30 * kByte});
}

TEST(ColorModify, AbstractContoursDrawsWhiteEdgesRepeatablyFromASeed) {
  auto look = makeLook<PP_ColorModify>(1);
  const auto source = looktest::verticalStep(40, 30);
  // Both renders start from the same seed. Without the second reseed the streams could have moved
  // on, and equal bytes could not be expected.
  reseedRandomStreamsForTesting(7);
  const auto first = harness::renderFullSize(*look, source);
  reseedRandomStreamsForTesting(7);
  const auto again = harness::renderFullSize(*look, source);
  ASSERT_TRUE(first.ok() && again.ok());
  EXPECT_TRUE(first.bytes == again.bytes);
  // Every row is checked, so a gap in the contour or a stray mark in column 1 fails. Column 1 is
  // 19 columns away from the step.
  for (int y = 0; y < first.height; ++y) {
    EXPECT_EQ(first.rgb(20, y)[0], 255) << "y = " << y; // on the step
    EXPECT_EQ(first.rgb(1, y)[0], 0) << "y = " << y;    // far from it
  }
}

// ---- Gaussian blur ----------------------------------------------------------------------------

TEST(GaussianBlur, DeclaresTwoPassesAndTheCentreForItsShapedTypes) {
  // The last name belongs to a type outside the three looks: it keeps the category, the two passes
  // and the default amount, but has neither a centre nor a second parameter.
  const char* names[] = {"Blur", "Radial Blur", "Tilt-Shift", "none"};
  for (int type = 0; type < 4; ++type) {
    SCOPED_TRACE(type);
    auto look = makeLook<PP_GaussianBlur>(type);
    EXPECT_EQ(look->get_name(), names[type]);
    EXPECT_EQ(look->get_categorie(), "Blur");
    EXPECT_EQ(look->passes(), 2u);
    EXPECT_EQ(look->isCenterSupported(), type == 1 || type == 2);
    EXPECT_EQ(look->param_2() != nullptr, type == 1 || type == 2);
    EXPECT_EQ(look->param_1()->default_value(), 12.0);
  }
}

TEST(GaussianBlur, BaseRadiusFollowsWidthTimesAmountWithinOneToHundred) {
  auto look = makeLook<PP_GaussianBlur>(0);
  // The cases sit on both sides of the limits: 166 × 12 = 1992 still gives 1 while 1000 × 2 = 2000
  // gives 2, and 4040 × 25 would give 101 but is held at 100.
  struct Case {
    int width;
    double amount;
    uint64_t radius;
  };
  // Width × Amount / 1000, truncated: below 2000 gives 1, from 101,000 on 100.
  for (const Case& c : {Case{100, 12, 1}, Case{166, 12, 1}, Case{1000, 2, 2}, Case{1000, 12, 12},
                        Case{4000, 25, 100}, Case{4040, 25, 100}}) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.amount));
    look->param_1()->setValue(c.amount);
    // The radius is worked out while the probe sets the look up, so the amount has to be stored
    // first. One row is enough because the height plays no part.
    Probe probe(*look, harness::patch(c.width, 1, 9, 9, 9));
    EXPECT_EQ(look->currentRadius(), c.radius);
  }
}

TEST(GaussianBlur, RadialBlurKeepsTheDiscAroundTheCentreSharp) {
  auto look = makeLook<PP_GaussianBlur>(1);
  look->param_1()->setValue(25); // base radius 3 on 120 columns
  // Half of half the width: 0.5 × 120 / 2 = 30, the radius of the disc that must stay untouched.
  look->param_2()->setValue(0.5);
  const auto source = harness::checkerboard(120, 80, 3);
  const auto out = harness::renderFullSize(*look, source);
  const auto in = looktest::bytesOf(source);
  ASSERT_TRUE(out.ok());
  int blurred = 0;
  for (int y = 0; y < 80; ++y)
    for (int x = 0; x < 120; ++x) {
      // Distances from 30 to 40 are left open, since the blur is only starting to grow there.
      // Further out a blurred pixel can happen to keep its value, so changes are counted instead
      // of being demanded of each pixel; 1000 is well below the roughly 4600 pixels out there.
      const double distance = std::hypot(60.0 - x, 40.0 - y);
      if (distance < 30.0)
        ASSERT_EQ(out.at(x, y), in.at(x, y)) << "(" << x << ", " << y << ")";
      else if (distance > 40.0 && out.at(x, y) != in.at(x, y))
        ++blurred;
    }
  EXPECT_GT(blurred, 1000);
}

TEST(GaussianBlur, TiltShiftGrowsWithTheSquareOfTheDistanceFromTheBand) {
  auto look = makeLook<PP_GaussianBlur>(2);
  look->param_1()->setValue(25); // base radius 10 on 400 columns
  look->param_2()->setValue(0.25);
  {
    // The braces end this probe before the same look is rendered as a whole below, so the two
    // setups do not overlap.
    Probe probe(*look, harness::patch(400, 80, 9, 9, 9));
    ASSERT_EQ(look->currentRadius(), 10u);
    ASSERT_EQ(look->radiusFromCenter(), 10u); // 0.25 × 80 / 2
    // What is left of half the height outside the band: 40 - 10 = 30 rows, the distance over which
    // t runs from 0 to 1.
    ASSERT_EQ(look->blurWidth(), 30u);
    for (int y = 30; y <= 50; ++y)
      EXPECT_EQ(look->radiusAt(7, y), 0u) << "y = " << y;
    EXPECT_EQ(look->radiusAt(7, 0), 10u); // t = 1
    // Row 15 is 25 from the middle row 40, so t = (25 - 10) / 30 = 1/2 and the radius 10 × 1/4 =
    // 2.5 is truncated to 2.
    EXPECT_EQ(look->radiusAt(7, 15), 2u); // t = 1/2: a quarter of the base
    EXPECT_EQ(look->radiusAt(7, 20), 1u); // t = 1/3: 1.1
    EXPECT_EQ(look->radiusAt(7, 79), 9u); // t = 29/30
  }
  const auto source = harness::checkerboard(400, 80, 2);
  const auto out = harness::renderFullSize(*look, source);
  const auto in = looktest::bytesOf(source);
  ASSERT_TRUE(out.ok());
  for (int y = 0; y < 80; ++y) {
    bool rowKept = true;
    for (int x = 0; x < 400; ++x)
      rowKept = rowKept && out.at(x, y) == in.at(x, y);
    // The sharp band has to end at once. Row 29 is at t = 1/30, where 10 × t² is only 0.01, yet it
    // must differ from the source.
    EXPECT_EQ(rowKept, y >= 30 && y <= 50) << "y = " << y;
  }
}

TEST(GaussianBlur, WholeHalfSizeSharpGivesTheStrongestBlurOutsideWithoutWrapping) {
  // Radius 1 leaves no distance to grow over; a stored value above 1 must not wrap the
  // sizes around either.
  for (double share : {1.0, 1.5}) {
    SCOPED_TRACE(share);
    auto look = makeLook<PP_GaussianBlur>(1);
    look->param_2()->setValue(share);
    {
      Probe probe(*look, harness::patch(60, 40, 9, 9, 9));
      // Both shares give 30, half of the 60 columns. Without that cap a share of 1.5 would make
      // the disc 45 wide, and 30 - 45 in unsigned numbers would be a huge blur width.
      EXPECT_EQ(look->radiusFromCenter(), 30u);
      EXPECT_EQ(look->blurWidth(), 0u);
      EXPECT_EQ(look->radiusAt(30, 20), 0u);
      // The corner lies outside the disc while the width to grow over is 0, so t would be a
      // division by zero; the strongest radius takes its place.
      EXPECT_EQ(look->radiusAt(0, 0), PP_GaussianBlur::kMaxRadius); // 36 from the centre
    }
    const auto out = harness::renderFullSize(*look, harness::ramp(60, 40));
    EXPECT_TRUE(out.ok());
  }
}

TEST(GaussianBlur, CentreOffTheMiddleBlursFarPixelsBeyondTheBaseRadius) {
  auto look = makeLook<PP_GaussianBlur>(1);
  look->param_1()->setValue(25);
  look->param_2()->setValue(0.1);
  // From a corner, distances go far beyond half the width and t passes 1: 478 / 180 = 2.66, and 10
  // × 2.66^1.1 = 29.3. The base radius is therefore no upper limit for the radius of a pixel.
  look->setEffectCenter({0.0, 0.0});
  Probe probe(*look, harness::patch(400, 300, 9, 9, 9));
  // 498 from the corner: t = (498 - 20) / 180, the radius 10 × t^1.1 = 29.
  EXPECT_EQ(look->radiusAt(399, 299), 29u);
  // 14 from the corner, inside the sharp disc of 0.1 × 400 / 2 = 20.
  EXPECT_EQ(look->radiusAt(10, 10), 0u);
}

// ---- edge looks -------------------------------------------------------------------------------

TEST(Edges, FlatPicturesGiveTheBackgroundOfEachOperator) {
  // Three different channel values, so that swapped channels or a mix to grey would show.
  const pixel_t p = {100 * kByte, 150 * kByte, 200 * kByte};
  struct Case {
    int type;
    pixel_t expected;
  };
  const Case cases[] = {
      {0, {1, 1, 1}},                            // nothing darker than the mean: white
      {1, {0, 0, 0}},                            // nothing brighter: black
      {2, {0.5f * p.r, 0.5f * p.g, 0.5f * p.b}}, // Background × pixel
      {3, {0, 0, 0}},                            // no spread in the window
      {4, {0.5f, 0.5f, 0.5f}},                   // the grey Background
      {5, {0.5f, 0.5f, 0.5f}},                   // Background as a constant
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    auto look = makeLook<PP_Edges>(c.type);
    Probe probe(*look, harness::patch(12, 12, 100, 150, 200));
    // The windows of the corner and of the last column reach past the picture. A flat picture must
    // not show an edge there either, so all three places expect the same colour.
    for (auto [x, y] : {std::pair{0, 0}, std::pair{6, 6}, std::pair{11, 5}})
      expectPixelNear(probe.at(x, y), c.expected, 1e-5f);
  }
}

TEST(Edges, NamesParametersAndUnknownTypes) {
  auto artContours = makeLook<PP_Edges>(3);
  EXPECT_EQ(artContours->get_name(), "Art Contours");
  EXPECT_EQ(artContours->param_1()->name(), "Brightness");
  EXPECT_EQ(artContours->param_2(), nullptr);
  // The first number past the six operators: no name, no parameters, and the source comes back as
  // it was.
  auto unknown = makeLook<PP_Edges>(6);
  EXPECT_EQ(unknown->get_name(), "none");
  EXPECT_EQ(unknown->get_categorie(), "none");
  EXPECT_EQ(unknown->param_1(), nullptr);
  Probe probe(*unknown, harness::patch(4, 4, 10, 20, 30));
  expectPixelNear(probe.at(2, 2), {10 * kByte, 20 * kByte, 30 * kByte});
}

TEST(Edges, BumpmappingShadesOneSideOfAStepAndLightsTheOther) {
  auto look = makeLook<PP_Edges>(4); // distance 2, Background 0.5
  // At distance 2, column 9 has its samples at 7 (black) and 11 (white): 0.5 + 0 - 1 = -0.5.
  Probe probe(*look, looktest::verticalStep(20, 10));
  // Left of the step the right sample is white: darker than the background.
  EXPECT_NEAR(probe.at(9, 5).r, 0.5f - 1.0f, 1e-5f);
  // Columns 1 and 5 are both black, so they cancel and the background alone is left.
  EXPECT_NEAR(probe.at(3, 5).r, 0.5f, 1e-5f);
  // A white-to-black step the other way lights up.
  auto reversed = harness::picture(20, 10, [](int x, int) {
    const uint8_t v = x < 10 ? 255 : 0;
    return Bytes{255, v, v, v};
  });
  Probe other(*look, reversed);
  // Now column 7 is white and column 11 black: 0.5 + 1 - 0 = 1.5. A clamped result would hide how
  // far above white this goes.
  EXPECT_NEAR(other.at(9, 5).r, 1.5f, 1e-5f);
}

TEST(Edges, DarkEngravingAtAStepIsTheSobelSumPlusTheLitPixel) {
  auto look = makeLook<PP_Edges>(2); // distance 2, Background 0.5
  // The Sobel weights 1, 2, 1 add up to 4, so a black column against a white one gives -4. This
  // holds at x = 9 (columns 7 and 11) and at x = 11 (columns 9 and 13); the two results differ
  // only by the lit pixel itself.
  Probe probe(*look, looktest::verticalStep(20, 10));
  // At x = 9 the right column (11) is white: Sl - Sr = -4, the rows cancel.
  EXPECT_NEAR(probe.at(9, 5).g, -4.0f, 1e-5f);
  // At x = 11 the same difference, plus half the white pixel.
  EXPECT_NEAR(probe.at(11, 5).g, -4.0f + 0.5f, 1e-5f);
}

// The engraving rows work four pixels at a time from padded channel rows; an odd width
// leaves a tail, and both backgrounds (lit pixel, constant) take their own loop.
TEST(Edges, EngravingRowsGiveThePixelPathBytes) {
  // 37 columns are nine groups of four and a single pixel left over.
  const auto photo = harness::grainyPhoto(37, 23);
  for (int type : {2, 5}) {
    SCOPED_TRACE(type);
    auto look = makeLook<PP_Edges>(type);
    look->param_1()->setValue(3);
    // The switch is static, shared by all looks. It goes back on before anything is asserted, so a
    // failure here cannot leave it off for later tests.
    PostProcess::setParallelBandsEnabled(false);
    const harness::Render pixelByPixel = harness::renderFullSize(*look, photo);
    PostProcess::setParallelBandsEnabled(true);
    const harness::Render rowByRow = harness::renderFullSize(*look, photo);
    ASSERT_TRUE(pixelByPixel.ok() && rowByRow.ok());
    EXPECT_TRUE(pixelByPixel.bytes == rowByRow.bytes);
  }
  looktest::cleanWorkingImages();
}

// ---- comic, film and pencil looks ------------------------------------------------------------

TEST(ComicLooks, AlienSkinTurnsRedCyanAndGreyGetsTheGlow) {
  auto look = makeLook<PP_HFX_Avatar>();
  const auto red = harness::renderFullSize(*look, harness::patch(8, 8, 255, 0, 0));
  ASSERT_TRUE(red.ok());
  EXPECT_EQ(red.rgb(4, 4), (std::array<uint8_t, 3>{0, 255, 255}));
  Probe probe(*look, harness::patch(8, 8, 128, 128, 128));
  // 0.502 stretched by 1.35, plus a tenth of the raised neighbourhood mean.
  const float g = 128 * kByte;
  // In a flat patch the neighbourhood mean is the pixel itself, so one g serves both terms: 0.5026
  // + 0.0503 = 0.5529.
  const float expected = ((g - 0.5f) * 1.35f + 0.5f) + ((g - 0.5f) * 1.5f + 0.5f) * 0.1f;
  expectPixelNear(probe.at(4, 4), {expected, expected, expected}, 1e-5f);
}

TEST(ComicLooks, TwilightTintsGreysBlue) {
  auto look = makeLook<PP_HFX_Twilight>();
  Probe probe(*look, harness::patch(8, 8, 128, 128, 128));
  const pixel_t p = probe.at(4, 4);
  // The source channels are equal, so any order among them is the work of the tint: from 0.502,
  // red falls to about 0.355 and blue rises to about 0.636.
  EXPECT_LT(p.r, p.g);
  EXPECT_LT(p.g, p.b);
  EXPECT_NEAR(p.r, 0.355f, 0.005f);
  EXPECT_NEAR(p.b, 0.636f, 0.005f);
}

TEST(ComicLooks, ColorComicsPosterizesTheEdgeFactorIntoItsSteps) {
  auto look = makeLook<PP_HFX_ColorComics>();
  look->param_1()->setValue(3);
  look->param_2()->setValue(1.0); // out = saturation-halved source × edge factor
  // Flat on the left (no edges), busy on the right (edges of every strength).
  const auto source = harness::picture(40, 40, [](int x, int y) {
    if (x < 12) return Bytes{255, 200, 100, 128};
    const auto v = uint8_t((x * x + y * 29) % 256);
    return Bytes{255, v, uint8_t(v / 2), 128};
  });
  Probe probe(*look, source);
  std::set<int> thirds;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) {
      const pixel_t s = do_saturation(look->sourcePixel(x, y), 0.5f);
      const pixel_t out = probe.at(x, y);
      // Blue is 128 in both halves of the picture, which keeps the divisor above zero after the
      // saturation is halved; dividing by it leaves the edge factor alone.
      const float factor = out.b / s.b;
      const int third = int(std::lround(factor * 3));
      ASSERT_NEAR(factor, third / 3.0f, 1e-4f) << "(" << x << ", " << y << ")";
      thirds.insert(third);
    }
  // All four steps have to occur. Without this check a factor stuck at 0 or 1 would pass the loop
  // above.
  EXPECT_EQ(thirds, (std::set<int>{0, 1, 2, 3}));
}

TEST(ComicLooks, PosterizeOfZeroCountsAsOneStep) {
  auto look = makeLook<PP_HFX_ColorComics>();
  look->param_1()->setValue(0);
  Probe probe(*look, looktest::verticalStep(10, 10));
  // The row crosses flat black, the step and flat white, so a division by zero steps would show up
  // as an infinity or a NaN at one of these edge strengths.
  for (int x = 0; x < 10; ++x) {
    const pixel_t p = probe.at(x, 5);
    EXPECT_TRUE(std::isfinite(p.r) && std::isfinite(p.g) && std::isfinite(p.b));
  }
}

TEST(ComicLooks, BWComicsDarkensAlongEdgesAndReadsContrastEveryPixel) {
  auto look = makeLook<PP_HFX_BWComics>();
  Probe probe(*look, harness::checkerboard(20, 20, 5, 200, 255));
  // (2, 2) is the middle of a five-pixel square, (5, 2) the first column of the next one.
  const float flat = probe.at(2, 2).r;
  EXPECT_LT(probe.at(5, 2).r, flat); // on a square's edge
  look->param_1()->setValue(1.5);    // no new preparation needed
  EXPECT_NE(probe.at(2, 2).r, flat);
}

TEST(PencilLooks, PencilPaintTintsAFlatPictureTowardsPaper) {
  auto look = makeLook<PP_PencilPaint>(); // Amount 0.6: 40 % washed towards white
  const auto out = harness::renderFullSize(*look, harness::patch(10, 10, 255, 255, 255));
  ASSERT_TRUE(out.ok());
  // Washing white towards white changes nothing, so these bytes show the paper tint by itself.
  EXPECT_EQ(out.rgb(5, 5), (std::array<uint8_t, 3>{241, 231, 208}));
}

TEST(PencilLooks, PencilLinesDarkenEdgesOnly) {
  for (int which = 0; which < 2; ++which) {
    SCOPED_TRACE(which);
    std::unique_ptr<PostProcess> look;
    if (which == 0)
      look = makeLook<PP_PencilPaint>();
    else
      look = makeLook<PP_PencilPaint2>();
    const auto out = harness::renderFullSize(*look, harness::checkerboard(24, 24, 12, 220, 255));
    ASSERT_TRUE(out.ok());
    // A margin of ten levels asks for a visible line, not for a rounding difference.
    EXPECT_LT(out.rgb(12, 6)[0], out.rgb(6, 6)[0] - 10); // the edge between two squares
  }
  auto look = makeLook<PP_PencilPaint2>();
  // The second pencil look keeps no colour from a flat source: with no edges to draw, a blue patch
  // becomes plain white.
  const auto flat = harness::renderFullSize(*look, harness::patch(8, 8, 30, 90, 200));
  EXPECT_EQ(flat.rgb(4, 4), (std::array<uint8_t, 3>{255, 255, 255}));
}

// ---- mosaic and 3D ------------------------------------------------------------------------------

TEST(Mosaic, PixelateFillsBlocksOfFiveWithTheirTopLeftColour) {
  auto look = makeLook<PP_Mosaic1>(2); // Pixelization 200 on 1000 columns
  const auto source = harness::ramp(1000, 800);
  const auto out = harness::renderFullSize(*look, source);
  const auto in = looktest::bytesOf(source);
  ASSERT_TRUE(out.ok());
  // The strides 3 and 7 share no factor with the block size 5, so the samples fall on every
  // position inside a block while most pixels are skipped.
  for (int y = 0; y < 800; y += 3)
    for (int x = 0; x < 1000; x += 7)
      ASSERT_EQ(out.at(x, y), in.at(x - x % 5, y - y % 5)) << "(" << x << ", " << y << ")";
  // Neighbouring blocks must differ here, or a picture of one colour would satisfy the loop.
  EXPECT_NE(out.at(5, 0), out.at(4, 0));
}

TEST(Mosaic, MosaicDarkensWholeBlocksByTheEdgeToTheirNeighbours) {
  auto look = makeLook<PP_Mosaic1>(0);
  look->param_1()->setValue(10); // blocks of 10 on 100 columns
  // The squares are as large as the blocks, so each block has one source colour and differs from
  // the blocks beside, above and below it.
  const auto source = harness::checkerboard(100, 60, 10, 60, 200);
  const auto out = harness::renderFullSize(*look, source);
  ASSERT_TRUE(out.ok());
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 100; ++x)
      ASSERT_EQ(out.at(x, y), out.at(x - x % 10, y - y % 10)) << "(" << x << ", " << y << ")";
  // The first block has no neighbour to differ from; the next ones are darkened.
  const auto in = looktest::bytesOf(source);
  EXPECT_EQ(out.at(0, 0), in.at(0, 0));
  // (15, 15) is in the second block of the second row, whose neighbours to the left and above have
  // the other colour.
  EXPECT_LT(out.rgb(15, 15)[0], in.rgb(15, 15)[0]);
}

TEST(Mosaic, OnePixelBlocksAtTheBorderGetNoEdgeDarkening) {
  auto look = makeLook<PP_Mosaic1>(0); // 60 columns / 182 blocks: blocks of 1
  const auto source = harness::checkerboard(60, 40, 5, 60, 200);
  Probe probe(*look, source);
  // 60 / 182 is less than one, and the size is held at 1. Each border pixel is then a whole block
  // that lacks a neighbour on at least one side.
  ASSERT_EQ(look->blockSize(), 1);
  for (int x = 0; x < 60; ++x) {
    expectPixelNear(probe.at(x, 0), look->sourcePixel(x, 0));
    expectPixelNear(probe.at(x, 39), look->sourcePixel(x, 39));
  }
  // (10, 10) begins a square, with the other colour to its left and above. The darkening must
  // still work here, or the loop would pass with no edges at all.
  EXPECT_LT(probe.at(10, 10).r, look->sourcePixel(10, 10).r);
}

TEST(Mosaic, PixelizationBelowOneMakesOneBlockInsteadOfDividingByZero) {
  auto look = makeLook<PP_Mosaic1>(2);
  // Zero counts as one block across: 30 columns wide, it also covers the 20 rows, so the whole
  // picture takes the colour of its first pixel.
  look->param_1()->setValue(0);
  const auto source = harness::ramp(30, 20);
  const auto out = harness::renderFullSize(*look, source);
  ASSERT_TRUE(out.ok());
  const auto corner = looktest::bytesOf(source).at(0, 0);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 30; ++x)
      ASSERT_EQ(out.at(x, y), corner);
}

TEST(Mosaic, OtherTypesUsePixelizationAsTheBlockSize) {
  auto look = makeLook<PP_Mosaic1>(7);
  EXPECT_EQ(look->get_name(), "Mosaic 1");
  EXPECT_EQ(look->get_categorie(), "Art");
  EXPECT_EQ(look->param_1()->default_value(), 10.0);
  Probe probe(*look, harness::ramp(30, 20));
  // Read as a number of blocks, 10 would give 30 / 10 = 3 here; these types take it as the size
  // itself.
  EXPECT_EQ(look->blockSize(), 10);
}

TEST(ThreeD, RedComesFromTenPixelsToTheRightAndTheLastColumnAtTheEdge) {
  auto look = makeLook<PP_3DEffect>();
  EXPECT_EQ(look->get_name(), "3D Effect");
  const auto source = harness::ramp(40, 6);
  const auto out = harness::renderFullSize(*look, source);
  const auto in = looktest::bytesOf(source);
  ASSERT_TRUE(out.ok());
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 40; ++x) {
      const auto here = in.rgb(x, y);
      // Column 29 is the last with a real source ten to its right. From column 30 on the source is
      // held at 39, so all of these share the red of the last column and keep their own green and
      // blue.
      const int from = std::min(x + 10, 39);
      EXPECT_EQ(out.rgb(x, y), (std::array<uint8_t, 3>{in.rgb(from, y)[0], here[1], here[2]}))
          << "(" << x << ", " << y << ")";
    }
}

} // namespace
