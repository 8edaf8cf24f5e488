// The looks that blur the picture into a texture of their own (glows, directional blurs,
// linocuts, unsharp mask, radial blur), the brush-stroke look and the mosaic, and the
// generic properties of every catalogue entry of these families and the halftone looks.

#include "effects/PP_ArtFilter3.h"
#include "effects/PP_Bloom1.h"
#include "effects/PP_Blur.h"
#include "effects/PP_BrushStrokes.h"
#include "effects/PP_Linocut.h"
#include "effects/PP_LinocutInv.h"
#include "effects/PP_Mosaic.h"
#include "effects/PP_RadialBlur.h"
#include "effects/PP_Sharpen.h"
#include "effects/caches/BlurredSourceCache.h"
#include "effects/caches/GlowBlurCache.h"
#include "effects/caches/GlowBlurRecording.h"
#include "kernels/ColorBlend.h"
#include "kernels/Neighbourhood.h"
#include "kernels/ProcessorFeatures.h"
#include "kernels/RandomStreams.h"
#include "support/EffectHarness.h"
#include "support/LookProbe.h"
#include "support/LookProperties.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <queue>
#include <set>
#include <string>
#include <vector>

namespace {

using harness::Bytes;
using looktest::isFlat;
using looktest::makeLook;
using looktest::sameColour;
using looktest::useWorkingImage;

// Selects the catalogue rows that the loop tests run on, through textureLookRows(). A class added
// here goes through the size, thread and parameter checks, and the expected count of 15 rows must
// change with it. PP_LinocutInv, PP_Sharpen and PP_RadialBlur are not listed; they are covered
// below by tests that build them with makeLook.
const std::set<std::string> kTextureLookClasses = {
    "PP_Bloom1",        "PP_ArtFilter3",   "PP_Blur",          "PP_Linocut", "PP_BrushStrokes",
    "PP_ColorHalftone", "PP_GrayHalftone", "PP_ComixHalftone", "PP_Mosaic"};

// Looks whose texture is made at full size from the whole picture (no preview grid, no
// preview-size copy) and that draw no random numbers: a preview is the full render
// sampled at the preview step.
const std::set<std::string> kFullSizeTextureClasses = {"PP_ArtFilter3", "PP_Blur", "PP_Linocut"};

std::vector<CatalogueRow> textureLookRows() {
  return looktest::rowsOf(kTextureLookClasses);
}

std::string describe(const CatalogueRow& row) {
  return std::to_string(row.index) + " " + row.className + " \"" + row.displayName + "\"";
}

// A photo-like picture: smooth colour ramps with a few hard-edged shapes on them.
PostProcess::ImagePtr shapes(int width, int height) {
  // The lambda returns the bytes of a pixel as alpha, red, green, blue. With integer division a
  // 123 × 77 picture gets a disc of radius 19 around (41, 38) and a bar over columns 83 to 91.
  return harness::picture(width, height, [=](int x, int y) {
    const bool disc = (x - width / 3) * (x - width / 3) + (y - height / 2) * (y - height / 2) <
                      (height / 4) * (height / 4);
    const bool bar = x > width * 2 / 3 && x < width * 3 / 4;
    if (disc) return Bytes{255, 230, 200, 40};
    if (bar) return Bytes{255, 20, 30, 90};
    // The ramps stay below 200, 210 and 180, so none of the three casts wraps and no false edge
    // appears in the smooth part.
    return Bytes{255, uint8_t(40 + x * 160 / width), uint8_t(60 + y * 150 / height),
                 uint8_t(120 + (x + y) % 60)};
  });
}

// Points the resources at an empty folder for a scope.
class NoResources {
public:
  NoResources() {
    // getenv may return null, which must not reach std::string; saved_ then stays empty. The value
    // is copied before setenv replaces it.
    if (const char* saved = std::getenv("LUMI_RESOURCE_DIR")) saved_ = saved;
    setenv("LUMI_RESOURCE_DIR", dir_.path().c_str(), 1);
  }
  ~NoResources() {
    // An empty saved_ stands for a variable that was not set, so it is removed again instead of
    // being left behind as an empty string.
    if (saved_.empty())
      unsetenv("LUMI_RESOURCE_DIR");
    else
      setenv("LUMI_RESOURCE_DIR", saved_.c_str(), 1);
  }
  // A copy would restore the environment a second time when it is destroyed, possibly in the
  // middle of another scope.
  NoResources(const NoResources&) = delete;
  NoResources& operator=(const NoResources&) = delete;

private:
  // Members are destroyed after the destructor body, so the variable already points elsewhere when
  // this folder object goes.
  testsupport::TempDir dir_;
  std::string saved_;
};

// ---- the catalogue's entries ----------------------------------------------------------------

TEST(TextureLooks, CatalogueBuildsEveryEntryWithItsNameCategoryAndParameters) {
  const auto rows = textureLookRows();
  // The count guards the loops as well: if rowsOf found no rows, the loop tests would pass without
  // rendering anything.
  ASSERT_EQ(rows.size(), 15u);
  for (const CatalogueRow& row : rows) {
    SCOPED_TRACE(describe(row));
    PostProcess* look = harness::entry(size_t(row.index));
    ASSERT_NE(look, nullptr);
    looktest::expectEntryMatchesRow(*look, row);
    EXPECT_TRUE(look->isOrderIndependent());
    EXPECT_FALSE(look->isCenterSupported());
    PostProcessParameter* p = look->param_1();
    ASSERT_NE(p, nullptr);
    EXPECT_LE(p->min_value(), p->default_value());
    EXPECT_LE(p->default_value(), p->max_value());
    // Asking twice must give the same object. The tests set values through param_1() and expect
    // the next render to use them, which a freshly made parameter would break.
    EXPECT_EQ(look->param_1(), p);
  }
}

TEST(TextureLooks, EveryEntryRendersFullSizeAndBothPreviewsOfAnOddSizedPicture) {
  // Both sides are odd, so a preview step of two or more cannot divide them evenly and the last
  // column and row need their own handling.
  const auto source = shapes(123, 77);
  for (const CatalogueRow& row : textureLookRows()) {
    SCOPED_TRACE(describe(row));
    PostProcess& look = *harness::entry(size_t(row.index));
    for (auto mode :
         {harness::Mode::FullSize, harness::Mode::Preview, harness::Mode::SmallPreview}) {
      const auto out = harness::render(look, source, mode);
      ASSERT_TRUE(out.ok());
      // Previews too must come out at the size of the source, however coarsely they are computed.
      EXPECT_EQ(out.width, 123);
      EXPECT_EQ(out.height, 77);
      EXPECT_FALSE(isFlat(out)) << "every look keeps some of the picture";
    }
  }
}

TEST(TextureLooks, EveryEntryRendersTinyPicturesWithoutFault) {
  // Sizes at which fractions of a side, such as a hundredth of the width or a quarter of the
  // height, truncate to zero. No pixel values are expected here, just a render that succeeds.
  for (const auto& [w, h] : std::vector<std::pair<int, int>>{{1, 1}, {2, 3}, {7, 1}, {1, 9}}) {
    const auto source = harness::ramp(w, h);
    for (const CatalogueRow& row : textureLookRows()) {
      SCOPED_TRACE(describe(row) + " on " + std::to_string(w) + "x" + std::to_string(h));
      const auto out = harness::renderFullSize(*harness::entry(size_t(row.index)), source);
      EXPECT_TRUE(out.ok());
    }
  }
}

TEST(TextureLooks, RenderTheSameOnOneThreadAndOnMany) {
  const auto source = shapes(211, 113);
  for (const CatalogueRow& row : textureLookRows()) {
    SCOPED_TRACE(describe(row));
    PostProcess& look = *harness::entry(size_t(row.index));
    // The comparison is byte for byte, so a look whose result depends on how the rows are divided
    // among threads fails, even by a single rounding step.
    const auto [one, many] = looktest::renderOnOneThreadAndOnMany(look, source, 21);
    ASSERT_TRUE(one.ok() && many.ok());
    EXPECT_TRUE(one.bytes == many.bytes);
  }
}

TEST(TextureLooks, PreviewsOfFullSizeTexturesEqualTheFullRenderSampledAtTheirStep) {
  harness::PreviewQuality quality(0); // a 961 × 960 picture previews at step 2
  const auto source = shapes(961, 960);
  for (const CatalogueRow& row : textureLookRows()) {
    // These two draw random numbers, which is why they are not in kFullSizeTextureClasses. They
    // can still be compared because the stream is reseeded before each render.
    const bool random = row.className == "PP_BrushStrokes" || row.className == "PP_Mosaic";
    if (!kFullSizeTextureClasses.count(row.className) && !random) continue;
    SCOPED_TRACE(describe(row));
    PostProcess& look = *harness::entry(size_t(row.index));
    reseedRandomStreamsForTesting(5);
    const auto preview = harness::render(look, source, harness::Mode::Preview);
    // Without this second reseed the full render would go on where the preview stopped in the
    // random sequence and get other strokes or tiles.
    reseedRandomStreamsForTesting(5);
    // The last argument keeps the working image that the preview render loaded, so both renders
    // read the same one and its preview step can still be checked afterwards.
    const auto full = harness::render(look, source, harness::Mode::FullSize, true);
    ASSERT_TRUE(full.ok() && preview.ok());
    // Makes sure that the preview really skipped pixels. At step 1 the comparison below would hold
    // trivially.
    ASSERT_EQ(look.workingImage().preview.stepX, 2);
    EXPECT_TRUE(preview.bytes == harness::subsample(full, 2).bytes);
  }
}

// ---- glows --------------------------------------------------------------------------------------

TEST(Bloom1, NamesParametersAndPassesFollowTheType) {
  struct Case {
    int type;
    const char* name;
    double brightness, glow;
    uint64_t passes;
  };
  // The types run from 0 to 5. Type 2 alone needs a single pass; the others need two.
  for (const Case& c :
       {Case{0, "Glow Vivid Color", 0.6, 0.76, 2}, Case{1, "Glow Grayscale", 0.7, 0.4, 2},
        Case{2, "Glowing Edges", 0.7, 0.6, 1}, Case{3, "Sepia Glow", 0.7, 0.6, 2},
        Case{4, "Yellow Glow", 0.7, 0.6, 2}, Case{5, "Pink Glow", 0.7, 0.6, 2}}) {
    SCOPED_TRACE(c.name);
    auto look = makeLook<PP_Bloom1>(c.type);
    EXPECT_EQ(look->get_name(), c.name);
    EXPECT_EQ(look->get_categorie(), "Glow");
    EXPECT_EQ(look->param_1()->default_value(), c.brightness);
    EXPECT_EQ(look->param_2()->default_value(), c.glow);
    EXPECT_EQ(look->passes(), c.passes);
  }
  // A type past the last one yields a look without parameters, so callers must expect null from
  // param_1() and param_2(). It must still render.
  auto none = makeLook<PP_Bloom1>(6);
  EXPECT_EQ(none->get_name(), "none");
  EXPECT_EQ(none->param_1(), nullptr);
  EXPECT_EQ(none->param_2(), nullptr);
  EXPECT_TRUE(harness::renderFullSize(*none, harness::ramp(20, 10)).ok());
}

// The division truncates and the result is then limited: 250 gives 2, 50 gives 0 and is raised to
// 1, and 10100 gives 101 and is lowered to 100.
TEST(Bloom1, GlowRadiusIsAHundredthOfTheRenderWidthWithinOneAndAHundred) {
  EXPECT_EQ(PP_Bloom1::glowRadius(50), 1u);
  EXPECT_EQ(PP_Bloom1::glowRadius(0), 1u);
  EXPECT_EQ(PP_Bloom1::glowRadius(250), 2u);
  EXPECT_EQ(PP_Bloom1::glowRadius(10100), 100u);
  EXPECT_EQ(PP_Bloom1::glowRadius(15000), 100u);

  auto look = makeLook<PP_Bloom1>(0);
  ASSERT_TRUE(harness::renderFullSize(*look, harness::ramp(720, 8)).ok());
  // currentRadius() is read after a render, since the radius follows from the width of that
  // render: 720 / 100 = 7.
  EXPECT_EQ(look->currentRadius(), 7u);
}

// Black has neither a base nor a glow to add, so this type must not bring in a constant lift such
// as the 0.3 that the sepia and yellow expectations below contain.
TEST(Bloom1, GrayscaleGlowOfBlackIsBlack) {
  auto look = makeLook<PP_Bloom1>(1);
  const auto out = harness::renderFullSize(*look, harness::patch(40, 30, 0, 0, 0));
  ASSERT_TRUE(out.ok());
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x)
      ASSERT_EQ(out.rgb(x, y), (std::array<uint8_t, 3>{0, 0, 0}));
}

