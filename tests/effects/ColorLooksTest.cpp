// The colour-map looks as the catalogue builds them: lenses, colour temperatures, hue,
// sepia, colour strokes and the film looks.

#include "effects/IntegerHsv.h"
#include "effects/PP_CS.h"
#include "effects/PP_ColorTemperature.h"
#include "effects/PP_Eff1.h"
#include "effects/PP_HFX_Predator.h"
#include "effects/PP_HFX_SinCity.h"
#include "effects/PP_HFX_Sparta.h"
#include "effects/PP_Hue.h"
#include "effects/PP_LensFilter.h"
#include "effects/PP_LensFilter_Hard.h"
#include "effects/PP_Sepia.h"
#include "engine/PixelStore.h"
#include "support/LookProbe.h"
#include "support/LookProperties.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using harness::Bytes;
using looktest::expectPixelNear;
using looktest::makeLook;
using looktest::useWorkingImage;

// Selects the catalogue rows that the loops below run over. Adding a class here also changes the
// row count asserted in the first catalogue test.
const std::set<std::string> kColorLookClasses = {
    "PP_LensFilter", "PP_LensFilter_Hard", "PP_ColorTemperature", "PP_Hue",       "PP_Sepia",
    "PP_CS",         "PP_HFX_Predator",    "PP_HFX_SinCity",      "PP_HFX_Sparta"};

// Looks that leave a grey pixel grey.
const std::set<std::string> kAchromaticClasses = {"PP_Hue", "PP_CS", "PP_HFX_SinCity"};

std::vector<CatalogueRow> colorLookRows() {
  return looktest::rowsOf(kColorLookClasses);
}

std::string describe(const CatalogueRow& row) {
  return std::to_string(row.index) + " " + row.className + " \"" + row.displayName + "\"";
}

// A picture with every hue at every brightness: hue runs left to right, brightness top
// to bottom, with a band of pure greys along the bottom.
PostProcess::ImagePtr colourfulPicture(int width, int height) {
  return harness::picture(width, height, [=](int x, int y) {
    const float value = 1.0f - float(y) / float(height);
    if (y > height * 9 / 10) {
      // The grey band runs from 0 at the left edge to 255 at the right one; the max keeps a
      // picture one pixel wide from dividing by zero.
      const auto v = uint8_t(x * 255 / std::max(1, width - 1));
      return Bytes{255, v, v, v};
    }
    const float hue = 6.0f * float(x) / float(width);
    auto channel = [&](float offset) {
      // A triangle wave over the six hue sectors, clamped to a plateau. At hue 0 red gives |0 - 3|
      // - 1 = 2, clamped to 1, while green and blue give |4 - 3| - 1 = 0 and |2 - 3| - 1 = 0: pure
      // red. At hue 2, a third of the way across, green alone is 1.
      const float d = std::fabs(std::fmod(hue + offset, 6.0f) - 3.0f) - 1.0f;
      return uint8_t(std::clamp(d, 0.0f, 1.0f) * value * 255.0f);
    };
    return Bytes{255, channel(0.0f), channel(4.0f), channel(2.0f)};
  });
}

// Returns the look's raw float colour for one pixel of the working image, so values below 0 or
// above 1 stay visible. It prepares the look each time, which lets a test change a parameter and
// call it again; useWorkingImage has to come first.
pixel_t lookAt(PostProcess& look, int x = 0, int y = 0) {
  look.prepare_for_process();
  return look.process_pixel_x(x, y, 0);
}

// ---- the catalogue's entries ----------------------------------------------------------------

TEST(ColorLooks, CatalogueBuildsEveryEntryWithItsNameCategoryAndParameters) {
  const auto rows = colorLookRows();
  ASSERT_EQ(rows.size(), 43u); // 20 lenses, 6 temperatures, 7 hues, sepia, 6 strokes, 3 films
  for (const CatalogueRow& row : rows) {
    SCOPED_TRACE(describe(row));
    PostProcess* look = harness::entry(size_t(row.index));
    ASSERT_NE(look, nullptr);
    looktest::expectEntryMatchesRow(*look, row);
    EXPECT_TRUE(look->isOrderIndependent());
    // A look may lack a first control, but the else branch accepts that from Predator alone. The
    // repeated param_1 call must return the same object, so a value set through one pointer is
    // seen through the next.
    if (PostProcessParameter* p = look->param_1()) {
      EXPECT_LE(p->min_value(), p->default_value());
      EXPECT_LE(p->default_value(), p->max_value());
      EXPECT_EQ(look->param_1(), p); // created once
    } else {
      EXPECT_EQ(row.className, "PP_HFX_Predator");
    }
  }
  // Pins a colour stroke to its catalogue index, so reordering the entries around it fails here.
  EXPECT_NE(dynamic_cast<PP_CS*>(harness::entry(size_t(170))), nullptr);
  EXPECT_EQ(harness::entry(size_t(170))->type(), 5); // cyan before magenta
}

