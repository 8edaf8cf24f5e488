// The overlay multi-looks (stencil posters, grunge rays, graffiti, lo-fi) and the looks
// that add a blurred copy of the photo (Kenai, Conley, the noirs, Tokyo, Dixon).

#include "support/LookProbe.h"
#include "support/LookProperties.h"

#include "effects/OverlayGridSampler.h"
#include "effects/PP_Effects_Bundle1.h"
#include "effects/PP_Effects_Bundle3.h"
#include "kernels/ColorBlend.h"
#include "kernels/Neighbourhood.h"

#include <array>
#include <cmath>

namespace {

using namespace looktest;
using harness::Bytes;

// The sweeps over the catalogue all filter by this set, so a class added here joins every one of
// them and changes the expected count of 25 rows.
const std::set<std::string> kMultiLookClasses = {"PP_Effects_Bundle1", "PP_Effects_Bundle3"};

constexpr pixel_t bytes(int r, int g, int b) {
  return {r / 255.0f, g / 255.0f, b / 255.0f};
}

pixel_t times(pixel_t a, pixel_t b) {
  return {a.r * b.r, a.g * b.g, a.b * b.b};
}

// A picture with every hue at every brightness and a band of greys along the bottom.
PostProcess::ImagePtr colourfulPicture(int width, int height) {
  return harness::picture(width, height, [=](int x, int y) {
    // The lowest tenth is the grey band, for example rows 811 to 899 at height 900. The greys run
    // from 0 at the left edge to 255 at the right, and the max keeps a picture one pixel wide from
    // dividing by zero.
    if (y > height * 9 / 10) {
      const auto v = uint8_t(x * 255 / std::max(1, width - 1));
      return Bytes{255, v, v, v};
    }
    const float value = 1.0f - float(y) / float(height);
    const float hue = 6.0f * float(x) / float(width);
    // One channel of a hue wheel with six sectors. At hue 0 the offset 0 gives |0 - 3| - 1 = 2,
    // clamped to full red, while offsets 4 and 2 give 0 for green and blue. At hue 2 the green sum
    // wraps to 0 and green is full instead.
    auto channel = [&](float offset) {
      const float d = std::fabs(std::fmod(hue + offset, 6.0f) - 3.0f) - 1.0f;
      return uint8_t(std::clamp(d, 0.0f, 1.0f) * value * 255.0f);
    };
    return Bytes{255, channel(0.0f), channel(4.0f), channel(2.0f)};
  });
}

// The grey of bytes (v, v, v) as the looks compute it.
float greyOf(int v) {
  // The order of rounding matters: the sum of the three channels is scaled in double, stored as a
  // float, and then divided by three in double again. A plain v / 255.0f can differ in the last
  // bit, which a steep contrast would enlarge.
  const float sum = float(double(3 * v) * (1.0 / 255.0));
  return float(double(sum) * (1.0 / 3.0));
}

// ---- the catalogue's entries ----------------------------------------------------------------

TEST(MultiLooks, CatalogueBuildsEveryEntryWithItsNameCategoryAndParameters) {
  const auto rows = rowsOf(kMultiLookClasses);
  ASSERT_EQ(rows.size(), 25u); // 18 overlay multi-looks, 7 with a blurred copy
  for (const CatalogueRow& row : rows) {
    SCOPED_TRACE(describe(row));
    PostProcess* look = harness::entry(size_t(row.index));
    ASSERT_NE(look, nullptr);
    expectEntryMatchesRow(*look, row);
    // Catalogue rows without a type stand for looks that report -1.
    EXPECT_EQ(look->type(), row.type.value_or(-1));
    EXPECT_TRUE(look->isOrderIndependent());
    PostProcessParameter* p1 = look->param_1();
    ASSERT_NE(p1, nullptr);
    EXPECT_EQ(look->param_1(), p1); // created once
    EXPECT_LE(p1->min_value(), p1->default_value());
    EXPECT_LE(p1->default_value(), p1->max_value());
    const int type = look->type();
    const bool bundle1 = row.className == "PP_Effects_Bundle1";
    // Four kinds of entry have a single parameter: types 13, 16 and 18 of the first class and type
    // 6 of the second. A type added without a second parameter has to be listed here.
    const bool hasSecond = bundle1 ? (type != 13 && type != 16 && type != 18) : type != 6;
    EXPECT_EQ(look->param_2() != nullptr, hasSecond);
    if (!bundle1) {
      EXPECT_EQ(p1->name(), "Contrast");
    }
  }
}

TEST(MultiLooks, ParameterTablesOfTelltaleTypes) {
  struct Case {
    PostProcess* look;
    const char* p1;
    double min1, max1, def1;
    const char* p2;
    double min2, max2, def2;
  };
  // The table below holds raw pointers, so these owners must outlive the loop over it.
  auto stencil = makeLook<PP_Effects_Bundle1>(3);
  auto derby = makeLook<PP_Effects_Bundle1>(12);
  auto napa = makeLook<PP_Effects_Bundle1>(14);
  auto ensley = makeLook<PP_Effects_Bundle1>(17);
  auto noirRed = makeLook<PP_Effects_Bundle3>(3);
  auto tokyo = makeLook<PP_Effects_Bundle3>(5);
  const Case cases[] = {
      {stencil.get(), "Contrast", 1, 20, 10, "Brightness", 0, 0.4, 0},
      {derby.get(), "Contrast", 1, 3, 1.25, "Overlay", 0.5, 0.9, 0.755},
      {napa.get(), "Contrast", 1, 3, 1.7, "Color", 0.2, 0.9, 0.4},
      {ensley.get(), "Contrast", 1, 8, 2.4, "Brightness", 0.2, 1.5, 0.5},
      {noirRed.get(), "Contrast", 1.2, 2.7, 2, "Contrast", 0.15, 0.6, 0.5},
      {tokyo.get(), "Contrast", 1, 3, 1.7, "Contrast", 0.6, 2.9, 1.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.look->get_name());
    PostProcessParameter* p1 = c.look->param_1();
    PostProcessParameter* p2 = c.look->param_2();
    ASSERT_TRUE(p1 && p2);
    EXPECT_EQ(p1->name(), c.p1);
    EXPECT_EQ(p2->name(), c.p2);
    // Minimum, maximum and default are compared together and exactly, in the order of the table's
    // columns. Some looks call both parameters "Contrast", so there the ranges alone tell the two
    // apart.
    EXPECT_EQ((std::array<double, 3>{p1->min_value(), p1->max_value(), p1->default_value()}),
              (std::array<double, 3>{c.min1, c.max1, c.def1}));
    EXPECT_EQ((std::array<double, 3>{p2->min_value(), p2->max_value(), p2->default_value()}),
              (std::array<double, 3>{c.min2, c.max2, c.def2}));
  }
  EXPECT_EQ(stencil->get_name(), "Stencil Poster"); // no catalogue entry, but a look
}

TEST(MultiLooks, TypesOutsideTheTablesKeepTheSourceWithoutOverlay) {
  const auto source = harness::patch(6, 4, 30, 120, 210);
  // 19 is the first type past the last one in use, 40 lies far beyond, and -1 lies below the
  // range. All of them must fall back to the same neutral look.
  for (int type : {19, 40, -1}) {
    SCOPED_TRACE(type);
    auto look = makeLook<PP_Effects_Bundle1>(type);
    EXPECT_EQ(look->get_name(), "Test1");
    EXPECT_EQ(look->get_categorie(), "Test");
    EXPECT_EQ(look->param_1(), nullptr);
    EXPECT_EQ(look->param_2(), nullptr);
    // Building the probe prepares the look for the source. The overlay is checked afterwards, so
    // null means that preparation loaded none, not that it had yet to run.
    PixelProbe probe(*look, source);
    EXPECT_EQ(look->overlay(), nullptr);
    expectPixelNear(probe.at(2, 1), bytes(30, 120, 210));
  }
  // The second class ends at type 6, so 7 is its first unknown type. Its fallback has another name
  // and category, and it must not build a blurred copy either.
  for (int type : {7, 12, -2}) {
    SCOPED_TRACE(type);
    auto look = makeLook<PP_Effects_Bundle3>(type);
    EXPECT_EQ(look->get_name(), "tmp");
    EXPECT_EQ(look->get_categorie(), "Groovy Lo-Fi");
    EXPECT_EQ(look->param_1(), nullptr);
    EXPECT_EQ(look->param_2(), nullptr);
    PixelProbe probe(*look, source);
    EXPECT_EQ(look->overlay(), nullptr);
    EXPECT_FALSE(look->blurredCopy());
    expectPixelNear(probe.at(2, 1), bytes(30, 120, 210));
  }
}

// ---- overlay multi-looks ----------------------------------------------------------------------

TEST(OverlayMultiLooks, PostersAndRaysStencilTheGreyBeforeTheTint) {
  // Three greys: below 0.45, near 0.5 and above 0.55 at the default contrast of 10.
  const int greys[] = {100, 128, 160};
  const auto source = harness::picture(3, 1, [&](int x, int) {
    const auto v = uint8_t(greys[x]);
    return Bytes{255, v, v, v};
  });
  // Indexed by type, in the order of types 0 to 7. A change in the order of the looks has to be
  // repeated here.
  const pixel_t tints[] = {bytes(230, 154, 95),  bytes(95, 154, 230),  bytes(154, 230, 95),
                           bytes(215, 215, 215), bytes(191, 152, 109), bytes(91, 152, 209),
                           bytes(91, 205, 109),  bytes(189, 189, 189)};
  for (int type = 0; type < 8; ++type) {
    SCOPED_TRACE(type);
    auto look = makeLook<PP_Effects_Bundle1>(type);
    PixelProbe probe(*look, source);
    ASSERT_NE(look->overlay(), nullptr);
    for (int x = 0; x < 3; ++x) {
      // Stretches the grey about the middle by the contrast of 10. Grey 100 is 0.392 and gives
      // -0.58, clamped to 0; grey 128 gives about 0.52; grey 160 is 0.627 and gives 1.77, clamped
      // to 1.
      const float q = std::clamp((greyOf(greys[x]) - 0.5f) * 10.0f + 0.5f, 0.0f, 1.0f);
      // Makes sure that the chosen greys really reach both ends of the clamp. If they all stayed
      // between, the test could not tell whether the clamp comes before the tint.
      if (x == 0) {
        EXPECT_EQ(q, 0.0f);
      }
      if (x == 2) {
        EXPECT_EQ(q, 1.0f);
      }
      const pixel_t o = look->overlay()->get_pixel_relative_x(x, 0, 3, 1);
      // The tint is laid over the stencilled grey by hard light, and the overlay multiplies the
      // result last. Tinting first would stretch the tint's channels as well and give other
      // colours.
      expectPixelNear(probe.at(x, 0), times(blend_hard_light2({q, q, q}, tints[type]), o));
    }
  }
}

TEST(OverlayMultiLooks, GraffitiBlackIsTheGreyTimesTheWall) {
  auto look = makeLook<PP_Effects_Bundle1>(8);
  // Contrast 1 leaves the stretch about the middle without effect and the second parameter is
  // zeroed, so what remains is the bare grey times the overlay.
  look->param_1()->setValue(1.0);
  look->param_2()->setValue(0.0);
  const auto source = harness::greyRamp(40, 30);
  PixelProbe probe(*look, source);
  ASSERT_NE(look->overlay(), nullptr);
  for (int x : {0, 13, 39}) {
    // The ramp runs from 0 to 255 over 40 columns, so column 13 holds 13 * 255 / 39 = 85 and
    // column 39 holds 255.
    const float g = greyOf(x * 255 / 39);
    const pixel_t o = look->overlay()->get_pixel_relative_x(x, 7, 40, 30);
    expectPixelNear(probe.at(x, 7), {g * o.r, g * o.g, g * o.b});
  }
  // The tinted graffiti screen the tint in before the stretch and clamp only after it: a
  // black pixel stays dark in the other channels but keeps its tint channel.
  auto red = makeLook<PP_Effects_Bundle1>(9);
  PixelProbe redProbe(*red, harness::patch(4, 3, 0, 0, 0));
  const pixel_t o = red->overlay()->get_pixel_relative_x(1, 1, 4, 3);
  // Red has been lifted to 1 by the tint, so the product is the overlay's own red. Green and blue
  // were clamped to 0 and stay 0 whatever the wall holds.
  expectPixelNear(redProbe.at(1, 1), {o.r, 0.0f, 0.0f});
}

TEST(OverlayMultiLooks, TurinOverBlackShowsTheOverlayTransposedForPortraits) {
  // With contrast 1 a black photo screens to the overlay itself.
  auto turin = makeLook<PP_Effects_Bundle1>(13);
  turin->param_1()->setValue(1.0);
  const auto landscape = harness::renderFullSize(*turin, harness::patch(60, 40, 0, 0, 0));
  const auto portrait = harness::renderFullSize(*turin, harness::patch(40, 60, 0, 0, 0));
  ASSERT_TRUE(landscape.ok() && portrait.ok());
  // The portrait's overlay is made landscape and read with x and y exchanged.
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 40; ++x)
      ASSERT_EQ(portrait.rgb(x, y), landscape.rgb(y, x)) << x << "," << y;

