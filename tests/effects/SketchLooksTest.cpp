// The sketch looks: pencil, colour pencil, pen, charcoal, colour charcoal and old sketch.

#include "support/LookProbe.h"
#include "support/LookProperties.h"

#include "effects/PP_SketchA.h"
#include "effects/PP_SketchB.h"
#include "effects/PP_SketchC.h"
#include "effects/PP_SketchD.h"
#include "effects/PP_SketchE.h"
#include "effects/PP_SketchF.h"
#include "effects/SketchStrokes.h"
#include "engine/ResourceNames.h"

#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <string>

namespace {

using namespace looktest;
using harness::Bytes;

// The catalogue tests below pick their rows by these class names. A sketch class left out here
// would escape the parameter, preview, thread and missing-picture checks together.
const std::set<std::string> kSketchClasses = {"PP_SketchA", "PP_SketchB", "PP_SketchC",
                                              "PP_SketchD", "PP_SketchE", "PP_SketchF"};

// The paper level that the contrast leaves where it is; lighter and darker levels move away from
// it.
constexpr float kPaper = 250 / 255.0f;

// A picture with colour, soft gradients and hard edges.
PostProcess::ImagePtr drawing(int width, int height) {
  // Blue jumps between 20 and 230 at the block borders, which gives the edge looks something to
  // draw, while red and green run smoothly from 0 to 255. The maximum with 1 keeps a picture one
  // pixel wide or high from dividing by zero.
  return harness::picture(width, height, [=](int x, int y) {
    const bool square = (x / 37 + y / 29) % 3 == 0;
    const auto r = uint8_t(x * 255 / std::max(1, width - 1));
    const auto g = uint8_t(y * 255 / std::max(1, height - 1));
    const auto b = uint8_t(square ? 20 : 230);
    return Bytes{255, r, g, b};
  });
}

// The pencil hatching's stretched paper level T2 of `paper` at pixel (x, y) of a
// width × height image, at the default contrast 2.
float pencilPaper(const tex_t* paper, int x, int y, int width, int height) {
  // The coordinates run from 0 to 2.5 over the picture whatever its size, so pixel 24 of 48 reads
  // the paper at 1.25. Only the low byte is used, as the pencil papers count as grey.
  const uint32_t t = tex_get_pixel_bilinear_rgba(paper, float(x) * 2.5f / float(width),
                                                 float(y) * 2.5f / float(height));
  // A byte of 250 stays at 0.98, 200 drops to 0.59, and 125 reaches 0. A byte of 255 would pass 1
  // and is clamped.
  return std::clamp((float(t & 0xff) / 255.0f - kPaper) * 2.0f + kPaper, 0.0f, 1.0f);
}

// Asserts that every colour byte of `render` is within one of `expected(x, y)` × 255.
void expectRender(const harness::Render& render,
                  const std::function<pixel_t(int x, int y)>& expected) {
  // A fatal assertion in a helper leaves only the helper. The calling test carries on with its
  // next statement.
  ASSERT_TRUE(render.ok());
  for (int y = 0; y < render.height; ++y)
    for (int x = 0; x < render.width; ++x) {
      // The expectation may lie outside 0 to 1; it is clamped before the comparison, as a stored
      // byte could not hold it. The tolerance of one byte covers cutting against rounding and
      // small float differences.
      const pixel_t e = expected(x, y);
      const auto out = render.rgb(x, y);
      const float want[3] = {e.r, e.g, e.b};
      for (int c = 0; c < 3; ++c)
        ASSERT_NEAR(out[c], std::clamp(want[c], 0.0f, 1.0f) * 255.0f, 1.0f)
            << "(" << x << ", " << y << ") channel " << c;
    }
}

// ---- the catalogue's entries ----------------------------------------------------------------

TEST(SketchLooks, CatalogueBuildsEachClassOnceWithItsParameters) {
  struct Expected {
    const char* name;
    const char* p1;
    double min1, max1, def1;
    const char* p2;
    double min2, max2, def2;
  };
  // The limits are compared exactly. 0.3f widened to double is slightly more than the double 0.3,
  // so a plain literal would not match.
  const double b = double(0.3f);
  const Expected expected[] = {
      {"Pencil Sketch", "Edges", 1, 20, 5, "Contrast", 1, 3, 2},
      {"Color Pencil Sketch", "Edges", 1, 10, 1, "Contrast", 1, 5, 2},
      {"Pen Sketch", "Contrast", 1, 8, 4.5, "Brightness", -b, b, 0},
      {"Charcoal Sketch", "Contrast", 1, 8, 4.5, "Brightness", -b, b, 0},
      {"Color Charcoal Sketch", "Contrast", 1, 8, 4.5, "Brightness", -b, b, 0},
      {"Old Sketch", "Edges", 1, 20, 5, "Contrast", 1, 3, 2},
  };
  const auto rows = rowsOf(kSketchClasses);
  // The loop indexes the expected table by row, so any other row count has to stop the test here.
  ASSERT_EQ(rows.size(), 6u);
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(describe(rows[i]));
    const Expected& e = expected[i];
    // The six entries follow each other from index 64 to 69, in the order of the table above.
    EXPECT_EQ(rows[i].index, 64 + int(i));
    PostProcess& look = *harness::entry(size_t(rows[i].index));
    EXPECT_EQ(look.get_index(), rows[i].index);
    EXPECT_EQ(look.get_name(), e.name);
    EXPECT_EQ(look.get_categorie(), "Sketch");
    EXPECT_TRUE(look.isOrderIndependent());
    PostProcessParameter* p1 = look.param_1();
    PostProcessParameter* p2 = look.param_2();
    // A look may answer with a null parameter, so both are checked before they are read.
    ASSERT_TRUE(p1 && p2);
    EXPECT_EQ(p1->name(), e.p1);
    EXPECT_EQ(p2->name(), e.p2);
    EXPECT_EQ((std::array<double, 3>{p1->min_value(), p1->max_value(), p1->default_value()}),
              (std::array<double, 3>{e.min1, e.max1, e.def1}));
    EXPECT_EQ((std::array<double, 3>{p2->min_value(), p2->max_value(), p2->default_value()}),
              (std::array<double, 3>{e.min2, e.max2, e.def2}));
  }
  // The colour pencil reads its contrast mirrored: 4 at the default 2.
  EXPECT_FLOAT_EQ(harness::entry("Color Pencil Sketch")->param_2()->get_inverted_value(), 4.0f);
}