TEST(Bloom1, FlatColourGivesTheBaseOfTheTypePlusItsGlow) {
  // On a flat picture the Gaussian glow is the colour itself (up to 8-bit truncation).
  const uint8_t R = 150, G = 90, B = 40;
  const pixel_t p = {R / 255.0f, G / 255.0f, B / 255.0f};
  // The mean of the three channels: (150 + 90 + 40) / 255 / 3 = 0.366. It is the same quantity as
  // m, but worked out in double and narrowed at the end.
  const float L = float((R + G + B) / 255.0 / 3.0);
  const float m = (p.r + p.g + p.b) / 3.0f;
  const auto flat = harness::patch(60, 40, R, G, B);

  auto vivid = makeLook<PP_Bloom1>(0);
  // Doubles the contrast around 0.5. Red goes from 0.588 to 0.676 while blue falls from 0.157 to
  // -0.186; the negative value is passed on to the saturation step unclamped.
  const pixel_t c = {(p.r - 0.5f) * 2 + 0.5f, (p.g - 0.5f) * 2 + 0.5f, (p.b - 0.5f) * 2 + 0.5f};
  const pixel_t a = do_saturation(c, 2.0f);
  // The weights 0.6 and 0.76 are the default brightness and glow of type 0, so a change of those
  // defaults must be repeated here.
  const pixel_t vividExpected = {float(a.r * 0.6 + p.r * 0.76), float(a.g * 0.6 + p.g * 0.76),
                                 float(a.b * 0.6 + p.b * 0.76)};

  auto sepia = makeLook<PP_Bloom1>(3);
  // For this colour s = (0.366 × 0.49 - 0.5) × 2 + 0.5 = -0.141. The tinted glow adds 0.239 to red
  // and the constant adds 0.3, giving 0.397, or about 101 as a byte.
  const float s = (L * 0.7f * 0.7f - 0.5f) * 2 + 0.5f;
  const pixel_t sepiaExpected = {s + m * 99 / 255.0f * 0.6f * 2.8f + 0.3f,
                                 s + m * 44 / 255.0f * 0.6f * 2.8f + 0.3f,
                                 s + m * 1 / 255.0f * 0.6f * 2.8f + 0.3f};

  auto yellow = makeLook<PP_Bloom1>(4);
  // A weaker contrast than sepia's: t = (0.179 - 0.5) × 1.4 + 0.5 = 0.051. Blue gets no glow term,
  // so it ends at 0.351, about 89 as a byte, while red reaches about 179.
  const float t = (L * 0.7f * 0.7f - 0.5f) * 1.4f + 0.5f;
  const pixel_t yellowExpected = {t + m * 0.6f * 1.6f + 0.3f,
                                  t + m * 158 / 255.0f * 0.6f * 1.6f + 0.3f, t + 0.3f};

  struct Case {
    // Borrowed pointer; the unique_ptrs above own the looks and outlive the loop.
    PP_Bloom1* look;
    pixel_t expected;
  };
  for (const Case& k : {Case{vivid.get(), vividExpected}, Case{sepia.get(), sepiaExpected},
                        Case{yellow.get(), yellowExpected}}) {
    SCOPED_TRACE(k.look->get_name());
    const auto out = harness::renderFullSize(*k.look, flat);
    ASSERT_TRUE(out.ok());
    const auto px = out.rgb(30, 20);
    const float expected[3] = {k.expected.r, k.expected.g, k.expected.b};
    for (int ch = 0; ch < 3; ++ch) {
      // Clamping happens just here, at the end, because the intermediate values may lie outside 0
      // to 1, as the blue channel of the vivid case does.
      const float e = std::clamp(expected[ch], 0.0f, 1.0f) * 255.0f;
      EXPECT_NEAR(px[ch], e, 3.0) << "channel " << ch; // the glow is truncated twice
    }
  }
}