TEST(ColorLooks, PreviewsEqualTheFullRenderSampledAtTheirStep) {
  harness::PreviewQuality quality(0); // 640 × 480: a 961 × 960 picture previews at step 2
  const auto source = colourfulPicture(961, 960);
  for (const CatalogueRow& row : colorLookRows()) {
    SCOPED_TRACE(describe(row));
    PostProcess& look = *harness::entry(size_t(row.index));
    const auto [preview, small, full] = looktest::renderPreviewsThenFullSize(look, source);
    ASSERT_TRUE(full.ok() && preview.ok() && small.ok());
    // The comparison below samples the full render at a fixed 2, so the step is asserted first:
    // another step would otherwise show up as a puzzling difference in bytes.
    ASSERT_EQ(look.workingImage().preview.stepX, 2);
    ASSERT_EQ(look.workingImage().smallPreview.stepX, 2);
    EXPECT_TRUE(preview.bytes == harness::subsample(full, 2).bytes);
    EXPECT_TRUE(small.bytes == harness::subsample(full, 2).bytes);
  }
}

TEST(ColorLooks, RenderTheSameOnOneThreadAndOnMany) {
  // 203 rows do not divide evenly into 2, 4 or 8 parts, so an equal split among threads leaves a
  // remainder to handle.
  const auto source = colourfulPicture(301, 203);
  for (const CatalogueRow& row : colorLookRows()) {
    SCOPED_TRACE(describe(row));
    PostProcess& look = *harness::entry(size_t(row.index));
    const auto [one, many] = looktest::renderOnOneThreadAndOnMany(look, source);
    ASSERT_TRUE(one.ok() && many.ok());
    EXPECT_TRUE(one.bytes == many.bytes);
  }
}

TEST(ColorLooks, GreyRampGivesMonotonicChannelsAndGreyWhereTheLookIsAchromatic) {
  // With 256 columns the ramp can give each grey its own column, so x stands for the source byte
  // in the messages below.
  const auto ramp = harness::greyRamp(256, 2);
  for (const CatalogueRow& row : colorLookRows()) {
    if (row.className == "PP_HFX_Predator") continue; // a banded palette, tested below
    SCOPED_TRACE(describe(row));
    const auto out = harness::renderFullSize(*harness::entry(size_t(row.index)), ramp);
    ASSERT_TRUE(out.ok());
    const bool achromatic = kAchromaticClasses.count(row.className) > 0;
    // Each column is compared with its left neighbour. Equal values pass, since a contrast stretch
    // may push several dark greys to 0 or bright ones to 255; this is why the two ends are
    // compared as well after the loop.
    for (int x = 1; x < out.width; ++x) {
      const auto before = out.rgb(x - 1, 0), here = out.rgb(x, 0);
      for (int c = 0; c < 3; ++c)
        ASSERT_LE(before[c], here[c]) << "channel " << c << " falls at x = " << x;
      if (achromatic) {
        ASSERT_EQ(here[0], here[1]) << "x = " << x;
        ASSERT_EQ(here[1], here[2]) << "x = " << x;
      }
    }
    // Every look spreads the ramp over a range, none flattens it.
    const auto dark = out.rgb(0, 0), light = out.rgb(255, 0);
    EXPECT_LT(dark[0] + dark[1] + dark[2], light[0] + light[1] + light[2]);
  }
}

// ---- lenses -----------------------------------------------------------------------------------