// ---- shared recipe
// -------------------------------------------------------------------------------

TEST(SketchRecipe, EdgeRadiusGrowsWithTheImageWidthAndIsAtLeastOne) {
  struct Case {
    int width;
    double edges;
    int radius;
  };
  // The radius is the width over 1600 times Edges. 320 gives 0.2 × 5 = 1 and 3200 gives 2 × 20 =
  // 40, while 200 gives 0.625 and 100 gives 0.0625, both raised to 1.
  const Case cases[] = {{1600, 5, 5}, {320, 5, 1}, {200, 5, 1}, {3200, 20, 40}, {100, 1, 1}};
  for (const Case& c : cases)
    EXPECT_EQ(sketch::edgeRadius(double(float(c.width) / 1600.0f) * c.edges), c.radius)
        << c.width << " " << c.edges;
}

TEST(SketchRecipe, ToneBandLimitsAreStrict) {
  // The textures stay empty because only their addresses are compared; the band choice needs no
  // pixels.
  const tex_t dark{}, middle{}, light{};
  struct Case {
    int grey;
    const tex_t* band;
  };
  const Case cases[] = {{0, &dark}, {59, &dark}, {60, &middle}, {149, &middle}, {150, &light}};
  for (const Case& c : cases) {
    // The brightness as the looks compute it from three equal bytes.
    const float v = float(c.grey) * (1.0f / 255.0f);
    // The grey sits right at a limit, where the last float bit can decide the band. The sum and
    // the division therefore run just as in the looks, and 60 and 150 have to fall into the upper
    // band of each pair.
    EXPECT_EQ(sketch::toneBand((v + v + v) / 3.0f, &dark, &middle, &light), c.band) << c.grey;
  }
}

// ---- pencil and old sketch
// -----------------------------------------------------------------------