// The glows' and Neon Light's row paths (eight-lane mixes, tables of byte pairs) store the
// bytes of their pixel functions, run pixel by pixel: on a photo with transparent pixels and
// a width that leaves a part group of lanes, at the default and at other parameters, in AVX2
// lanes and without them.
TEST(Bloom1, GlowRowsStoreThePixelPathsBytes) {
  // 803 = 100 × 8 + 3, so each row ends with three pixels that do not fill a group of eight lanes.
  // Alpha is 0 where x % 13 is 4 and y % 5 is 1, which puts transparent pixels at changing places
  // within the groups.
  const auto photo = harness::picture(803, 301, [](int x, int y) {
    const uint8_t alpha = x % 13 == 4 && y % 5 == 1 ? 0 : 255;
    return Bytes{alpha, uint8_t(x * 5 + y), uint8_t((x * 3 + y * 11) & 255),
                 uint8_t((x * y) & 255)};
  });
  std::vector<std::unique_ptr<PostProcess>> looks;
  for (int type : {0, 1, 2, 3, 4, 5})
    looks.push_back(makeLook<PP_Bloom1>(type));
  looks.push_back(makeLook<PP_ArtFilter3>());
  // Switching the bands off selects the pixel path and switching them on the row path. A failed
  // ASSERT leaves just this lambda, so the test goes on and still reaches the line that lifts the
  // level cap.
  auto samePaths = [&](PostProcess& look) {
    PostProcess::setParallelBandsEnabled(false);
    const harness::Render pixelByPixel = harness::renderFullSize(look, photo);
    PostProcess::setParallelBandsEnabled(true);
    const harness::Render rowByRow = harness::renderFullSize(look, photo);
    ASSERT_TRUE(pixelByPixel.ok() && rowByRow.ok());
    EXPECT_TRUE(pixelByPixel.bytes == rowByRow.bytes);
  };
  for (bool lanes : {true, false}) {
    // The cap is global state of the process. It has to be set before the renders of a round and
    // lifted again at the end, or later tests would run without the wide lanes.
    processor_features::setLevelCap(lanes ? processor_features::Level::avx512
                                          : processor_features::Level::sse);
    for (const auto& look : looks) {
      SCOPED_TRACE(look->get_name() + (lanes ? "" : " without AVX2"));
      samePaths(*look);
      for (PostProcessParameter* p : {look->param_1(), look->param_2()})
        p->setValue(p->min_value() * 0.3 + p->max_value() * 0.7);
      samePaths(*look);
      // The same look objects serve both rounds of the outer loop, so the defaults must be back
      // before the second one starts; otherwise its first comparison would not be at the default
      // parameters.
      for (PostProcessParameter* p : {look->param_1(), look->param_2()})
        p->setValue(p->default_value());
    }
  }
  processor_features::setLevelCap(processor_features::Level::avx512);
}