TEST(LensFilter, WhiteThroughTheRedLensOvershootsUnclamped) {
  useWorkingImage(harness::patch(2, 2, 255, 255, 255));
  auto lens = makeLook<PP_LensFilter>(0);
  // The contrast stretch turns around 0.5: white becomes (1 - 0.5) * 1.35 + 0.5 = 1.175 and is
  // then multiplied by the lens colour, whose red is 1.
  const float k = 1.35f;
  expectPixelNear(lookAt(*lens), {1.175f, 1.175f * 49 / 255, 1.175f * 49 / 255});
  // Outside the picture the source is black: (0.5 - 0.5 k) × lens, below zero.
  const pixel_t outside = lens->process_pixel_x(-1, 0, 0);
  // Gives 0.5 - 0.675 = -0.175 in red, and a smaller negative value in green.
  EXPECT_NEAR(outside.r, 0.5f - 0.5f * k, 1e-6f);
  EXPECT_LT(outside.g, 0.0f);
  // The contrast slider adds to the built-in 1.35.
  lens->param_1()->setValue(0.4);
  // The contrast is now 1.35 + 0.4 = 1.75, and 0.5 * 1.75 + 0.5 = 1.375.
  EXPECT_NEAR(lookAt(*lens).r, 1.375f, 1e-5f);
}

TEST(LensFilter, LensColoursAreTheirBytesDividedBy255) {
  // Indexed by lens type, so it needs an entry for each lens: raising kLensCount past ten without
  // adding one would read beyond the array. The comparison is exact, not within a tolerance.
  const std::array<int, 3> bytes[] = {
      {255, 49, 49},   {107, 255, 49}, {88, 88, 255},  {180, 135, 255}, {255, 49, 251},
      {255, 141, 137}, {255, 100, 49}, {255, 241, 49}, {196, 255, 49},  {49, 254, 255}};
  for (int type = 0; type < PP_LensFilter::kLensCount; ++type) {
    SCOPED_TRACE(type);
    const pixel_t L = PP_LensFilter::lensColor(type);
    EXPECT_EQ(L.r, float(bytes[type][0]) / 255.0f);
    EXPECT_EQ(L.g, float(bytes[type][1]) / 255.0f);
    EXPECT_EQ(L.b, float(bytes[type][2]) / 255.0f);
  }
}

TEST(LensFilter, TypesOutsideTheTableLookThroughTurquoise) {
  const pixel_t turquoise{49 / 255.0f, 254 / 255.0f, 255 / 255.0f};
  // 9 is the turquoise lens itself; the other values fall back to its colour.
  for (int type : {9, 10, -1, 1000}) {
    SCOPED_TRACE(type);
    expectPixelNear(PP_LensFilter::lensColor(type), turquoise);
  }
  // Names fall back differently from colours: type 9 is named after its lens, while types outside
  // the table get a general name even though they tint turquoise.
  EXPECT_EQ(makeLook<PP_LensFilter>(9)->get_name(), "Turquoise Lense");
  EXPECT_EQ(makeLook<PP_LensFilter>(10)->get_name(), "Lenses Light");
  EXPECT_EQ(makeLook<PP_LensFilter_Hard>(9)->get_name(), "Turquoise Lense Mono");
  EXPECT_EQ(makeLook<PP_LensFilter_Hard>(-3)->get_name(), "Lenses Mono");
}

TEST(LensFilter, HardLensTintsOneBrightness) {
  // A coloured pixel: every channel is the same brightness times the lens colour.
  useWorkingImage(harness::patch(1, 1, 200, 40, 90));
  for (int type = 0; type < 10; ++type) {
    SCOPED_TRACE(type);
    auto lens = makeLook<PP_LensFilter_Hard>(type);
    const pixel_t out = lookAt(*lens);
    const pixel_t L = PP_LensFilter::lensColor(type);
    const float k = 1.35f;
    // The stretch is applied to each channel before the mean is taken. Red, green and blue become
    // about 0.884, 0.037 and 0.301, with a mean of 0.407; through lens 0 that gives about (0.407,
    // 0.078, 0.078).
    const float brightness =
        (((40 / 255.0f - 0.5f) * k + 0.5f) + ((200 / 255.0f - 0.5f) * k + 0.5f) +
         ((90 / 255.0f - 0.5f) * k + 0.5f)) /
        3.0f;
    expectPixelNear(out, {brightness * L.r, brightness * L.g, brightness * L.b});
  }
}

// ---- colour temperature -------------------------------------------------------------------------