TEST(PencilSketch, WhiteIsTheLightPaperAndBlackHalfTheDarkOne) {
  const int w = 48, h = 36;
  const auto light = sketch::loadTexture(ResourceNames::kPencilVertical);
  const auto dark = sketch::loadTexture(ResourceNames::kPencilCross);
  // A paper one texel wide would make the expectation flat across the picture, and the test would
  // no longer show where the look samples it.
  ASSERT_GT(light->width, 1);
  PostProcess& pencil = *harness::entry("Pencil Sketch");
  // The tone factor is (m + 1) / 2. White has m = 1 and keeps the paper's level unchanged.
  expectRender(harness::renderFullSize(pencil, harness::patch(w, h, 255, 255, 255)),
               [&](int x, int y) {
                 const float q = pencilPaper(light.get(), x, y, w, h);
                 return pixel_t{q, q, q};
               });
  expectRender(harness::renderFullSize(pencil, harness::patch(w, h, 0, 0, 0)), [&](int x, int y) {
    // Black has m = 0, so the factor is 0.5. A flat black area therefore still shows its hatching
    // and does not turn solid.
    const float q = pencilPaper(dark.get(), x, y, w, h) * 0.5f;
    return pixel_t{q, q, q};
  });
}

TEST(PencilSketch, UniformGreysPickTheirBandsPaper) {
  const int w = 40, h = 30;
  const sketch::TexturePtr papers[] = {sketch::loadTexture(ResourceNames::kPencilCross),
                                       sketch::loadTexture(ResourceNames::kPencilOblique),
                                       sketch::loadTexture(ResourceNames::kPencilVertical)};
  PostProcess& pencil = *harness::entry("Pencil Sketch");
  // Each pair holds a grey and the index of its paper, taken on both sides of the two limits. Grey
  // 59 has m = 0.231, so its paper is scaled by 0.616.
  const std::array<int, 2> greysAndBands[] = {{59, 0}, {60, 1}, {149, 1}, {150, 2}};
  for (auto [grey, band] : greysAndBands) {
    SCOPED_TRACE(grey);
    // Flat: no pixel is darker than its neighbours, so the edge term is 1.
    const float m = float(grey) / 255.0f;
    expectRender(harness::renderFullSize(pencil, harness::patch(w, h, grey, grey, grey)),
                 [&](int x, int y) {
                   const float q = pencilPaper(papers[band].get(), x, y, w, h) * (m + 1.0f) * 0.5f;
                   return pixel_t{q, q, q};
                 });
  }
}

TEST(PencilSketch, IsolatedDarkPixelsDrawBlack) {
  // A black dot on white: darker than all eight neighbours, so the edge term is 0.
  const auto source = harness::picture(64, 48, [](int x, int y) {
    // At a width of 64, Edges 5 gives 0.2, so the radius is 1 and the dot is compared with the
    // pixels right beside it.
    const uint8_t v = (x == 20 && y == 20) ? 0 : 255;
    return Bytes{255, v, v, v};
  });
  const auto out = harness::renderFullSize(*harness::entry("Pencil Sketch"), source);
  ASSERT_TRUE(out.ok());
  // The edge term multiplies the whole result, so zero here is exact. Without it the dot would
  // show half of its dark paper, as a flat black area does.
  EXPECT_EQ(out.rgb(20, 20), (std::array<uint8_t, 3>{0, 0, 0}));
  // This point lies far outside the dot's reach and shows the light paper alone, so the darkening
  // has to stay local.
  const auto nearby = out.rgb(40, 30);
  EXPECT_GT(nearby[0], 128);
  EXPECT_EQ(nearby[0], nearby[1]);
}