// A full-size glow keeps the photo's blur: another glow of the photo, at other parameters,
// mixes from it and stores the bytes it stores when it blurs afresh; a cancelled run keeps
// nothing.
TEST(Bloom1, GlowsOfOnePhotoShareItsBlur) {
  const auto photo = harness::grainyPhoto(430, 170);
  auto sepia = makeLook<PP_Bloom1>(3);
  auto yellow = makeLook<PP_Bloom1>(4);
  // A value other than the default, so that the test also shows that the kept blur does not depend
  // on the parameters of the look that uses it.
  yellow->param_2()->setValue(0.35);
  GlowBlurCache::shared().clear();
  const harness::Render fresh = harness::renderFullSize(*yellow, photo);
  // Drops the blur that the yellow render has just left, so the one found further down can come
  // from the sepia render alone.
  GlowBlurCache::shared().clear();
  ASSERT_TRUE(harness::renderFullSize(*sepia, photo).ok());
  // The digest is taken from the working image's bytes, so the photo has to be loaded into it
  // again before digestOf reads them.
  useWorkingImage(photo);
  const uint64_t digest = BlurredSourceCache::digestOf(looktest::sharedTestImage().data,
                                                       looktest::sharedTestImage().width,
                                                       looktest::sharedTestImage().height);
  // The last argument is the glow radius: 430 / 100 truncates to 4. Size, digest and radius
  // together identify the blur.
  EXPECT_NE(GlowBlurCache::shared().find(430, 170, digest, 4), nullptr);
  const harness::Render shared = harness::renderFullSize(*yellow, photo);
  ASSERT_TRUE(fresh.ok() && shared.ok());
  EXPECT_TRUE(fresh.bytes == shared.bytes);

  GlowBlurCache::shared().clear();
  GlowBlurRecording cancelled;
  ASSERT_TRUE(cancelled.start(430, 170, digest, 4));
  // One row of 170 is recorded before finish(), as when a run is cancelled. The bytes are mere
  // filler; what counts is that an incomplete recording does not enter the cache.
  cancelled.recordRow(0, fresh.bytes.data());
  cancelled.finish();
  EXPECT_EQ(GlowBlurCache::shared().find(430, 170, digest, 4), nullptr);
}

TEST(Bloom1, GlowingEdgesBrightenEdgesAndKeepFlatAreasAtTheBase) {
  // A flat picture has no edges: the blurred-edges image is white and adds nothing.
  auto look = makeLook<PP_Bloom1>(2);
  const auto flat = harness::renderFullSize(*look, harness::patch(50, 50, 200, 100, 50));
  ASSERT_TRUE(flat.ok());
  // Contrast 1.5 around the middle, then a factor of 0.7, truncated to a byte. 200 becomes 165,
  // 100 becomes 60 and 50 becomes 7.
  const auto base = [](int v) { return int(((v / 255.0f - 0.5f) * 1.5f + 0.5f) * 0.7f * 255.0f); };
  EXPECT_NEAR(flat.rgb(25, 25)[0], base(200), 1);
  EXPECT_NEAR(flat.rgb(25, 25)[1], base(100), 1);
  EXPECT_NEAR(flat.rgb(25, 25)[2], base(50), 1);

  // Along a black-to-white step the glow lifts the dark side.
  const auto step = harness::picture(50, 50, [](int x, int) {
    return x < 25 ? Bytes{255, 0, 0, 0} : Bytes{255, 255, 255, 255};
  });
  const auto edged = harness::renderFullSize(*look, step);
  ASSERT_TRUE(edged.ok());
  // Both pixels are black in the source. Column 24 touches the step and column 2 lies far from it,
  // so a difference between them can come from the glow alone.
  EXPECT_GT(edged.rgb(24, 25)[0], edged.rgb(2, 25)[0]);
}

TEST(ArtFilter3, NeonLightIsPlainAndBlackOnFlatAreas) {
  auto look = makeLook<PP_ArtFilter3>();
  EXPECT_EQ(look->get_name(), "Neon Light");
  EXPECT_EQ(look->param_1()->name(), "Brightness");
  EXPECT_EQ(look->param_2()->name(), "Blur");
  // The remaining cases are the limits: the result stays at 1 or more for a small picture and for
  // a negative amount, which a stored setting may hold.
  EXPECT_EQ(PP_ArtFilter3::edgeBlurRadius(700, 1400, 0.7), 5);
  EXPECT_EQ(PP_ArtFilter3::edgeBlurRadius(100, 100, 1.0), 1);
  EXPECT_EQ(PP_ArtFilter3::edgeBlurRadius(100, 100, 0.0), 100); // stored 0: the whole picture
  EXPECT_EQ(PP_ArtFilter3::edgeBlurRadius(100, 100, -1.0), 1);

  const auto flat = harness::renderFullSize(*look, harness::patch(40, 40, 90, 160, 220));
  ASSERT_TRUE(flat.ok());
  // A single colour has no edges to light up, so the result is exactly black whatever the colour
  // is.
  EXPECT_EQ(flat.rgb(20, 20), (std::array<uint8_t, 3>{0, 0, 0}));
  const auto lit = harness::renderFullSize(*look, shapes(120, 80));
  ASSERT_TRUE(lit.ok());
  EXPECT_GT(*std::max_element(lit.bytes.begin(), lit.bytes.end()), 100);
}

// ---- directional blurs ------------------------------------------------------------------------

TEST(Blur, DirectionalBlursBlurAcrossStripesOnlyInTheirDirection) {
  // Stripes three pixels thick, running along the rows here and along the columns in the second
  // picture. A blur along its stripes averages equal values and must return them exactly.
  const auto rows = harness::picture(60, 60, [](int, int y) {
    const uint8_t v = (y / 3) % 2 ? 255 : 0;
    return Bytes{255, v, v, v};
  });
  const auto columns = harness::picture(60, 60, [](int x, int) {
    const uint8_t v = (x / 3) % 2 ? 255 : 0;
    return Bytes{255, v, v, v};
  });
  auto horizontal = makeLook<PP_Blur>(1);
  auto vertical = makeLook<PP_Blur>(2);
  EXPECT_EQ(horizontal->get_name(), "Horizontal Blur");
  EXPECT_EQ(vertical->get_name(), "Vertical Blur");
  // The short side is 60, so the radius is 10 and the window is wider than a full period of six
  // pixels. This is what mixes the stripes towards grey in the blurred direction.
  horizontal->param_1()->setValue(1.0); // strongest: radius = short side ÷ 6
  vertical->param_1()->setValue(1.0);

  EXPECT_TRUE(sameColour(harness::renderFullSize(*horizontal, rows), rows));
  EXPECT_TRUE(sameColour(harness::renderFullSize(*vertical, columns), columns));

  const auto across = harness::renderFullSize(*vertical, rows);
  ASSERT_TRUE(across.ok());
  EXPECT_FALSE(sameColour(across, rows));
  // Each row is compared with its own first pixel: a vertical blur may change a row's value, but
  // it must not bring in differences along the row.
  for (int y = 0; y < 60; ++y)
    for (int x = 1; x < 60; ++x)
      ASSERT_EQ(across.rgb(x, y), across.rgb(0, y)) << "row " << y << " stays one colour";
  EXPECT_GT(across.rgb(10, 30)[0], 40);
  EXPECT_LT(across.rgb(10, 30)[0], 215);
}