TEST(ColorTemperature, MultipliersNormaliseTheReciprocalLight) {
  // The smallest factor of each triple is 1, so a shift raises the other two channels and darkens
  // none. Types 0 to 2 leave red alone, types 3 to 5 leave blue alone.
  const pixel_t expected[] = {{1.0f, 1.5069f, 2.791f}, {1.0f, 1.2513f, 1.6543f},
                              {1.0f, 1.1317f, 1.25f},  {1.071f, 1.0929f, 1.0f},
                              {1.444f, 1.3294f, 1.0f}, {1.8413f, 1.5652f, 1.0f}};
  const char* names[] = {"Cold Blue", "Cool Blue", "Cool", "Warm", "Warm Yellow", "Hot Yellow"};
  for (int type = 0; type < 6; ++type) {
    SCOPED_TRACE(type);
    auto look = makeLook<PP_ColorTemperature>(type);
    look->prepare_for_process();
    expectPixelNear(look->rgbMultipliers(), expected[type], 1e-3f);
    EXPECT_EQ(look->get_name(), names[type]);
  }
  // An unknown type still shifts the colour: it takes the multipliers of type 0, though its name
  // reads "none".
  auto unknown = makeLook<PP_ColorTemperature>(6);
  unknown->prepare_for_process();
  expectPixelNear(unknown->rgbMultipliers(), expected[0], 1e-3f);
  EXPECT_EQ(unknown->get_name(), "none");
}

TEST(ColorTemperature, AmountScalesTheShift) {
  useWorkingImage(harness::patch(1, 1, 51, 51, 51)); // 0.2
  auto look = makeLook<PP_ColorTemperature>(0);
  expectPixelNear(lookAt(*look), {0.2f, 0.2f * 1.50693f, 0.2f * 2.79096f}, 1e-4f);
  // The amount scales each multiplier's distance from 1: green goes from 1.50693 to 1 + 0.50693 *
  // 0.5 = 1.253465. Red does not move, as its multiplier is 1.
  look->param_1()->setValue(0.5);
  expectPixelNear(lookAt(*look), {0.2f, 0.2f * 1.253465f, 0.2f * 1.89548f}, 1e-4f);
}

// ---- integer HSV
// ----------------------------------------------------------------------------------

TEST(IntegerHsv, GetHsvOfKnownColours) {
  struct Case {
    int r, g, b, h, s, v;
  };
  // First case by hand: the maximum is 162 and the spread 61, so saturation is 255 * 61 / 162 = 96
  // and hue is 60 * (128 - 101) / 61 = 26.6, rounded to 27. Greys have no hue and report -1 with
  // saturation 0.
  const Case cases[] = {
      {162, 128, 101, 27, 96, 162}, {255, 0, 0, 0, 255, 255},    {0, 255, 0, 120, 255, 255},
      {0, 0, 255, 240, 255, 255},   {90, 90, 90, -1, 0, 90},     {0, 0, 0, -1, 0, 0},
      {255, 0, 255, 300, 255, 255}, {255, 255, 0, 60, 255, 255}, {0, 255, 255, 180, 255, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.r << "," << c.g << "," << c.b);
    // 7 appears in none of the expected results, so an output left unwritten shows up.
    int h = 7, s = 7, v = 7;
    getHsv(c.r, c.g, c.b, &h, &s, &v);
    EXPECT_EQ(h, c.h);
    EXPECT_EQ(s, c.s);
    EXPECT_EQ(v, c.v);
  }
  int h = 7, s = 7;
  // With no place for the value, getHsv must leave the other two outputs untouched as well.
  getHsv(1, 2, 3, &h, &s, nullptr);
  EXPECT_EQ(h, 7);
  EXPECT_EQ(s, 7);
}

TEST(IntegerHsv, HsvToRgbPacksAndRefusesOutOfRangeInput) {
  // Red sits in the lowest byte, then green, then blue; the top byte is expected to stay 0.
  auto unpack = [](uint32_t c) {
    return std::array<int, 4>{int(c & 0xff), int((c >> 8) & 0xff), int((c >> 16) & 0xff),
                              int(c >> 24)};
  };
  // By hand: the lowest channel is 255 - 96 = 159, and green lies 27 / 60 of the way up from it,
  // 159 + 96 * 0.45 = 202.
  EXPECT_EQ(unpack(hsvToRGB(27, 96, 255)), (std::array<int, 4>{255, 202, 159, 0}));
  // Hue -1 is the grey that getHsv reports, and it wins over the saturation of 200. Saturation 0
  // gives the same grey for an ordinary hue.
  EXPECT_EQ(unpack(hsvToRGB(-1, 200, 77)), (std::array<int, 4>{77, 77, 77, 0}));
  EXPECT_EQ(unpack(hsvToRGB(120, 0, 77)), (std::array<int, 4>{77, 77, 77, 0}));
  EXPECT_EQ(unpack(hsvToRGB(240, 255, 255)), (std::array<int, 4>{0, 0, 255, 0}));
  // Hues past a full turn wrap round instead of being refused.
  EXPECT_EQ(hsvToRGB(360 + 240, 255, 255), hsvToRGB(240, 255, 255));
  // Refused input returns 0, the same word as packed black, so a caller cannot tell the two apart
  // from the result. For the hue the limit tested is below -1.
  for (auto [h, s, v] :
       {std::array<int, 3>{-2, 10, 10}, {10, 256, 10}, {10, 10, 256}, {10, -5, 10}, {10, 10, -5}})
    EXPECT_EQ(hsvToRGB(h, s, v), 0u) << h << "," << s << "," << v;
  // Round trip of saturated colours lands within a step of the original.
  for (int hue = 0; hue < 360; hue += 7) {
    // At full saturation one degree of hue moves a channel by 255 / 60 = 4.25 byte steps, so
    // rounding to bytes costs well under a degree. The loop ends at 357, so the tolerance never
    // has to reach across the wrap from 359 to 0.
    const auto rgb = unpack(hsvToRGB(hue, 255, 255));
    int h, s, v;
    getHsv(rgb[0], rgb[1], rgb[2], &h, &s, &v);
    EXPECT_NEAR(h, hue, 1) << hue;
  }
}