TEST(OldSketch, OldPaperRunsAcrossWithItsAxesExchanged) {
  const int w = 64, h = 32; // landscape: the paper's width lies along the image's height
  const auto light = sketch::loadTexture(ResourceNames::kPencilVertical);
  const auto oldPaper = sketch::loadTexture(ResourceNames::kOldPaper);
  ASSERT_GT(oldPaper->width, 1);
  expectRender(
      harness::renderFullSize(*harness::entry("Old Sketch"), harness::patch(w, h, 255, 255, 255)),
      [&](int x, int y) {
        const float q = pencilPaper(light.get(), x, y, w, h);
        // Unlike the hatching, the old paper covers the picture just once. Pixel (32, 8) of 64 ×
        // 32 reads it at (0.25, 0.5), first the share of the height and then that of the width.
        // Its colour then scales the grey hatching.
        const pixel_t p = sketch::unpack(
            tex_get_pixel_bilinear_rgba(oldPaper.get(), float(y) / float(h), float(x) / float(w)));
        return pixel_t{p.r * q, p.g * q, p.b * q};
      });
}

// ---- colour pencil -----------------------------------------------------------------------------

TEST(ColorPencilSketch, BlackKeepsItsColourUnscaledUnderThePaper) {
  const int w = 40, h = 30;
  const auto dark = sketch::loadTexture(ResourceNames::kColourPencilCross);
  const float tint = 200 / 255.0f;
  // j = 0: the colour is the black source, so only the paper's white shows: 1 − T2.
  expectRender(harness::renderFullSize(*harness::entry("Color Pencil Sketch"),
                                       harness::patch(w, h, 0, 0, 0)),
               [&](int x, int y) {
                 // The colour papers are also read with their axes exchanged, y first, but repeat
                 // 2.5 times like the pencil hatching.
                 const pixel_t t = sketch::unpack(tex_get_pixel_bilinear_rgba(
                     dark.get(), float(y) * 2.5f / float(h), float(x) * 2.5f / float(w)));
                 auto t2 = [&](float c) {
                   // The paper is inverted here: the lighter its byte, the smaller T2. A byte of
                   // 200 gives 0.78, one of 186 or less gives 1, and 255 gives 0, which leaves
                   // pure white on black.
                   return std::clamp(tint + (tint - c) * 4.0f, 0.0f, 1.0f);
                 };
                 return pixel_t{1.0f - t2(t.r), 1.0f - t2(t.g), 1.0f - t2(t.b)};
               });
}

TEST(ColorPencilSketch, ToneCurveScalesTheColourByItsBrightnessRatio) {
  // With all papers dark (missing pictures sample as black), T2 is 1 and the result is the
  // tone-curved colour. Without a tone curve the colour stays as it is.
  const auto source = harness::patch(20, 10, 40, 90, 140);
  PostProcess& look = *harness::entry("Color Pencil Sketch");
  // The object covers the rest of the test, so the render below finds neither papers nor tone
  // curve. A black paper gives 0.78 × 5 = 3.9, clamped to 1, and no white is mixed in.
  MissingResources missing;
  expectRender(harness::renderFullSize(look, source), [](int, int) {
    return pixel_t{40 / 255.0f, 90 / 255.0f, 140 / 255.0f};
  });
}

TEST(ColorPencilSketch, ToneCurveScalesMidTonesUnderTheirBandsPaper) {
  const int w = 40, h = 30;
  const int r = 60, g = 90, b = 120; // brightness 90: the middle band
  const auto paper = sketch::loadTexture(ResourceNames::kColourPencilOblique);
  const auto curve = ImageEditable::setup_overlay_e(ResourceNames::stem(ResourceNames::kToneCurve));
  // The curve is read below at four times j, with j up to 255, so it needs at least 256 pixels.
  ASSERT_GE(curve->pixelWidth() * curve->pixelHeight(), 256u);
  const float k = 1.0f / 255.0f;
  // The sum follows the look's own order of float operations. The index below is cut to a whole
  // number, and a result a hair under 90 would read entry 89 instead.
  const float m = (float(r) * k + float(g) * k + float(b) * k) / 3.0f;
  const int j = int(m * 255.0f);
  // The curve's output over its input becomes one factor for the three channels, which keeps their
  // proportions. If entry 90 held 108, the factor would be 1.2 and green would go from 90 to 108.
  // At j = 0 this division has no meaning, which is why black stays unscaled.
  const float f = float(curve->data()[size_t(j) * 4]) / float(j);
  const float tint = 200 / 255.0f;
  expectRender(
      harness::renderFullSize(*harness::entry("Color Pencil Sketch"),
                              harness::patch(w, h, r, g, b)),
      [&](int x, int y) {
        const pixel_t t = sketch::unpack(tex_get_pixel_bilinear_rgba(
            paper.get(), float(y) * 2.5f / float(h), float(x) * 2.5f / float(w)));
        auto channel = [&](float c, float paperByte) {
          const float t2 = std::clamp(tint + (tint - paperByte) * 4.0f, 0.0f, 1.0f);
          const float z = std::clamp(c * k * f, 0.0f, 1.0f);
          // T2 mixes the colour with white: 1 leaves the colour and 0 leaves white. A colour of
          // 0.5 under T2 = 0.6 gives 0.3 + 0.4 = 0.7.
          return z * t2 + (1.0f - t2);
        };
        return pixel_t{channel(float(r), t.r), channel(float(g), t.g), channel(float(b), t.b)};
      });
}