  // Loads the overlay a second time, apart from the look, as the reference. It has the size of the
  // landscape picture, so get_pixel_x can be read at the same coordinates without any scaling.
  const auto overlay = ImageEditable::setup_overlay(PP_Effects_Bundle1::overlayName(13), 60, 40);
  ASSERT_EQ(overlay->width(), 60u);
  for (int x : {0, 31, 59}) {
    const pixel_t o = overlay->get_pixel_x(x, 17);
    const auto out = landscape.rgb(x, 17);
    EXPECT_NEAR(out[0], o.r * 255.0f, 1.0f);
    EXPECT_NEAR(out[1], o.g * 255.0f, 1.0f);
    EXPECT_NEAR(out[2], o.b * 255.0f, 1.0f);
  }
  // Every run outside a preview period drops its overlay.
  EXPECT_EQ(turin->overlay(), nullptr);
}

// The row path samples overlays through a grid prepared per run: the same floats as the
// per-pixel reads, landscape or transposed, upright or upside down.
TEST(OverlayMultiLooks, GridSamplerReadsWhatTheRelativeSampleReads) {
  const auto overlay = ImageEditable::setup_overlay(PP_Effects_Bundle1::overlayName(13), 60, 40);
  ASSERT_EQ(overlay->width(), 60u);
  // Neither size is a multiple of the overlay's 60 x 40, so the samples fall between overlay
  // pixels and the interpolation weights are tested too.
  for (const auto& [width, height] : {std::pair{97, 53}, std::pair{53, 97}})
    for (bool upsideDown : {false, true}) {
      SCOPED_TRACE(testing::Message() << width << "x" << height << " flipped " << upsideDown);
      const bool transposed = width < height;
      // Row 0 maps to height, one past the last row, and not to height - 1. The check of Dixon
      // below reads its overlay with the same mapping, so the grid has to agree on that outermost
      // position as well.
      auto rowOf = [&](int y) { return upsideDown ? height - y : y; };
      OverlayGridSampler grid;
      // The grid is prepared once for a picture size and orientation and must be prepared before
      // at() is called. It receives the row mapping, so the lookups below pass plain picture
      // coordinates.
      grid.prepare(overlay.get(), width, height, transposed, rowOf);
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
          const pixel_t expected =
              transposed ? overlay->get_pixel_relative_e_x(rowOf(y), x, height, width)
                         : overlay->get_pixel_relative_e_x(x, rowOf(y), width, height);
          const pixel_t actual = grid.at(x, y);
          // Compares floats with == on purpose. A tiny difference could tip a later rounding and
          // make the row path's bytes differ from those of the pixel path.
          ASSERT_TRUE(actual.r == expected.r && actual.g == expected.g && actual.b == expected.b)
              << x << "," << y;
        }
    }
}