TEST(Blur, RadiiFollowTheAmountAndNeverReachZero) {
  EXPECT_EQ(PP_Blur::boxRadius(600, 400, 0.55), 6);
  EXPECT_EQ(PP_Blur::boxRadius(30, 40, 1.0), 1);
  // An amount of zero gives 40, the longer side, rather than a division by zero, and a negative
  // amount falls back to the smallest radius.
  EXPECT_EQ(PP_Blur::boxRadius(30, 40, 0.0), 40);
  EXPECT_EQ(PP_Blur::boxRadius(30, 40, -0.5), 1);
  EXPECT_EQ(PP_Blur::gaussianRadius(1000, 0.5), 8);
  EXPECT_EQ(PP_Blur::gaussianRadius(40, 0.05), 1); // rounds to 0: no kernel row for that

  auto gaussian = makeLook<PP_Blur>(0);
  EXPECT_EQ(gaussian->get_name(), "Blur");
  // The same amount and width as in the case that rounds to 0 above, now taken through a whole
  // render.
  gaussian->param_1()->setValue(0.05);
  EXPECT_TRUE(harness::renderSmallPreview(*gaussian, harness::ramp(40, 30)).ok());
  gaussian->param_1()->setValue(1.0);
  const auto out = harness::renderFullSize(*gaussian, harness::checkerboard(300, 300, 1));
  ASSERT_TRUE(out.ok());
  EXPECT_NEAR(out.rgb(150, 150)[0], 127, 4); // a fine checkerboard blurs to mid-grey

  // An unknown type must hand the picture through unchanged instead of failing.
  auto unknown = makeLook<PP_Blur>(7);
  EXPECT_EQ(unknown->get_name(), "none");
  const auto source = harness::ramp(30, 20);
  EXPECT_TRUE(sameColour(harness::renderFullSize(*unknown, source), source));
}

// A kernel of radius 6 spans 13 pixels, far more than a picture two rows high. On a flat picture
// the colour must survive: if weights that fall outside were dropped without making up for them,
// the pixels would come out darker. Sharpening is held to the same result because a flat picture
// equals its blur.
TEST(Blur, GaussianLooksHandleKernelsWiderThanThePicture) {
  auto gaussian = makeLook<PP_Blur>(0);
  gaussian->param_1()->setValue(1.0); // radius 6 on a 400-pixel width
  auto sharpen = makeLook<PP_Sharpen>();
  sharpen->param_1()->setValue(5.0);
  for (PostProcess* look : std::vector<PostProcess*>{gaussian.get(), sharpen.get()})
    for (const auto& [w, h] : std::vector<std::pair<int, int>>{{400, 2}, {2, 3}, {1, 1}}) {
      SCOPED_TRACE(look->get_name() + " on " + std::to_string(w) + "x" + std::to_string(h));
      const auto flat = harness::patch(w, h, 90, 180, 30);
      const auto out = harness::renderFullSize(*look, flat);
      ASSERT_TRUE(out.ok());
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          for (int c = 0; c < 3; ++c)
            ASSERT_NEAR(out.rgb(x, y)[c], (std::array<int, 3>{90, 180, 30})[c], 2);
    }
}

// ---- linocuts
// -------------------------------------------------------------------------------------

TEST(Linocut, UniformPicturesGiveBlackAndTheInvertedLookWhite) {
  const auto flat = harness::patch(30, 30, 120, 80, 200);
  auto linocut = makeLook<PP_Linocut>(0);
  auto negative = makeLook<PP_Linocut>(1);
  auto inv = makeLook<PP_LinocutInv>();
  EXPECT_EQ(negative->get_name(), "Linocut 2");
  EXPECT_EQ(inv->get_name(), "Linocut 2");
  struct Case {
    PostProcess* look;
    uint8_t value;
  };
  // Type 1 and PP_LinocutInv share the name "Linocut 2" but differ on a plain picture: type 1
  // leaves it black, the other white.
  for (const Case& c : {Case{linocut.get(), 0}, Case{negative.get(), 0}, Case{inv.get(), 255}}) {
    const auto out = harness::renderFullSize(*c.look, flat);
    ASSERT_TRUE(out.ok());
    for (int y = 0; y < out.height; ++y)
      for (int x = 0; x < out.width; ++x)
        ASSERT_EQ(out.rgb(x, y), (std::array<uint8_t, 3>{c.value, c.value, c.value}));
  }
}

// The cut rows store sixteen and four pixels at a time: a pixel whose skip byte is 0
// stores black wherever it falls in a group, as it does pixel by pixel.
TEST(Linocut, RowsStoreZeroSkipBytesAsPixelByPixel) {
  const auto source = harness::grainyPhoto(803, 61);
  // Loads the photo anew on each call, changes the working image in place and then renders with a
  // null source and the image kept, so that the harness does not replace the edited bytes. The
  // edit must come after global_pre_init, which fills the image.
  auto render = [&](PostProcess& look, bool inBands) {
    look.global_clean();
    // EXPECT rather than ASSERT, because a fatal assertion needs a function that returns void and
    // this lambda returns the render.
    EXPECT_TRUE(look.global_pre_init(source));
    // Seven shares no factor with 16 or 4, so the zero bytes reach each position within a group of
    // either size.
    for (size_t pixel = 0; pixel < size_t(803) * 61; pixel += 7)
      look.workingImage().data[pixel * 4] = 0;
    PostProcess::setParallelBandsEnabled(inBands);
    const harness::Render result =
        harness::render(look, nullptr, harness::Mode::FullSize, /*keepWorkingImage=*/true);
    PostProcess::setParallelBandsEnabled(true);
    return result;
  };
  for (int type : {0, 1}) {
    SCOPED_TRACE(type);
    auto look = makeLook<PP_Linocut>(type);
    const harness::Render pixelByPixel = render(*look, false);
    const harness::Render rowByRow = render(*look, true);
    ASSERT_TRUE(pixelByPixel.ok() && rowByRow.ok());
    // Pixel 7 is the second one edited. All four of its bytes are 0, the alpha included, so the
    // skip byte also decides what is stored as alpha.
    EXPECT_EQ(pixelByPixel.at(7, 0), (Bytes{0, 0, 0, 0}));
    EXPECT_TRUE(pixelByPixel.bytes == rowByRow.bytes);
  }
  // The edited image was kept on purpose and must not be left for the tests that follow.
  looktest::cleanWorkingImages();
}