// ---- pen and charcoal
// ------------------------------------------------------------------------------

TEST(PenSketch, BrightnessShiftsTheInkedResult) {
  auto pen = makeLook<PP_SketchC>();
  PixelProbe probe(*pen, drawing(80, 60));
  std::vector<pixel_t> before;
  for (int x = 0; x < 80; x += 5)
    before.push_back(probe.at(x, 30));
  // The same probe is read again after this change, so the new brightness has to reach pixels that
  // were already read once.
  pen->param_2()->setValue(0.1);
  for (int x = 0, i = 0; x < 80; x += 5, ++i) {
    const pixel_t after = probe.at(x, 30);
    const pixel_t b = before[size_t(i)];
    EXPECT_NEAR(after.r, std::min(1.0f, b.r + 0.1f), 1e-5f) << x;
    // The shift is upwards, so only the upper limit can cut it and no lower clamp is needed in the
    // expectation.
    EXPECT_NEAR(after.b, std::min(1.0f, b.b + 0.1f), 1e-5f) << x;
    // Blue-black ink: blue never falls below red.
    EXPECT_GE(b.b, b.r) << x;
  }
}

// Pen Sketch's wide rows read only the blends of the band that a whole group of pixels
// shares: stripes of each band's grey, wider than a group, meet groups of one band and groups
// that straddle two.
TEST(PenSketch, RowsOfOneToneBandAndOfMixedBandsRenderAsThePixelPath) {
  // Each tone band appears twice: 30 and 45 are dark, 100 and 140 middle, 200 and 230 light.
  // Neighbouring stripes differ in band except where the list wraps.
  const uint8_t greys[] = {30, 100, 200, 45, 230, 140};
  // The wider picture's edge radius is 5, and its rows are taken in several pieces.
  for (const int width : {203, 1700}) {
    SCOPED_TRACE(width);
    const auto stripes = harness::picture(width, 40, [&](int x, int y) {
      const uint8_t v = greys[size_t((x / 37 + y / 13) % 6)];
      // Green and blue vary a little from pixel to pixel so that a mixed-up column or row shows.
      // The mean moves by less than 4, and the nearest limit is 10 away, so each stripe keeps its
      // band.
      return Bytes{255, v, uint8_t(v + (x & 3)), uint8_t(v ^ (y & 7))};
    });
    auto look = makeLook<PP_SketchC>();
    // The switch is static and so holds for other looks too. It is back on before the first
    // assertion, and an early exit cannot leave it off.
    PostProcess::setParallelBandsEnabled(false);
    const harness::Render pixelByPixel = harness::render(*look, stripes, harness::Mode::FullSize);
    PostProcess::setParallelBandsEnabled(true);
    const harness::Render rowByRow = harness::render(*look, stripes, harness::Mode::FullSize);
    ASSERT_TRUE(pixelByPixel.ok() && rowByRow.ok());
    EXPECT_TRUE(pixelByPixel.bytes == rowByRow.bytes);
  }
  looktest::cleanWorkingImages();
}