TEST(OverlayMultiLooks, PreviewPeriodKeepsOneOverlayUntilItEnds) {
  harness::PreviewQuality quality(0);
  auto look = makeLook<PP_Effects_Bundle1>(12);
  const auto source = colourfulPicture(1200, 900);
  // Opens the preview period. From here until on_preview_exit the look holds on to its overlay
  // between runs, which it otherwise drops at the end of a run.
  look->on_preview_entered();
  ASSERT_TRUE(harness::renderPreview(*look, source).ok());
  const ImageEditable* small = look->overlay();
  ASSERT_NE(small, nullptr);
  EXPECT_EQ(small->width(),
            uint64_t(look->workingImage().preview.width)); // the "_small" twin at the preview size
  ASSERT_TRUE(harness::renderPreview(*look, source).ok());
  // The same pointer, not just the same width, is expected: the second preview must use the
  // overlay that is already loaded.
  EXPECT_EQ(look->overlay(), small);
  // A full-size render inside the period replaces it with a full-size one, which the
  // following previews keep.
  ASSERT_TRUE(harness::renderFullSize(*look, source).ok());
  ASSERT_NE(look->overlay(), nullptr);
  EXPECT_EQ(look->overlay()->width(), 1200u);
  ASSERT_TRUE(harness::renderPreview(*look, source).ok());
  // The larger overlay also serves the smaller previews, so going back to a preview does not load
  // the small one again.
  EXPECT_EQ(look->overlay()->width(), 1200u);
  look->on_preview_exit();
  EXPECT_EQ(look->overlay(), nullptr);
  ASSERT_TRUE(harness::renderPreview(*look, source).ok());
  EXPECT_EQ(look->overlay(), nullptr); // outside the period again
}