TEST(Linocut, ADarkLineOnLightPaperIsCutWhiteAndTheNegativeCutsTheOtherSide) {
  const auto line = harness::picture(60, 60, [](int x, int) {
    const uint8_t v = (x >= 28 && x < 32) ? 20 : 230;
    return Bytes{255, v, v, v};
  });
  auto linocut = makeLook<PP_Linocut>(0);
  auto negative = makeLook<PP_Linocut>(1);
  auto inv = makeLook<PP_LinocutInv>();
  const auto cut = harness::renderFullSize(*linocut, line);
  const auto cutNegative = harness::renderFullSize(*negative, line);
  const auto cutInv = harness::renderFullSize(*inv, line);
  ASSERT_TRUE(cut.ok() && cutNegative.ok() && cutInv.ok());
  // The textures are read one pixel up and to the left: the line sits at 29..32 there.
  EXPECT_EQ(cut.rgb(30, 30)[0], 255);
  // Column 5 is plain paper far from the line, where the neighbourhood has no contrast and nothing
  // is cut.
  EXPECT_EQ(cut.rgb(5, 30)[0], 0);
  EXPECT_EQ(cutNegative.rgb(30, 30)[0], 0);
  // PP_LinocutInv is checked on the line and on the paper and gives the opposite of type 0 at both
  // places.
  EXPECT_EQ(cutInv.rgb(30, 30)[0], 0);
  EXPECT_EQ(cutInv.rgb(5, 30)[0], 255);
}

// ---- sharpen and radial blur ------------------------------------------------------------------

TEST(Sharpen, AmountZeroKeepsThePictureAndAmountsPushAwayFromTheBlur) {
  auto look = makeLook<PP_Sharpen>();
  EXPECT_EQ(look->get_name(), "Sharpen");
  EXPECT_TRUE(look->this_filter_is_simply_color_modify());
  const auto source = shapes(80, 60);
  // With amount 0 the difference from the blur counts for nothing, so the result is the source
  // whatever the blur parameter is.
  look->param_2()->setValue(0.0);
  EXPECT_TRUE(sameColour(harness::renderFullSize(*look, source), source));

  look->param_2()->setValue(15.0);
  look->param_1()->setValue(3.0);
  const auto step = harness::picture(40, 10, [](int x, int) {
    // The step lies between columns 19 and 20, the two columns checked below. The grey levels stay
    // clear of 0 and 255, so an overshoot on either side is visible and not cut off.
    return x < 20 ? Bytes{255, 100, 100, 100} : Bytes{255, 150, 150, 150};
  });
  const auto out = harness::renderFullSize(*look, step);
  ASSERT_TRUE(out.ok());
  EXPECT_LT(out.rgb(19, 5)[0], 100); // the dark side of the edge darker still
  EXPECT_GT(out.rgb(20, 5)[0], 150);
  EXPECT_EQ(out.rgb(2, 5)[0], 100); // far from the edge the blur is the colour
}

TEST(RadialBlur, TypesNamesAndASharpRegionLargerThanThePicture) {
  const char* names[] = {"Radial Blur", "Tilt-Shift", "Upper Tilt-Shift", "Upper Tilt-Shift",
                         "AAAProblem!"};
  for (int type = 0; type <= 4; ++type) {
    auto look = makeLook<PP_RadialBlur>(type);
    EXPECT_EQ(look->get_name(), names[type]);
    EXPECT_EQ(look->isCenterSupported(), type <= 1);
    EXPECT_EQ(look->param_1()->default_value(), type == 0 ? 0.45 : 0.32);
  }
  // The float nearest to 0.05 is slightly larger than 0.05, so the quotient lands just below 20
  // and truncates to 19. An amount of zero gives 50 instead of dividing by it.
  EXPECT_EQ(PP_RadialBlur::maximumRadius(400, 200, 0.05f), 19); // 50 ÷ float 0.05 × 50
  EXPECT_EQ(PP_RadialBlur::maximumRadius(400, 200, 0.0f), 50);
  EXPECT_EQ(PP_RadialBlur::sharpDistance(400, 200, 0.04), 16);

  const auto source = harness::checkerboard(90, 60, 2);
  for (int type = 0; type <= 4; ++type) {
    SCOPED_TRACE(type);
    auto look = makeLook<PP_RadialBlur>(type);
    look->param_1()->setValue(0.5); // the strongest blur
    // For this 90 × 60 picture the sharp distance is 180, more than the diagonal of about 108, so
    // no pixel lies in the blurred region even at full strength.
    look->param_2()->setValue(2.0); // sharp distance twice the longer side
    EXPECT_TRUE(sameColour(harness::renderFullSize(*look, source), source));
    // 0.005 × 90 is less than one pixel, so practically the whole picture is outside the sharp
    // region.
    look->param_2()->setValue(0.005);
    const auto blurred = harness::renderFullSize(*look, source);
    ASSERT_TRUE(blurred.ok());
    // Type 4 is past the valid types and blurs nothing; types 0 to 3 must change the picture.
    EXPECT_EQ(sameColour(blurred, source), type == 4);
  }
}

// ---- brush strokes ------------------------------------------------------------------------------

TEST(BrushStrokes, StrokeScaleFollowsTheShorterSide) {
  // Swapping the sides makes no difference, and doubling the amount from 0.5 to 1.0 doubles the
  // scale from 0.2625 to 0.525.
  EXPECT_FLOAT_EQ(PP_BrushStrokes::strokeScale(640, 480, 0.5), 0.2625f);
  EXPECT_FLOAT_EQ(PP_BrushStrokes::strokeScale(480, 640, 1.0), 0.525f);
  auto vivid = makeLook<PP_BrushStrokes>(1);
  EXPECT_EQ(vivid->get_name(), "Brush Strokes Vivid");
  // Null here is the reason why the contrast is set for type 0 alone in the band test further
  // down.
  EXPECT_EQ(vivid->param_2(), nullptr);
  auto other = makeLook<PP_BrushStrokes>(2);
  EXPECT_EQ(other->get_name(), "None");
  EXPECT_EQ(other->get_categorie(), "None");
}