// ---- hue, sepia, colour strokes ----------------------------------------------------------------

TEST(Hue, TurquoiseTurnsRedIntoCyanAndOvershootsAboveOne) {
  useWorkingImage(harness::patch(1, 1, 255, 0, 0));
  auto hue = makeLook<PP_Hue>(3);
  expectPixelNear(lookAt(*hue), {0.0f, 1.0f, 1.0f});
  // The amount scales the move from source to turned colour: red goes 1 + 2 * (0 - 1) = -1, green
  // and blue go 0 + 2 * (1 - 0) = 2.
  hue->param_1()->setValue(2.0);
  expectPixelNear(lookAt(*hue), {-1.0f, 2.0f, 2.0f});
  // Red turned back by a twentieth stays reddish, a little towards magenta.
  const pixel_t red = lookAt(*makeLook<PP_Hue>(6));
  EXPECT_NEAR(red.r, 1.0f, 1e-5f);
  EXPECT_NEAR(red.g, 0.0f, 1e-5f);
  // A twentieth of a turn is 18 degrees, which is 0.3 of a 60 degree sector; going back from red,
  // that much blue comes in.
  EXPECT_NEAR(red.b, 0.3f, 1e-3f);
  // An unknown type keeps the colour.
  expectPixelNear(lookAt(*makeLook<PP_Hue>(9)), {1.0f, 0.0f, 0.0f});
}

TEST(Sepia, WhiteBecomesTheSepiaHighlight) {
  registerAllEffects();
  PostProcess& sepia = *harness::entry("Sepia");
  const auto out = harness::renderFullSize(sepia, harness::patch(3, 2, 255, 255, 255));
  ASSERT_TRUE(out.ok());
  // The same triple that hsvToRGB(27, 96, 255) unpacks to in the test above.
  EXPECT_EQ(out.rgb(2, 1), (std::array<uint8_t, 3>{255, 202, 159}));

  useWorkingImage(harness::patch(1, 1, 255, 255, 255));
  auto half = makeLook<PP_Sepia>();
  // Half the amount lands midway between source and sepia: about 0.896 in green and 0.812 in blue.
  // At 0 the source comes back unchanged.
  half->param_1()->setValue(0.5);
  expectPixelNear(lookAt(*half), {1.0f, (1.0f + 202 / 255.0f) / 2, (1.0f + 159 / 255.0f) / 2});
  half->param_1()->setValue(0.0);
  expectPixelNear(lookAt(*half), {1.0f, 1.0f, 1.0f});
}