// ---- looks with a blurred copy -----------------------------------------------------------------

TEST(BlurredCopyLooks, BlurRadiusIsTheShortSideOverTheDivisor) {
  // Whole-number division of the short side, 2000: by 20 for types 0, 1, 2 and 6, which gives 100,
  // and by 6 for types 3 and 4, which gives 333. Type 5 has no blur. Swapping width and height
  // must not change the result.
  const int expected[] = {100, 100, 100, 333, 333, 0, 100};
  for (int type = 0; type < 7; ++type) {
    EXPECT_EQ(PP_Effects_Bundle3::blurRadius(type, 3000, 2000), expected[type]) << type;
    EXPECT_EQ(PP_Effects_Bundle3::blurRadius(type, 2000, 3000), expected[type]) << type;
  }
  // Short sides just under the divisor give radius 0: 19 / 20 and 5 / 6 both round down to 0. An
  // unknown type gives 0 as well.
  EXPECT_EQ(PP_Effects_Bundle3::blurRadius(0, 300, 19), 0);
  EXPECT_EQ(PP_Effects_Bundle3::blurRadius(3, 5, 300), 0);
  EXPECT_EQ(PP_Effects_Bundle3::blurRadius(7, 3000, 2000), 0);
}

TEST(BlurredCopyLooks, CopyIsBlurredOnlyAboveTheDivisor) {
  // The short side of 19 was picked to separate the two divisors: 19 / 20 is 0 while 19 / 6 is 3.
  const auto source = harness::ramp(30, 19);
  const auto sourceBytes = harness::readImage(source, {});
  {
    // Short side 19 below 20: radius 0, the copy holds the colour bytes unblurred.
    auto kenai = makeLook<PP_Effects_Bundle3>(0);
    PixelProbe probe(*kenai, source);
    const BlurredPicture& copy = kenai->blurredCopy();
    ASSERT_TRUE(copy);
    ASSERT_EQ(copy.width(), 30);
    ASSERT_EQ(copy.height(), 19);
    ASSERT_EQ(copy.step(), 1);
    for (int i = 0; i < 30 * 19 * 4; ++i)
      if (i % 4) {
        ASSERT_EQ(copy.pixels()[i], sourceBytes.bytes[size_t(i)]) << i;
      }
  }
  {
    // Divisor 6: radius 3, the copy is smoothed.
    auto noir = makeLook<PP_Effects_Bundle3>(3);
    PixelProbe probe(*noir, source);
    const BlurredPicture& copy = noir->blurredCopy();
    ASSERT_TRUE(copy);
    int differing = 0;
    for (int i = 0; i < 30 * 19 * 4; ++i)
      if (i % 4 && copy.pixels()[i] != sourceBytes.bytes[size_t(i)]) ++differing;
    // Asks for more than 570 changed bytes out of 1710 colour bytes, so a few altered border
    // pixels would not pass for a blur.
    EXPECT_GT(differing, 30 * 19);
  }
  auto tokyo = makeLook<PP_Effects_Bundle3>(5);
  PixelProbe probe(*tokyo, source);
  // A radius of 0 has two meanings. Type 0 on a small picture still gets its unblurred copy,
  // whereas type 5 gets no copy at all and works with the overlay alone.
  EXPECT_FALSE(tokyo->blurredCopy());
  EXPECT_NE(tokyo->overlay(), nullptr);
}