TEST(BrushStrokes, ContrastOneReturnsThePaintedPixelAndVividSaturatesIt) {
  useWorkingImage(shapes(120, 90));
  auto look = makeLook<PP_BrushStrokes>(0);
  auto vivid = makeLook<PP_BrushStrokes>(1);
  // The seed must be set before the painting is made, and the same seed is set again for the vivid
  // look, so that both paint the same strokes.
  reseedRandomStreamsForTesting(3);
  look->prepare_for_process();
  ASSERT_NE(look->workingImage().scratch, nullptr);
  look->process_pixel_x(0, 0, 0); // the full-size painting is made for the first pixel
  // A copy, because process_ended() releases the scratch buffer and the vivid look's painting is
  // compared with this one later.
  std::vector<uint8_t> painted(look->workingImage().scratch,
                               look->workingImage().scratch + 120 * 90 * 4);
  for (int y = 0; y < 90; ++y)
    for (int x = 0; x < 120; ++x) {
      const uint8_t* p = painted.data() + (y * 120 + x) * 4;
      const pixel_t out = look->process_pixel_x(x, y, 0);
      // As the run stores it: the painted bytes themselves.
      ASSERT_EQ(int(out.r * 255.0f), p[1]);
      ASSERT_EQ(int(out.g * 255.0f), p[2]);
      ASSERT_EQ(int(out.b * 255.0f), p[3]);
    }
  look->process_ended();
  EXPECT_EQ(look->workingImage().scratch, nullptr);

  reseedRandomStreamsForTesting(3);
  vivid->prepare_for_process();
  // The painting is made lazily, so one pixel has to be asked for before the scratch buffer can be
  // compared.
  vivid->process_pixel_x(0, 0, 0);
  // Same strokes: the same colour bytes (nothing reads the painting's alpha bytes).
  for (size_t i = 0; i < painted.size(); ++i) {
    if (i % 4 != 0) {
      ASSERT_EQ(painted[i], look->workingImage().scratch[i]) << i;
    }
  }
  const uint8_t* p = painted.data() + (45 * 120 + 60) * 4;
  const pixel_t t = {p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f};
  // The vivid look doubles the contrast around 0.5 and then applies a saturation of 3 to the
  // painted pixel, here the one in the middle at (60, 45).
  const pixel_t expected =
      do_saturation({(t.r - 0.5f) * 2 + 0.5f, (t.g - 0.5f) * 2 + 0.5f, (t.b - 0.5f) * 2 + 0.5f}, 3);
  const pixel_t out = vivid->process_pixel_x(60, 45, 0);
  EXPECT_NEAR(out.r, expected.r, 1e-5);
  EXPECT_NEAR(out.g, expected.g, 1e-5);
  EXPECT_NEAR(out.b, expected.b, 1e-5);
  vivid->process_ended();
}

TEST(BrushStrokes, StrokesChangeFromRunToRunAndRepeatWithTheSameSeed) {
  auto look = makeLook<PP_BrushStrokes>(0);
  const auto source = shapes(160, 120);
  reseedRandomStreamsForTesting(9);
  const auto first = harness::renderFullSize(*look, source);
  // No reseed before this render: it continues the random sequence and so must get other strokes
  // than the first.
  const auto second = harness::renderFullSize(*look, source);
  reseedRandomStreamsForTesting(9);
  const auto again = harness::renderFullSize(*look, source);
  ASSERT_TRUE(first.ok() && second.ok() && again.ok());
  EXPECT_FALSE(first.bytes == second.bytes);
  EXPECT_TRUE(first.bytes == again.bytes);
  EXPECT_FALSE(sameColour(first, source));
}

// Rendered in bands, the painting's rows become result rows as they are painted; the
// sequential run reads the painting pixel by pixel. Both store the same bytes.
TEST(BrushStrokes, RowsStoredAsTheyArePaintedGiveTheSequentialRunsBytes) {
  const auto source = shapes(150, 170);
  // Contrast 1 stores the painted bytes as they are, 0.5 and 2.3 change them in either direction,
  // and the vivid type goes through its saturation as well.
  struct Case {
    int type;
    double contrast;
  } cases[] = {{0, 1.0}, {0, 0.5}, {0, 2.3}, {1, 1.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " contrast " + std::to_string(c.contrast));
    auto look = makeLook<PP_BrushStrokes>(c.type);
    look->param_1()->setValue(0.9);
    if (c.type == 0) look->param_2()->setValue(c.contrast);
    reseedRandomStreamsForTesting(12);
    PostProcess::setParallelBandsEnabled(false);
    const auto expected = harness::renderFullSize(*look, source);
    PostProcess::setParallelBandsEnabled(true);
    // Both runs have to start from the same seed; otherwise the strokes would differ and the
    // comparison would say nothing about the two ways of storing rows.
    reseedRandomStreamsForTesting(12);
    const auto actual = harness::renderFullSize(*look, source);
    ASSERT_TRUE(expected.ok() && actual.ok());
    EXPECT_TRUE(actual.bytes == expected.bytes);
  }
}

TEST(BrushStrokes, MissingBrushesLeaveTheBlurredBackground) {
  auto look = makeLook<PP_BrushStrokes>(0);
  harness::Render out;
  {
    // Lives for the render alone, so the resource folder is back before the assertions. The
    // picture has one colour, and its blur is that same colour exactly, which makes any stroke
    // visible.
    NoResources none;
    out = harness::renderFullSize(*look, harness::patch(50, 40, 30, 140, 220));
  }
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(out.rgb(25, 20), (std::array<uint8_t, 3>{30, 140, 220}));
}

// ---- mosaic
// --------------------------------------------------------------------------------------