// A one-shot render lends its picture to the working image and lets Sepia render over it:
// the bytes must be those of the render into a second buffer.
TEST(Sepia, RenderedOverTheLentPictureGivesTheBytesOfASecondBuffer) {
  registerAllEffects();
  PostProcess& sepia = *harness::entry("Sepia");
  const auto photo = harness::grainyPhoto(523, 311);
  const auto reference = harness::renderFullSize(sepia, photo);
  ASSERT_TRUE(reference.ok());

  // Drops the working image left by the reference render, so that the lent picture is the one
  // adopted below.
  sepia.global_clean();
  const graphics::Image& source = *photo->CGImage();
  // A copy is lent because the render writes over it; the photo itself must stay intact.
  graphics::ImageRef lent = graphics::Image::copy(source.width(), source.height(), source.layout(),
                                                  source.bytesPerRow(), source.data());
  // Noted before the move below, after which `lent` no longer refers to the picture. The later
  // checks compare against this address to show that no second buffer came in.
  const uint8_t* pixels = lent->data();
  ASSERT_TRUE(sepia.global_pre_init_adopting(std::move(lent)));
  EXPECT_EQ(sepia.workingImage().data, pixels); // taken over, not copied
  // Tells the look that its source pixels are read just once, which allows the result to be
  // written over them.
  sepia.setWorkingImageReadOnce(true);
  // No source is passed, so the render uses the working image adopted above.
  const auto over = harness::render(sepia, nullptr, harness::Mode::FullSize, true);
  EXPECT_EQ(sepia.workingImage().data, pixels); // rendered in place
  // The result is taken out of the look as an image, and it must still be the lent buffer.
  const graphics::ImageRef result = sepia.takeWorkingImage();
  ASSERT_TRUE(over.ok() && result);
  EXPECT_EQ(result->data(), pixels);
  EXPECT_TRUE(over.bytes == reference.bytes);
}

// The row path takes the luminance in integers: it must be the double sum of the float
// channels, truncated, for every byte triple.
TEST(Sepia, IntegerLuminanceIsTheFloatingPointOneForEveryColour) {
  constexpr float k = 1.0f / 255.0f;
  int mismatches = 0;
  for (int r = 0; r < 256; ++r)
    for (int g = 0; g < 256; ++g)
      for (int b = 0; b < 256; ++b) {
        // The sum is formed in double, narrowed to float and widened again before truncation. Each
        // of these steps can move a value across a whole number, so the order and the types here
        // are part of what is checked.
        const float luminance =
            float((0.3 * (float(r) * k) + 0.59 * (float(g) * k)) + 0.11 * (float(b) * k));
        // Mismatches are counted and reported once; a separate expectation for each of the 16.7
        // million colours could flood the output.
        mismatches += int(double(luminance) * 255.0) !=
                      PP_Sepia::luminanceValue(uint8_t(r), uint8_t(g), uint8_t(b));
      }
  EXPECT_EQ(mismatches, 0);
}

// Amounts where the result also depends on the source channel take the blend tables; the
// bytes stay those of the per-pixel run.
TEST(Sepia, RowPathMatchesThePixelPathAtEveryAmount) {
  registerAllEffects();
  PostProcess& sepia = *harness::entry("Sepia");
  const auto source = harness::ramp(97, 61);
  // The catalogue's look is shared with other tests, which expect its usual amount, so the value
  // is kept here and put back at the end.
  const double amount = sepia.param_1()->value();
  // At 0.0 the source alone remains, at 1.0 the sepia colour alone; the amounts between mix the
  // two, and 1.1 asks for more than full sepia.
  for (double value : {0.0, 0.37, 0.5, 1.0, 1.1}) {
    SCOPED_TRACE(value);
    sepia.param_1()->setValue(value);
    // With parallel bands off the look runs pixel by pixel and gives the reference; switching them
    // on again brings in the row path under test.
    PostProcess::setParallelBandsEnabled(false);
    const auto expected = harness::renderFullSize(sepia, source);
    PostProcess::setParallelBandsEnabled(true);
    const auto actual = harness::renderFullSize(sepia, source);
    ASSERT_TRUE(expected.ok() && actual.ok());
    EXPECT_TRUE(actual.bytes == expected.bytes);
  }
  sepia.param_1()->setValue(amount);
}