TEST(BlurredCopyLooks, NoirsScaleGreenByTheOverlaysBlueAndBlueByItsGreen) {
  // A uniform picture: its blurred copy is the same grey.
  const int v = 100;
  const auto source = harness::patch(40, 30, v, v, v);
  // Indexed by type, like the tints. Entries 0 and 2 are placeholders, because the loop visits
  // types 1, 3 and 4.
  const float ks[] = {0.0f, 0.3f, 0.0f, 0.5f, 0.4f};
  const pixel_t tints[] = {{}, bytes(48, 137, 206), {}, bytes(255, 0, 0), bytes(99, 44, 0)};
  for (int type : {1, 3, 4}) {
    SCOPED_TRACE(type);
    auto noir = makeLook<PP_Effects_Bundle3>(type);
    PixelProbe probe(*noir, source);
    const float p1 = float(noir->param_1()->value()), p2 = float(noir->param_2()->value());
    // Mixes the pixel's grey with the blurred grey by the type's share, in double as the look
    // does. Both are 100 / 255 here, so the mix stays at about 0.392. With type 3 and its default
    // contrast of 2, q becomes (0.392 - 0.5) * 2 + 0.5, about 0.284.
    const double mixed = double(greyOf(v) * ks[type]) + (1.0 - double(ks[type])) * (v / 255.0);
    const float q = (float(mixed) - 0.5f) * p1 + 0.5f;
    // The tint goes on by vivid light, and the second parameter sets how much of the tinted colour
    // replaces the plain grey.
    const pixel_t pm = blend_alpha({q, q, q}, blend_vivid_light({q, q, q}, tints[type]), p2);
    const float twice = type == 4 ? 2.0f : 1.0f;
    for (auto [x, y] : {std::array<int, 2>{0, 0}, {17, 11}, {39, 29}}) {
      const pixel_t o = noir->overlay()->get_pixel_relative_e_x(x, y, 40, 30);
      // Green is multiplied by o.b and blue by o.g. The exchange is intended, and putting the
      // channels in their usual order would change these looks. Type 4 doubles all three channels
      // as well.
      expectPixelNear(probe.at(x, y), {pm.r * o.r * twice, pm.g * o.b * twice, pm.b * o.g * twice});
    }
  }
}