TEST(SketchRows, RenderAsThePixelPathAtEveryParameter) {
  // At a width of 160, Edges is scaled by 0.1, so 20 gives a radius of 2 while values up to 10
  // give 1. The cases below reach both.
  const auto photo = harness::grainyPhoto(160, 120);
  struct Case {
    // A function and not a finished look, so each case starts from a fresh one and inherits no
    // parameter values.
    std::function<std::unique_ptr<PostProcess>()> make;
    double p1, p2;
  } cases[] = {{[] { return makeLook<PP_SketchC>(); }, 4.5, 0.0},
               {[] { return makeLook<PP_SketchC>(); }, 1.0, -0.3},
               {[] { return makeLook<PP_SketchC>(); }, 8.0, 0.3},
               {[] { return makeLook<PP_SketchC>(); }, 2.7, 0.137},
               {[] { return makeLook<PP_SketchB>(); }, 1.0, 2.0},
               {[] { return makeLook<PP_SketchB>(); }, 10.0, 1.0},
               {[] { return makeLook<PP_SketchB>(); }, 3.3, 5.0},
               {[] { return makeLook<PP_SketchA>(); }, 1.0, 3.0},
               {[] { return makeLook<PP_SketchA>(); }, 17.0, 1.4},
               {[] { return makeLook<PP_SketchF>(); }, 2.0, 1.0},
               {[] { return makeLook<PP_SketchF>(); }, 20.0, 2.6},
               {[] { return makeLook<PP_SketchD>(); }, 4.5, 0.0},
               {[] { return makeLook<PP_SketchD>(); }, 8.0, -0.3},
               {[] { return makeLook<PP_SketchE>(); }, 4.5, 0.0},
               {[] { return makeLook<PP_SketchE>(); }, 1.0, 0.3},
               {[] { return makeLook<PP_SketchE>(); }, 8.0, -0.21}};
  // Color Charcoal Sketch soft-lights these rows through its table.
  PP_SketchE::setLitTableMinimumPixels(0);
  for (const Case& c : cases) {
    auto look = c.make();
    SCOPED_TRACE(look->get_name() + " " + std::to_string(c.p1) + " " + std::to_string(c.p2));
    look->param_1()->setValue(c.p1);
    look->param_2()->setValue(c.p2);
    PostProcess::setParallelBandsEnabled(false);
    const harness::Render pixelByPixel = harness::render(*look, photo, harness::Mode::FullSize);
    PostProcess::setParallelBandsEnabled(true);
    const harness::Render rowByRow = harness::render(*look, photo, harness::Mode::FullSize);
    ASSERT_TRUE(pixelByPixel.ok() && rowByRow.ok());
    EXPECT_TRUE(pixelByPixel.bytes == rowByRow.bytes);
  }
  // The minimum is static and outlives the looks of this test. It goes to 4,194,304 pixels, far
  // above the 19,200 of this photo, which is why the table needed a minimum of 0 here.
  PP_SketchE::setLitTableMinimumPixels(int64_t(4) << 20);
  looktest::cleanWorkingImages();
}

TEST(CharcoalSketch, BrightnessIsPosterizedToEightLevels) {
  struct Case {
    float level; // m × 255
    int posterized;
  };
  // Levels are cut down to a multiple of 32: 200 becomes 192, and 255 ends at 224, the top step.
  // The values around a limit lie half a step off it, so float rounding cannot push them across.
  const Case cases[] = {{0.0f, 0},   {31.5f, 0},    {32.5f, 32},   {63.5f, 32},
                        {64.5f, 64}, {200.0f, 192}, {224.5f, 224}, {255.0f, 224}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    const double contrast = 4.5;
    // The contrast acts at a quarter of its value around 0.5, here 1.125. Level 192 gives 0.253 ×
    // 1.125 + 0.5 = 0.785, and level 0 gives -0.06 and is clamped to 0.
    const float expected = std::clamp(
        float((double(float(c.posterized) / 255.0f - 0.5f)) * contrast * 0.25 + 0.5), 0.0f, 1.0f);
    EXPECT_FLOAT_EQ(PP_SketchD::posterizedLevel(c.level / 255.0f, contrast), expected);
  }
}