TEST(ColorStrokes, KeepTheSelectedColourAndGreyTheRest) {
  // Pixel 0 is pure red and pixel 1 pure blue, so one picture offers both a kept and a greyed
  // colour to each stroke.
  useWorkingImage(harness::picture(2, 1, [](int x, int) {
    return x == 0 ? Bytes{255, 255, 0, 0} : Bytes{255, 0, 0, 255};
  }));
  auto red = makeLook<PP_CS>(0);
  // Pure red: the saturated red (default saturation 2.1), then contrast 1.4 around 0.5.
  const float L = 0.33f;
  // Saturation pushes the channels away from the grey L: red to 0.67 * 2.1 + 0.33 = 1.737, green
  // and blue to -0.33 * 2.1 + 0.33 = -0.363. The contrast then gives about 2.232 and -0.708, which
  // stay unclamped.
  const float sr = (1.0f - L) * 2.1f + L, sg = (0.0f - L) * 2.1f + L;
  const pixel_t onRed = lookAt(*red, 0, 0);
  EXPECT_NEAR(onRed.r, (sr - 0.5f) * 1.4f + 0.5f, 1e-5f);
  EXPECT_NEAR(onRed.g, (sg - 0.5f) * 1.4f + 0.5f, 1e-5f);
  EXPECT_NEAR(onRed.b, onRed.g, 1e-6f);
  // Pure blue is far from red: grey 0.11 stretched below zero, unclamped.
  expectPixelNear(lookAt(*red, 1, 0), {-0.046f, -0.046f, -0.046f});
  // The blue stroke keeps the blue one instead.
  const pixel_t onBlue = lookAt(*makeLook<PP_CS>(2), 1, 0);
  // Saturation and contrast push a kept blue beyond both ends of the range; a greyed pixel would
  // have equal channels instead.
  EXPECT_GT(onBlue.b, 1.0f);
  EXPECT_LT(onBlue.r, 0.0f);
  // An unknown type passes the source through without the contrast stretch.
  expectPixelNear(lookAt(*makeLook<PP_CS>(6), 1, 0), {0.0f, 0.0f, 1.0f});
}

TEST(ColorStrokes, ColourRangeWidensTheKeptFamily) {
  // An orange-red that lies just outside the narrowest red range.
  useWorkingImage(harness::patch(1, 1, 255, 120, 60));
  auto red = makeLook<PP_CS>(0);
  // The gap between the highest and lowest channel is 0 for a grey pixel, so it tells greyed from
  // kept without fixing the exact colour.
  auto spread = [](pixel_t p) { return std::max({p.r, p.g, p.b}) - std::min({p.r, p.g, p.b}); };
  red->param_2()->setValue(0.6);
  EXPECT_FLOAT_EQ(spread(lookAt(*red)), 0.0f);
  red->param_2()->setValue(1.4);
  EXPECT_GT(spread(lookAt(*red)), 0.3f);
}

// ---- film looks
// ---------------------------------------------------------------------------------------

// The row path takes the palette's bytes by byte sum: every colour must store the bytes
// of its sum's entry.
TEST(Predator, PaletteBytesDependOnTheByteSumAlone) {
  // The sum runs from 0 to 765, so 766 palette entries have to stand for all 16.7 million colours.
  constexpr float k = 1.0f / 255.0f;
  int mismatches = 0;
  for (int r = 0; r < 256; ++r)
    for (int g = 0; g < 256; ++g)
      for (int b = 0; b < 256; ++b) {
        const pixel_t c = PP_HFX_Predator::colourOf({float(r) * k, float(g) * k, float(b) * k});
        // Packed like the palette's entries: red in the lowest byte, then green and blue, with the
        // top byte 0.
        const uint32_t bytes = uint32_t(channelByte(c.r)) | uint32_t(channelByte(c.g)) << 8 |
                               uint32_t(channelByte(c.b)) << 16;
        mismatches += bytes != PP_HFX_Predator::resultBytesForSum(r + g + b);
      }
  EXPECT_EQ(mismatches, 0);
}

TEST(Predator, BlackIsDarkBlueAndWhiteIsRed) {
  registerAllEffects();
  PostProcess& predator = *harness::entry("Predator Vision");
  const auto out = harness::renderFullSize(predator, harness::picture(2, 1, [](int x, int) {
                                             const uint8_t v = x ? 255 : 0;
                                             return Bytes{255, v, v, v};
                                           }));
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(out.rgb(0, 0), (std::array<uint8_t, 3>{0, 0, 127}));
  EXPECT_EQ(out.rgb(1, 0), (std::array<uint8_t, 3>{255, 0, 0}));
}