TEST(BlurredCopyLooks, NoirsRenderedAgainAfterAParameterChangeMatchAFreshLook) {
  const auto source = harness::ramp(64, 48);
  for (int type : {1, 3, 4}) {
    SCOPED_TRACE(type);
    auto kept = makeLook<PP_Effects_Bundle3>(type);
    // The first render uses the default parameters and gives the look a chance to store values
    // derived from them. A stored value that is not renewed after the change makes it differ from
    // the fresh look.
    const auto before = harness::render(*kept, source, harness::Mode::FullSize);
    ASSERT_TRUE(before.ok());
    auto fresh = makeLook<PP_Effects_Bundle3>(type);
    for (PP_Effects_Bundle3* look : {kept.get(), fresh.get()}) {
      look->param_1()->setValue(look->param_1()->max_value());
      look->param_2()->setValue(look->param_2()->min_value());
    }
    const auto after = harness::render(*kept, source, harness::Mode::FullSize);
    const auto expected = harness::render(*fresh, source, harness::Mode::FullSize);
    ASSERT_TRUE(after.ok() && expected.ok());
    // Shows that the new parameters do alter the picture. Otherwise stale values would go
    // unnoticed and the comparison with the fresh look would prove nothing.
    EXPECT_FALSE(after.bytes == before.bytes);
    EXPECT_TRUE(after.bytes == expected.bytes);
  }
}

TEST(BlurredCopyLooks, DixonReadsTheOverlayUpsideDown) {
  // A portrait picture: the landscape overlay is read transposed, and its rows mirrored.
  const int width = 30, height = 40;
  auto dixon = makeLook<PP_Effects_Bundle3>(6);
  dixon->param_1()->setValue(0.7);
  PixelProbe probe(*dixon, harness::patch(width, height, 128, 128, 128));
  ASSERT_NE(dixon->overlay(), nullptr);
  // The picture is portrait and the overlay landscape, which is the condition for the transposed
  // read below.
  ASSERT_GT(dixon->overlay()->width(), dixon->overlay()->height());
  const float s = 128 / 255.0f;
  const pixel_t a = blend_alpha({s, s, s}, {s, s, s}, 0.9f);
  // The contrast factor is 1.5 * 0.7 = 1.05 about the middle, so 128 / 255 = 0.50196 becomes about
  // 0.50206. The blend before it mixes a grey with itself and leaves it nearly unchanged.
  const float a2 = (a.r - 0.5f) * (1.5f * 0.7f) + 0.5f;
  int mirroredDiffers = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; x += 3) {
      const ImageEditable& overlay = *dixon->overlay();
      // The picture's row, mirrored, serves as the overlay's x and the picture's column as its y,
      // so the two sizes are passed exchanged too.
      const pixel_t o = overlay.get_pixel_relative_e_x(height - y, x, height, width);
      const pixel_t h = blend_hard_light({a2, a2, a2}, o);
      const pixel_t out = probe.at(x, y);
      // Zero saturation turns the hard light result grey, which is why the three output channels
      // must be exactly equal.
      expectPixelNear(out, do_saturation(h, 0.0f));
      EXPECT_EQ(out.r, out.g);
      EXPECT_EQ(out.g, out.b);
      const pixel_t upright = overlay.get_pixel_relative_e_x(y, x, height, width);
      if (std::fabs(upright.g - o.g) > 2.0f / 255.0f) ++mirroredDiffers;
    }
  EXPECT_GT(mirroredDiffers, 0); // the overlay is not symmetric, so the test sees the flip
}