TEST(CharcoalSketch, WithoutTheGrainPictureTheToneIsThePosterizedGreyPlusBrightness) {
  MissingResources missing; // the grain samples as black
  auto charcoal = makeLook<PP_SketchD>();
  charcoal->param_2()->setValue(0.1);
  PixelProbe probe(*charcoal, harness::patch(16, 12, 100, 100, 100));
  // Grey 100 falls to level 96, which gives 0.361. With the brightness of 0.1 added the tone is
  // 0.461.
  const float g = PP_SketchD::posterizedLevel(100 / 255.0f, 4.5);
  const float tone = float(double(g) + 0.1);
  expectPixelNear(probe.at(3, 4), {tone, tone, tone});
  // The colour charcoal soft-lights that tone by the photo; grey photo, grey result.
  auto colour = makeLook<PP_SketchE>();
  PixelProbe colourProbe(*colour, harness::patch(16, 12, 255, 0, 128));
  const pixel_t out = colourProbe.at(5, 5);
  // The mean of the three bytes is 127.7, which is again level 96, so k is 0.361. This look keeps
  // its default brightness of 0, and nothing is added.
  const float k = PP_SketchD::posterizedLevel(float(255 + 0 + 128) / 3.0f / 255.0f, 4.5);
  // z = 1: out = √a; z = 0: out = a².
  EXPECT_NEAR(out.r, std::sqrt(k), 1e-5f);
  // Red 255 and green 0 take the two ends of the soft light: the same tone of 0.361 becomes 0.601
  // in red and 0.130 in green.
  EXPECT_NEAR(out.g, k * k, 1e-5f);
}

// ---- every entry -------------------------------------------------------------------------------

TEST(SketchLooks, PreviewsEqualTheFullRenderSampledAtTheirStep) {
  harness::PreviewQuality quality(0); // 640 × 480: a 961 × 960 picture previews at step 2
  const auto source = drawing(961, 960);
  for (const CatalogueRow& row : rowsOf(kSketchClasses)) {
    SCOPED_TRACE(describe(row));
    PostProcess& look = *harness::entry(size_t(row.index));
    const auto [preview, small, full] = renderPreviewsThenFullSize(look, source);
    ASSERT_TRUE(full.ok() && preview.ok() && small.ok());
    // The comparisons below sample the full render at step 2, so they mean something only if the
    // preview really used that step.
    ASSERT_EQ(look.workingImage().preview.stepX, 2);
    // Equal bytes require the preview to find edges and tones in the full-size source. Working on
    // a picture shrunk first would change the neighbours of each pixel.
    EXPECT_TRUE(preview.bytes == harness::subsample(full, 2).bytes);
    EXPECT_TRUE(small.bytes == harness::subsample(full, 2).bytes);
  }
}

TEST(SketchLooks, RenderTheSameOnOneThreadAndOnMany) {
  // 203 rows do not divide evenly among several threads, so the bands cannot all be the same
  // height.
  const auto source = drawing(301, 203);
  for (const CatalogueRow& row : rowsOf(kSketchClasses)) {
    SCOPED_TRACE(describe(row));
    PostProcess& look = *harness::entry(size_t(row.index));
    const auto [one, many] = renderOnOneThreadAndOnMany(look, source);
    ASSERT_TRUE(one.ok() && many.ok());
    EXPECT_TRUE(one.bytes == many.bytes);
  }
}

TEST(SketchLooks, PencilSketchIsGreyAndMissingPicturesStillRender) {
  const auto source = drawing(90, 70);
  const auto pencil = harness::renderFullSize(*harness::entry("Pencil Sketch"), source);
  ASSERT_TRUE(pencil.ok());
  for (int y = 0; y < pencil.height; y += 7)
    for (int x = 0; x < pencil.width; x += 5) {
      const auto p = pencil.rgb(x, y);
      // The hatching is a single grey level, so the colours of the source may not show through,
      // even at the blue block borders.
      ASSERT_TRUE(p[0] == p[1] && p[1] == p[2]) << x << "," << y;
    }
  // Declared only now, so the render above still used the real papers.
  MissingResources missing;
  for (const CatalogueRow& row : rowsOf(kSketchClasses)) {
    SCOPED_TRACE(describe(row));
    // Only success is asked for here: a look without its pictures has to finish its render,
    // whatever it then shows.
    EXPECT_TRUE(harness::renderFullSize(*harness::entry(size_t(row.index)), source).ok());
  }
}

} // namespace