TEST(Predator, GreyRampPassesTheBandsInOrder) {
  registerAllEffects();
  const auto out =
      harness::renderFullSize(*harness::entry("Predator Vision"), harness::greyRamp(256, 1));
  ASSERT_TRUE(out.ok());
  // Sorts a colour by which channels are above zero: blue, cyan, green, red with green, then red
  // alone. Other mixtures, black included, give -1 and fail the test.
  auto band = [](std::array<uint8_t, 3> c) {
    const bool r = c[0] > 0, g = c[1] > 0, b = c[2] > 0;
    if (!r && !g && b) return 0;
    if (!r && g && b) return 1;
    if (!r && g && !b) return 2;
    if (r && g && !b) return 3;
    if (r && !g && !b) return 4;
    return -1;
  };
  std::vector<int> seen;
  for (int x = 0; x < out.width; ++x) {
    const int b = band(out.rgb(x, 0));
    ASSERT_GE(b, 0) << "x = " << x;
    // A band is noted when it differs from the one before, so a ramp that fell back into an
    // earlier band would add an extra entry and fail the comparison.
    if (seen.empty() || seen.back() != b) seen.push_back(b);
  }
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4}));
  // The first edge falls at a mean brightness of about 0.415.
  int firstCyan = 0;
  while (band(out.rgb(firstCyan, 0)) == 0)
    ++firstCyan;
  // 0.415 * 255 is about 105.8, and the tolerance admits columns 104 to 108.
  EXPECT_NEAR(firstCyan / 255.0, 0.415, 0.01);
}

TEST(SinCity, StrongRedsExtrapolateWeakOnesStayGrey) {
  useWorkingImage(harness::picture(2, 1, [](int x, int) {
    // The second pixel's lead is counted over the larger of its other channels: (230 - 190) / 255
    // = 0.157.
    return x == 0 ? Bytes{255, 255, 0, 0} : Bytes{255, 230, 185, 190}; // red leads by 0.157
  }));
  auto look = makeLook<PP_HFX_SinCity>();
  const float Kc = 1.7f;
  auto u = [&](float c) { return float(double((c - 0.5f) * Kc + 0.5f) * 1.4); };
  // Contrast and gain take 0 to (-0.85 + 0.5) * 1.4 = -0.49 and 1 to (0.85 + 0.5) * 1.4 = 1.89, so
  // the grey G is 0.91 / 3, about 0.303.
  const float G = (u(0.0f) + u(1.0f) + u(0.0f)) / 3.0f;
  const float Lq = 0.33f;
  const pixel_t q{(1.0f - Lq) * 2.0f + Lq, (0.0f - Lq) * 2.0f + Lq, (0.0f - Lq) * 2.0f + Lq};
  // A weight above 1 carries the result past the saturated colour q, away from G: red reaches
  // 0.303 + (1.67 - 0.303) * 1.62, about 2.517, while green and blue fall to about -0.723.
  const float w = 1.62f;
  expectPixelNear(lookAt(*look, 0, 0), {G + (q.r - G) * w, G + (q.g - G) * w, G + (q.b - G) * w},
                  1e-4f);
  const pixel_t pale = lookAt(*look, 1, 0);
  EXPECT_FLOAT_EQ(pale.r, pale.g);
  EXPECT_FLOAT_EQ(pale.g, pale.b);
}

TEST(Sparta, GreyTakesTheBronzeOverlay) {
  // The three greys reach different parts of the formula: after the contrast 20 falls below zero,
  // 100 stays under one half, and 200 ends above one.
  for (uint8_t v : {20, 100, 200}) {
    SCOPED_TRACE(int(v));
    useWorkingImage(harness::patch(1, 1, v, v, v));
    auto look = makeLook<PP_HFX_Sparta>();
    const float t = float(double((v / 255.0f - 0.5f) * 1.35f + 0.5f) * 1.2);
    // The weights add up to 1.03, not 1, so even a grey changes slightly: q comes to 1.0195 * t.
    // For v = 100, t is about 0.425 and q about 0.434.
    const float q = (t - 0.33f * t - 0.59f * t - 0.11f * t) * 0.35f + (0.33f + 0.59f + 0.11f) * t;
    const pixel_t out = lookAt(*look);
    const float kr = 134 / 255.0f, kg = 87 / 255.0f;
    auto overlay = [q](float k) { return q < 0.5f ? 2 * q * k : 1 - 2 * (1 - q) * (1 - k); };
    // Blue is the overlay with a factor of 0: nothing below one half, 2q - 1 above it. For v = 100
    // the result is about (0.456, 0.296, 0).
    expectPixelNear(out, {overlay(kr), overlay(kg), q < 0.5f ? 0.0f : 2 * q - 1}, 1e-4f);
  }
}

TEST(Eff1, PassesThePictureThrough) {
  useWorkingImage(harness::patch(1, 1, 10, 20, 30));
  auto look = makeLook<PP_Eff1>();
  expectPixelNear(lookAt(*look), {10 / 255.0f, 20 / 255.0f, 30 / 255.0f});
  EXPECT_EQ(look->get_name(), "Test1");
  EXPECT_EQ(look->get_categorie(), "Test");
}

} // namespace