TEST(BlurredCopyLooks, TokyoWithoutSaturationTakesOnlyTheOverlaysLuma) {
  const auto source = harness::patch(40, 30, 90, 90, 90);
  auto tokyo = makeLook<PP_Effects_Bundle3>(5);
  // 0 lies below this parameter's minimum of 0.6, so the test depends on setValue keeping a value
  // outside the range.
  tokyo->param_2()->setValue(0.0);
  {
    PixelProbe probe(*tokyo, source);
    // The source is grey, so any difference between the channels could come from nothing but the
    // overlay's colour.
    for (auto [x, y] : {std::array<int, 2>{0, 0}, {20, 15}, {39, 29}}) {
      const pixel_t out = probe.at(x, y);
      EXPECT_FLOAT_EQ(out.r, out.g);
      EXPECT_FLOAT_EQ(out.g, out.b);
    }
  }
  tokyo->param_2()->setValue(2.9); // over-saturated overlay colours the grey
  // A second probe prepares the look again with the new saturation, after the first has gone out
  // of scope.
  PixelProbe probe(*tokyo, source);
  float spread = 0.0f;
  for (int x = 0; x < 40; x += 3) {
    const pixel_t out = probe.at(x, 15);
    spread = std::max(spread, std::max({out.r, out.g, out.b}) - std::min({out.r, out.g, out.b}));
  }
  // The largest gap between channels must exceed about two and a half byte steps, more than
  // rounding could produce.
  EXPECT_GT(spread, 0.01f);
}

TEST(BlurredCopyLooks, PreviewsRebuildTheCopyForAnotherPicture) {
  harness::PreviewQuality quality(0);
  auto kenai = makeLook<PP_Effects_Bundle3>(0);
  // Reads the first pixel's colour, skipping alpha at index 0. The value -1 marks a missing copy,
  // since no byte can equal it. The copy is fetched anew on each call because a preview may have
  // replaced it.
  auto copyColour = [&] {
    const BlurredPicture& copy = kenai->blurredCopy();
    return copy ? std::array<int, 3>{copy.pixels()[1], copy.pixels()[2], copy.pixels()[3]}
                : std::array<int, 3>{-1, -1, -1};
  };
  kenai->on_preview_entered();
  ASSERT_TRUE(harness::renderPreview(*kenai, harness::patch(64, 48, 10, 20, 30)).ok());
  const ImageEditable* overlay = kenai->overlay();
  ASSERT_NE(overlay, nullptr);
  // The patches are uniform, so blurring leaves their bytes as they are and the copy's colour
  // tells exactly which picture it was made from.
  EXPECT_EQ(copyColour(), (std::array<int, 3>{10, 20, 30}));
  // Another picture of the same size: the overlay stays, the copy follows the picture.
  ASSERT_TRUE(harness::renderPreview(*kenai, harness::patch(64, 48, 200, 100, 50)).ok());
  // The overlay depends on the size alone and may stay. The copy depends on the pixels, so an
  // equal size is not enough reason to keep it.
  EXPECT_EQ(kenai->overlay(), overlay);
  EXPECT_EQ(copyColour(), (std::array<int, 3>{200, 100, 50}));
  // A larger picture gets a copy of its own size, never a read past the old one.
  ASSERT_TRUE(harness::renderPreview(*kenai, harness::patch(90, 70, 5, 6, 7)).ok());
  ASSERT_TRUE(kenai->blurredCopy());
  EXPECT_EQ(kenai->blurredCopy().width(), 90);
  EXPECT_EQ(kenai->blurredCopy().height(), 70);
  kenai->on_preview_exit();
  EXPECT_EQ(kenai->overlay(), nullptr);
  EXPECT_FALSE(kenai->blurredCopy());
}