TEST(Mosaic, CellSizeAndSitesFollowTheSize) {
  // The three values from 0 to 1 fit 4 + 50 × size, truncated: 0.1 gives 9, 0 gives 4 and 1 gives
  // 54.
  EXPECT_EQ(PP_Mosaic::cellSize(double(0.1f)), 9);
  EXPECT_EQ(PP_Mosaic::cellSize(0.0), 4);
  EXPECT_EQ(PP_Mosaic::cellSize(1.0), 54);
  EXPECT_EQ(PP_Mosaic::cellSize(-3.0), 4); // a stored value below the slider
  auto look = makeLook<PP_Mosaic>();
  EXPECT_EQ(look->get_name(), "Mosaic 2");
  EXPECT_EQ(look->get_categorie(), "SFX");
  EXPECT_EQ(look->param_1()->default_value(), double(0.1f));

  reseedRandomStreamsForTesting(4);
  const auto sites = PP_Mosaic::scatterSites(95, 40, 9);
  // Cells are counted with the cut ones at the edges: 95 / 9 gives 11 columns and 40 / 9 gives 5
  // rows. Each site takes two numbers, x then y, row after row.
  ASSERT_EQ(sites.size(), 11u * 5u * 2u);
  std::set<int> offsets;
  for (size_t i = 0; i < sites.size() / 2; ++i) {
    const int cx = int(i % 11) * 9, cy = int(i / 11) * 9;
    const int x = int(sites[2 * i]), y = int(sites[2 * i + 1]);
    ASSERT_GE(x, 0);
    ASSERT_LT(x, 95);
    ASSERT_GE(y, 0);
    ASSERT_LT(y, 40);
    // Sites are kept inside the picture, so the offset range -4 to 3 can be checked only for cells
    // whose whole range fits. Column 0 drops out, while the one at 90 stays, since 93 is below 95.
    if (cx >= 4 && cx + 3 < 95) {
      ASSERT_GE(x - cx, -4);
      ASSERT_LE(x - cx, 3);
      offsets.insert(x - cx);
    }
    if (cy >= 4 && cy + 3 < 40) {
      ASSERT_GE(y - cy, -4);
      ASSERT_LE(y - cy, 3);
    }
  }
  EXPECT_EQ(offsets.size(), 8u); // every offset of -4 .. 3 occurs
  // Two draws per cell, x first: the next draw continues the sequence.
  reseedRandomStreamsForTesting(4);
  // The modulus 8 matches the eight offsets. The first cell lies at 0, so a draw of 0 to 4 ends at
  // x = 0 and a draw of 7 at x = 3.
  const int rx = lumi_rand() % 8;
  EXPECT_EQ(int(sites[0]), std::max(0, -4 + rx));
}

TEST(Mosaic, TilesTakeTheColourOfTheirFirstPixelAndBordersStayBlack) {
  const int W = 70, H = 50;
  const auto source = harness::ramp(W, H);
  const harness::Render src = harness::readImage(source, {});
  tex_t* tex = tex_create_empty(W, H, 4);
  reseedRandomStreamsForTesting(12);
  PP_Mosaic::process_texture(tex, src.bytes.data(), W, H, 9, false);

  int borders = 0;
  std::vector<bool> seen(W * H, false);
  int tiles = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const uint8_t* p = tex->data + (y * W + x) * 4;
      // The first byte of a texture pixel marks it as border or painted tile; the colour is in the
      // three bytes after it.
      if (p[0] == PP_Mosaic::kBorder) {
        ++borders;
        ASSERT_EQ(p[1] | p[2] | p[3], 0);
        continue;
      }
      ASSERT_EQ(p[0], PP_Mosaic::kPainted);
      // Already reached by the flood fill of an earlier tile, which checked its colour too.
      if (seen[y * W + x]) continue;
      // A new tile in reading order: this pixel is its first; its colour is the source's here.
      ++tiles;
      const auto colour = src.rgb(x, y);
      // Fills the tile from its first pixel through the four direct neighbours. Tiles that meet
      // just at a corner stay separate, so each is compared with its own colour.
      std::queue<std::pair<int, int>> todo;
      todo.push({x, y});
      seen[y * W + x] = true;
      while (!todo.empty()) {
        const auto [tx, ty] = todo.front();
        todo.pop();
        const uint8_t* t = tex->data + (ty * W + tx) * 4;
        ASSERT_EQ((std::array<uint8_t, 3>{t[1], t[2], t[3]}), colour);
        const int nx[4] = {tx - 1, tx + 1, tx, tx}, ny[4] = {ty, ty, ty - 1, ty + 1};
        for (int k = 0; k < 4; ++k) {
          // The bounds are tested before seen is indexed; the order of the conditions matters at
          // the picture's edges.
          if (nx[k] < 0 || ny[k] < 0 || nx[k] >= W || ny[k] >= H || seen[ny[k] * W + nx[k]])
            continue;
          if (tex->data[(ny[k] * W + nx[k]) * 4] != PP_Mosaic::kPainted) continue;
          // Marked when queued rather than when taken out, so a pixel with several neighbours in
          // the tile enters the queue once.
          seen[ny[k] * W + nx[k]] = true;
          todo.push({nx[k], ny[k]});
        }
      }
    }
  EXPECT_GT(borders, W + H);
  // 70 / 9 and 50 / 9 round up to 8 × 6 = 48 cells, and half of them, 24, is the lower limit.
  EXPECT_GE(tiles, 8 * 6 / 2); // roughly one tile per cell, some cut by the edges

  // With edge filling every border pixel takes a neighbouring tile's colour.
  reseedRandomStreamsForTesting(12);
  // The same seed scatters the same sites, and the result overwrites the earlier texture in place.
  PP_Mosaic::process_texture(tex, src.bytes.data(), W, H, 9, true);
  for (int i = 0; i < W * H; ++i)
    ASSERT_EQ(tex->data[i * 4], PP_Mosaic::kPainted);
  tex_free(tex);
}

TEST(Mosaic, KeepsItsTilesAfterRunsOnceAPreviewPeriodBegan) {
  auto look = makeLook<PP_Mosaic>();
  const auto source = harness::patch(40, 30, 250, 250, 250);
  const auto out = harness::renderFullSize(*look, source);
  ASSERT_TRUE(out.ok());
  // Outside a preview period the tiles are released at the end of the run, so their width reads 0.
  EXPECT_EQ(look->tiles().width(), 0);
  // Light tiles with black borders, nothing in between.
  int black = 0;
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x) {
      const auto c = out.rgb(x, y);
      // 0 and 250 are far apart, so any smoothing or blending between a tile and its border would
      // show as a third value.
      ASSERT_TRUE(c == (std::array<uint8_t, 3>{0, 0, 0}) ||
                  c == (std::array<uint8_t, 3>{250, 250, 250}));
      black += c[0] == 0;
    }
  EXPECT_GT(black, 0);

  look->on_preview_entered();
  ASSERT_TRUE(harness::renderPreview(*look, source).ok());
  EXPECT_EQ(look->tiles().width(), 40); // full size, also for previews
  look->on_preview_exit();
  ASSERT_TRUE(harness::renderFullSize(*look, source).ok());
  // Leaving the preview does not bring back the releasing: a full render after on_preview_exit()
  // still keeps its tiles.
  EXPECT_EQ(look->tiles().width(), 40);
}

} // namespace