// The wide rows keep the overlay's blends across for the image rows that share two overlay
// rows: each look renders as pixel by pixel on upright and transposed overlays, one size
// after another.
TEST(BlurredCopyLooks, RowsKeepingOverlayBlendsRenderAsThePixelPath) {
  struct Size {
    int width, height;
  };
  // The first two sizes are landscape and the third is portrait, which has its overlay read
  // transposed. All three widths or heights of 203 and 199 are odd, so rows or columns leave a
  // remainder after any even group.
  for (const Size size : {Size{203, 150}, Size{199, 150}, Size{120, 203}}) {
    const auto source = colourfulPicture(size.width, size.height);
    for (int type = 0; type < 7; ++type) {
      SCOPED_TRACE(std::to_string(type) + " at " + std::to_string(size.width) + "x" +
                   std::to_string(size.height));
      // A new look for each type and size, used for both renders, so the two paths start from the
      // same parameters.
      auto look = makeLook<PP_Effects_Bundle3>(type);
      PostProcess::setParallelBandsEnabled(false);
      const harness::Render pixelByPixel = harness::renderFullSize(*look, source);
      PostProcess::setParallelBandsEnabled(true);
      const harness::Render rowByRow = harness::renderFullSize(*look, source);
      ASSERT_TRUE(pixelByPixel.ok() && rowByRow.ok());
      EXPECT_TRUE(pixelByPixel.bytes == rowByRow.bytes);
    }
  }
  looktest::cleanWorkingImages();
}

// ---- every entry -------------------------------------------------------------------------------

TEST(MultiLooks, EveryEntryRendersTheSameOnOneThreadAndOnMany) {
  const auto source = colourfulPicture(301, 203);
  for (const CatalogueRow& row : rowsOf(kMultiLookClasses)) {
    SCOPED_TRACE(describe(row));
    PostProcess& look = *harness::entry(size_t(row.index));
    // The results must be equal byte for byte: where the picture is cut into bands may not
    // influence any pixel. With 203 rows, an even number of bands cannot all have the same height.
    const auto [one, many] = renderOnOneThreadAndOnMany(look, source);
    ASSERT_TRUE(one.ok() && many.ok());
    EXPECT_TRUE(one.bytes == many.bytes);
  }
}

TEST(MultiLooks, PreviewsResembleTheFullRenderThroughTheSmallOverlay) {
  harness::PreviewQuality quality(0); // a 961 × 960 picture previews at step 2
  const auto source = colourfulPicture(961, 960);
  for (const CatalogueRow& row : rowsOf(kMultiLookClasses)) {
    SCOPED_TRACE(describe(row));
    PostProcess& look = *harness::entry(size_t(row.index));
    const auto preview = harness::render(look, source, harness::Mode::Preview);
    const auto full = harness::render(look, source, harness::Mode::FullSize, true);
    ASSERT_TRUE(full.ok() && preview.ok());
    // Takes every second pixel of the full render in both directions, which matches the step of
    // the preview and makes the two pictures equal in size.
    const auto sampled = harness::subsample(full, 2);
    ASSERT_EQ(preview.bytes.size(), sampled.bytes.size());
    double total = 0;
    for (size_t i = 0; i < preview.bytes.size(); ++i)
      if (i % 4) total += std::abs(int(preview.bytes[i]) - int(sampled.bytes[i]));
    // The mean difference per colour byte, with alpha left out of both the sum and the count.
    // Exact equality is not expected, because the preview reads the small overlay and blurs a
    // smaller picture; 8 steps out of 255 are allowed.
    EXPECT_LT(total / double(preview.bytes.size() * 3 / 4), 8.0);
  }
}

TEST(MultiLooks, MissingOverlayPicturesStillRender) {
  const auto source = colourfulPicture(64, 48);
  // Has to live through the whole loop, as the overlay pictures are missing for as long as it
  // exists. The renders are asked merely to succeed, and nothing is said about their colours.
  MissingResources missing;
  for (const CatalogueRow& row : rowsOf(kMultiLookClasses)) {
    SCOPED_TRACE(describe(row));
    PostProcess& look = *harness::entry(size_t(row.index));
    EXPECT_TRUE(harness::renderFullSize(look, source).ok());
    EXPECT_TRUE(harness::renderPreview(look, source).ok());
  }
}

} // namespace
