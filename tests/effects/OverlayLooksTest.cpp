// The overlay-image looks (one class, 36 catalogue entries, 41 blend modes) and the
// old-camera look: blend arithmetic against overlays painted by the tests, how the
// overlay is fitted to the image's orientation, when it is kept or dropped, and every
// catalogue entry rendered with the generated art and without it.

#include "effects/PP_ImageFilter.h"
#include "effects/PP_OldCamera.h"
#include "kernels/ColorBlend.h"
#include "platform/foundation/Bundle.h"
#include "platform/imageio/ImageDestination.h"
#include "support/EffectHarness.h"
#include "support/LookProbe.h"
#include "support/LookProperties.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using graphics::Image;
using graphics::ImageRef;
using graphics::PixelLayout;
using harness::Bytes;
using looktest::expectPixelNear;
using Rgb = std::array<uint8_t, 3>;

constexpr Rgb kRed{200, 0, 0}, kBlue{0, 0, 200}, kGreen{0, 200, 0}, kWhite{255, 255, 255},
    kBlack{0, 0, 0};

// ---- fixtures --------------------------------------------------------------------------------

ImageRef paint(int width, int height, const std::function<Rgb(int x, int y)>& colour) {
  std::vector<uint8_t> bytes(size_t(width) * height * 4);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const Rgb c = colour(x, y);
      uint8_t* p = bytes.data() + (size_t(y) * width + x) * 4;
      p[0] = c[0], p[1] = c[1], p[2] = c[2], p[3] = 255;
    }
  return Image::create(width, height, PixelLayout::RGBA8, size_t(width) * 4, std::move(bytes));
}

ImageRef solid(int width, int height, Rgb colour) {
  return paint(width, height, [=](int, int) { return colour; });
}

void writePng(const std::string& path, const ImageRef& image) {
  auto destination = imageio::ImageDestination::createWithPath(path, "public.png");
  ASSERT_TRUE(destination);
  destination->addImage(image);
  ASSERT_TRUE(destination->finalize());
}

// Overlay pictures of known colours in a resource folder of their own.
class OverlayPictures : public ::testing::Test {
protected:
  void SetUp() override {
    registerAllEffects();
    writePng(file("ov.png"), solid(8, 4, {204, 102, 51})); // 0.8, 0.4, 0.2
    writePng(file("ov_small.png"), solid(8, 4, {204, 102, 51}));
    writePng(file("white.png"), solid(4, 4, {250, 250, 250}));
    // Landscape: red left half, blue right half; its preview twin is green.
    writePng(file("land.png"), paint(8, 4, [](int x, int) { return x < 4 ? kRed : kBlue; }));
    writePng(file("land_small.png"), solid(8, 4, kGreen));
    // Portrait: red top half, blue bottom half.
    writePng(file("tall.png"), paint(4, 8, [](int, int y) { return y < 4 ? kRed : kBlue; }));
    // A landscape picture with a portrait variant.
    writePng(file("both.png"), solid(8, 4, kRed));
    writePng(file("both_v.png"), solid(4, 8, kBlue));
    // The old-camera vignette: white left half, black right half.
    writePng(file("Vignette2.png"),
             paint(8, 4, [](int x, int) { return x < 4 ? kWhite : kBlack; }));
    writePng(file("Vignette2_small.png"), solid(8, 4, kWhite));
    foundation::Bundle::mainBundle().setResourceDirectoryForTesting(folder_.path().string());
  }
  void TearDown() override { foundation::Bundle::mainBundle().setResourceDirectoryForTesting(""); }

  std::string file(const std::string& name) const { return folder_.file(name); }

  testsupport::TempDir folder_;
};

std::unique_ptr<PP_ImageFilter> imageLook(const std::string& picture, int mode) {
  auto look = std::make_unique<PP_ImageFilter>();
  look->init("Test Look", picture, mode, 0, "Test");
  return look;
}

std::unique_ptr<PP_OldCamera> oldCamera() {
  auto look = std::make_unique<PP_OldCamera>();
  look->init(0);
  return look;
}

// Makes `image` the working image and prepares `look` for a run over it, so that its pixel
// function can be asked directly, before the run protocol clamps the results.
void prepareOn(PostProcess& look, const PostProcess::ImagePtr& image, bool preview = false) {
  look.global_clean();
  look.workingImage().setPreviewQuality(harness::previewQualityOfTests());
  ASSERT_TRUE(look.global_pre_init(image));
  look.set_preview_mode(preview);
  look.pre_init();
  look.prepare_for_process();
}

pixel_t colour(Rgb c) {
  return {c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f};
}

std::vector<CatalogueRow> overlayLookRows() {
  return looktest::rowsOf({"PP_ImageFilter", "PP_OldCamera"});
}

std::string describe(const CatalogueRow& row) {
  return std::to_string(row.index) + " \"" + row.displayName + "\" mode " +
         std::to_string(row.overlay.blendMode);
}

bool isToneCurveRow(const CatalogueRow& row) {
  return row.className == "PP_ImageFilter" &&
         row.overlay.blendMode >= PP_ImageFilter::kFirstToneCurveMode;
}

// ---- the catalogue's entries ----------------------------------------------------------------

TEST(OverlayLooks, CatalogueBuildsEveryEntryFromItsRow) {
  const auto rows = overlayLookRows();
  ASSERT_EQ(rows.size(), 37u); // 36 overlay-image looks and the old photo
  int imageLooks = 0;
  for (const CatalogueRow& row : rows) {
    SCOPED_TRACE(describe(row));
    PostProcess* look = harness::entry(size_t(row.index));
    ASSERT_NE(look, nullptr);
    looktest::expectEntryMatchesRow(*look, row);
    EXPECT_TRUE(look->isOrderIndependent());
    ASSERT_NE(look->param_1(), nullptr); // every catalogue mode has a first parameter
    EXPECT_EQ(look->param_1(), look->param_1());
    looktest::expectParametersWithinRange(*look);
    if (auto* image = dynamic_cast<PP_ImageFilter*>(look)) {
      ++imageLooks;
      EXPECT_EQ(image->imageName(), row.overlay.imageName);
      EXPECT_EQ(image->blendMode(), row.overlay.blendMode);
    } else {
      EXPECT_NE(dynamic_cast<PP_OldCamera*>(look), nullptr);
    }
  }
  EXPECT_EQ(imageLooks, 36);
}

TEST(OverlayLooks, EveryEntryRendersFullSizeAndPreviewWithTheGeneratedArt) {
  harness::PreviewQuality quality(0);
  const auto source = harness::ramp(203, 151);
  for (const CatalogueRow& row : overlayLookRows()) {
    SCOPED_TRACE(describe(row));
    PostProcess& look = *harness::entry(size_t(row.index));
    const auto full = harness::renderFullSize(look, source);
    const auto preview = harness::renderPreview(look, source);
    ASSERT_TRUE(full.ok() && preview.ok());
    EXPECT_EQ(full.width, 203);
    // The look changes the picture, and the overlay is dropped after the run.
    EXPECT_NE(full.bytes, harness::readImage(source, harness::Render{}).bytes);
    if (auto* image = dynamic_cast<PP_ImageFilter*>(&look)) {
      EXPECT_EQ(image->overlay(), nullptr);
    }
    if (auto* camera = dynamic_cast<PP_OldCamera*>(&look)) {
      EXPECT_EQ(camera->overlay(), nullptr);
    }
  }
}

TEST(OverlayLooks, RenderTheSameOnOneThreadAndOnMany) {
  const auto source = harness::ramp(157, 211); // portrait: the overlays are sampled transposed
  for (const CatalogueRow& row : overlayLookRows()) {
    SCOPED_TRACE(describe(row));
    PostProcess& look = *harness::entry(size_t(row.index));
    const auto [one, many] = looktest::renderOnOneThreadAndOnMany(look, source);
    ASSERT_TRUE(one.ok() && many.ok());
    EXPECT_TRUE(one.bytes == many.bytes);
  }
}

// In the preview period a full-size run keeps its overlay, and the next preview samples that
// same overlay: the preview is then exactly the full render at the preview's step.
TEST(OverlayLooks, PreviewAfterAFullRenderInThePreviewPeriodEqualsTheSubsampledRender) {
  harness::PreviewQuality quality(0); // 961 × 960 previews at step 2
  const auto source = harness::ramp(961, 960);
  for (const CatalogueRow& row : overlayLookRows()) {
    SCOPED_TRACE(describe(row));
    PostProcess& look = *harness::entry(size_t(row.index));
    auto* image = dynamic_cast<PP_ImageFilter*>(&look);
    auto* camera = dynamic_cast<PP_OldCamera*>(&look);
    auto held = [&] { return image ? image->overlay() : camera->overlay(); };
    image ? image->on_preview_entered() : camera->on_preview_entered();
    const auto full = harness::renderFullSize(look, source);
    ASSERT_NE(held(), nullptr);
    const ImageEditable* fullSizeOverlay = held();
    const auto preview = harness::renderPreview(look, source); // from the source again
    EXPECT_EQ(held(), fullSizeOverlay);
    ASSERT_TRUE(full.ok() && preview.ok());
    ASSERT_EQ(look.workingImage().preview.stepX, 2);
    EXPECT_TRUE(preview.bytes == harness::subsample(full, 2).bytes);
    image ? image->on_preview_exit() : camera->on_preview_exit();
    EXPECT_EQ(held(), nullptr);
  }
}

TEST(OverlayLooks, MissingPicturesGiveADarkOverlayButNoFailureAndLeaveToneCurvesAlone) {
  const auto source = harness::ramp(64, 48);
  std::vector<harness::Render> withArt;
  const auto rows = overlayLookRows();
  for (const CatalogueRow& row : rows)
    withArt.push_back(harness::renderFullSize(*harness::entry(size_t(row.index)), source));
  testsupport::TempDir empty;
  foundation::Bundle::mainBundle().setResourceDirectoryForTesting(empty.path().string());
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(describe(rows[i]));
    PostProcess& look = *harness::entry(size_t(rows[i].index));
    const auto full = harness::renderFullSize(look, source);
    const auto preview = harness::renderPreview(look, source);
    ASSERT_TRUE(full.ok() && preview.ok());
    if (isToneCurveRow(rows[i])) {
      EXPECT_TRUE(full.bytes == withArt[i].bytes);
    }
  }
  foundation::Bundle::mainBundle().setResourceDirectoryForTesting("");
}

// ---- blend modes against a known overlay -------------------------------------------------------

TEST_F(OverlayPictures, CatalogueModesAtTheirDefaultsAgainstAUniformOverlay) {
  const pixel_t src{0.6f, 0.2f, 0.4f}, ov{0.8f, 0.4f, 0.2f};
  struct Case {
    int mode;
    pixel_t expected;
  };
  const Case cases[] = {
      {1, {0.528f, 0.088f, 0.088f}},           // src × 1.1 × ov
      {4, {0.384f, 0.192f, 0.096f}},           // grey 0.4 × 1.2 × ov
      {11, {0.624f, 0.104f, 0.104f}},          // src × ov × 1.3
      {12, {0.864f, 0.064f, 0.064f}},          // saturated red, 0.8 × src elsewhere, × ov
      {13, {0.384f, -0.048f, 0.064f}},         // saturated green goes below zero
      {14, {0.384f, 0.064f, 0.096f}},          //
      {15, {0.186667f, 0.186667f, 0.186667f}}, // mean(ov) × mean(src)
      {16, {0.9456f, 0.1424f, 0.0544f}},       // overlay blend, amount 1.44 overshoots
      {18, {0.92f, 0.52f, 0.52f}},             // screen
      {19, {0.704758f, 0.168f, 0.256f}},       // soft light with A = src
      {23, blend_hard_mix(src, ov)},           // hard mix with A = src
      {28, {0.86f, 0.04f, 0.14f}},             // contrast 1.5, then overlay
  };
  const auto image = harness::patch(4, 4, 153, 51, 102);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    auto look = imageLook("ov.png", c.mode);
    prepareOn(*look, image);
    expectPixelNear(look->process_pixel_x(1, 2, 0), c.expected, 1e-4f);
  }
}

TEST_F(OverlayPictures, PassThroughModesReturnTheSourceExactly) {
  const auto image = harness::ramp(9, 7);
  for (int mode : {21, 0, 42, -3}) {
    SCOPED_TRACE(mode);
    auto look = imageLook("ov.png", mode);
    if (mode != 21) {
      EXPECT_EQ(look->param_1(), nullptr);
      EXPECT_EQ(look->param_2(), nullptr);
    }
    prepareOn(*look, image);
    for (int y = 0; y < 7; ++y)
      for (int x = 0; x < 9; ++x) {
        const pixel_t out = look->process_pixel_x(x, y, 0), src = look->sourcePixel(x, y);
        ASSERT_EQ(out.r, src.r);
        ASSERT_EQ(out.g, src.g);
        ASSERT_EQ(out.b, src.b);
      }
  }
}

TEST_F(OverlayPictures, NearWhiteOverlayIsTheResultOfModesFiveAndEleven) {
  const auto image = harness::ramp(6, 6);
  const float white = 250 / 255.0f;
  for (int mode : {5, 11}) {
    SCOPED_TRACE(mode);
    auto look = imageLook("white.png", mode);
    for (double brightness : {1.0, 3.0}) {
      look->param_1()->setValue(brightness);
      prepareOn(*look, image);
      expectPixelNear(look->process_pixel_x(5, 1, 0), {white, white, white}, 0.0f);
    }
  }
  // Below the threshold the product is scaled.
  auto dimmer = imageLook("ov.png", 5);
  prepareOn(*dimmer, harness::patch(2, 2, 255, 255, 255));
  expectPixelNear(dimmer->process_pixel_x(0, 0, 0), {0.8f * 1.3f, 0.4f * 1.3f, 0.2f * 1.3f});
}

TEST_F(OverlayPictures, SubtractionNeverGoesNegativeAndInversionAddsPastOne) {
  auto subtract = imageLook("ov.png", 8);
  prepareOn(*subtract, harness::patch(2, 2, 153, 51, 102));
  expectPixelNear(subtract->process_pixel_x(0, 0, 0), {0.0f, 0.0f, 0.2f}, 1e-6f);
  auto add = imageLook("ov.png", 24);
  prepareOn(*add, harness::patch(2, 2, 153, 51, 102));
  expectPixelNear(add->process_pixel_x(0, 0, 0), {1.2f, 1.0f, 1.3f}, 1e-6f);
  // The run clamps only when it stores the pixel.
  const auto stored = harness::renderFullSize(*add, harness::patch(2, 2, 153, 51, 102));
  ASSERT_TRUE(stored.ok());
  EXPECT_EQ(stored.rgb(1, 1), (std::array<uint8_t, 3>{255, 255, 255}));
}

TEST_F(OverlayPictures, EveryModeHasFiniteResultsOverAColourfulImage) {
  const auto image = harness::ramp(32, 24);
  for (int mode = PP_ImageFilter::kFirstMode; mode <= PP_ImageFilter::kLastMode; ++mode) {
    SCOPED_TRACE(mode);
    auto look = imageLook("land.png", mode);
    prepareOn(*look, image);
    for (int y = -1; y <= 24; y += 5)
      for (int x = -1; x <= 32; x += 3) {
        const pixel_t p = look->process_pixel_x(x, y, 0);
        ASSERT_TRUE(std::isfinite(p.r) && std::isfinite(p.g) && std::isfinite(p.b))
            << x << ", " << y;
      }
  }
}

// The row loops (byte tables over many pixels, the enlargement worked out where sampled)
// against the pixel function, over an overlay with near-white patches, enlarged and shrunk,
// at the defaults and at other parameters.
TEST_F(OverlayPictures, EveryModeRendersRowByRowAsPixelByPixel) {
  writePng(file("mix.png"), paint(37, 23, [](int x, int y) {
             if (x > 28 && y < 9) return Rgb{250, 248, 255};
             return Rgb{uint8_t(x * 7), uint8_t(y * 11), uint8_t((x * y * 13) % 256)};
           }));
  writePng(file("mix_small.png"), paint(19, 11, [](int x, int y) {
             return Rgb{uint8_t(x * 13), uint8_t(255 - y * 20), uint8_t((x + y) * 9)};
           }));
  harness::PreviewQuality quality(0);
  const auto landscape = harness::ramp(201, 133);
  const auto portrait = harness::ramp(97, 161);
  const auto shrunk = harness::ramp(31, 20);
  const auto large = harness::ramp(641, 410); // enough pixels for byte tables
  for (int mode = 0; mode <= PP_ImageFilter::kLastMode + 1; ++mode)
    for (bool otherParameters : {false, true}) {
      SCOPED_TRACE(std::to_string(mode) + (otherParameters ? " other parameters" : ""));
      auto look = imageLook("mix.png", mode);
      for (PostProcessParameter* p : {look->param_1(), look->param_2()})
        if (p && otherParameters) p->setValue(p->min_value() * 0.3 + p->max_value() * 0.7);
      const std::pair<PostProcess::ImagePtr, harness::Mode> runs[] = {
          {landscape, harness::Mode::FullSize}, {landscape, harness::Mode::Preview},
          {portrait, harness::Mode::FullSize},  {portrait, harness::Mode::Preview},
          {shrunk, harness::Mode::FullSize},    {large, harness::Mode::FullSize}};
      for (const auto& [source, run] : runs) {
        PostProcess::setParallelBandsEnabled(false);
        const harness::Render pixelByPixel = harness::render(*look, source, run);
        PostProcess::setParallelBandsEnabled(true);
        const harness::Render rowByRow = harness::render(*look, source, run);
        ASSERT_TRUE(pixelByPixel.ok() && rowByRow.ok());
        EXPECT_TRUE(pixelByPixel.bytes == rowByRow.bytes) << int(run);
      }
    }
}

// ---- tone curves
// -----------------------------------------------------------------------------------

TEST_F(OverlayPictures, ToneCurveWorkedExampleWithContrastAndAmount) {
  auto look = imageLook("ov.png", 39);
  ASSERT_NE(look->param_2(), nullptr);
  EXPECT_EQ(look->param_1()->min_value(), double(0.1f));
  const auto grey60 = harness::patch(2, 2, 153, 153, 153);
  // Contrast 0.5 leaves 0.6 as it is: P, Q, S = 0.6, 0.576, 0; overlaid with the pixel.
  prepareOn(*look, grey60);
  expectPixelNear(look->process_pixel_x(0, 0, 0), {0.68f, 0.6608f, 0.0f});
  // Contrast 1 stretches by 1.5 first: 0.65.
  look->param_2()->setValue(1.0);
  prepareOn(*look, grey60);
  expectPixelNear(look->process_pixel_x(0, 0, 0), {0.755f, 0.7368f, 0.0f});
  // The smallest amount still mixes a tenth of the curve in.
  look->param_2()->setValue(0.5);
  look->param_1()->setValue(look->param_1()->min_value());
  prepareOn(*look, grey60);
  const float a = 0.1f;
  expectPixelNear(look->process_pixel_x(0, 0, 0),
                  {0.6f * (1 - a) + 0.68f * a, 0.6f * (1 - a) + 0.6608f * a, 0.6f * (1 - a)});
}

TEST_F(OverlayPictures, ToneCurvesIgnoreTheOverlayAndStayInRange) {
  const auto image = harness::ramp(16, 16);
  for (int mode = PP_ImageFilter::kFirstToneCurveMode; mode <= PP_ImageFilter::kLastMode; ++mode) {
    SCOPED_TRACE(mode);
    auto red = imageLook("land.png", mode);
    auto other = imageLook("ov.png", mode);
    prepareOn(*red, image);
    prepareOn(*other, image);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) {
        const pixel_t a = red->process_pixel_x(x, y, 0), b = other->process_pixel_x(x, y, 0);
        ASSERT_EQ(a.r, b.r);
        ASSERT_EQ(a.g, b.g);
        ASSERT_EQ(a.b, b.b);
        for (float c : {a.r, a.g, a.b})
          ASSERT_TRUE(c >= 0.0f && c <= 1.0f) << x << ", " << y;
      }
  }
}

// ---- fitting the overlay to the image ----------------------------------------------------------

// Mode 6 returns the overlay sample itself where the overlay is not near white.
struct OrientationCase {
  const char* picture;
  int width, height;
  uint64_t holderWidth, holderHeight;
  Rgb topLeft, topRight, bottomLeft; // at a quarter in from each side
};

TEST_F(OverlayPictures, OverlayHolderFollowsTheImageOrientation) {
  const OrientationCase cases[] = {
      // Square image: sampled directly, whatever the picture's shape.
      {"land.png", 8, 8, 8, 8, kRed, kBlue, kRed},
      {"tall.png", 8, 8, 8, 8, kRed, kRed, kBlue},
      // Portrait image, landscape picture without a "_v" twin: the holder is landscape and
      // sampled transposed, so the picture's left half lies along the top.
      {"land.png", 8, 16, 16, 8, kRed, kRed, kBlue},
      // Portrait image with a "_v" twin: that picture, untransposed.
      {"both.png", 8, 16, 8, 16, kBlue, kBlue, kBlue},
      // Landscape image, portrait picture: a portrait holder sampled transposed.
      {"tall.png", 16, 8, 8, 16, kRed, kBlue, kRed},
      // Landscape image and picture: as they are.
      {"land.png", 16, 8, 16, 8, kRed, kBlue, kRed},
  };
  for (const OrientationCase& c : cases) {
    SCOPED_TRACE(std::string(c.picture) + " on " + std::to_string(c.width) + "x" +
                 std::to_string(c.height));
    auto look = imageLook(c.picture, 6);
    prepareOn(*look, harness::patch(c.width, c.height, 10, 10, 10));
    ASSERT_NE(look->overlay(), nullptr);
    EXPECT_EQ(look->overlay()->width(), c.holderWidth);
    EXPECT_EQ(look->overlay()->height(), c.holderHeight);
    const int left = c.width / 4, right = c.width * 3 / 4;
    const int top = c.height / 4, bottom = c.height * 3 / 4;
    expectPixelNear(look->process_pixel_x(left, top, 0), colour(c.topLeft));
    expectPixelNear(look->process_pixel_x(right, top, 0), colour(c.topRight));
    expectPixelNear(look->process_pixel_x(left, bottom, 0), colour(c.bottomLeft));
  }
}

TEST_F(OverlayPictures, PreviewRunsLoadTheSmallTwinAtThePreviewSize) {
  harness::PreviewQuality quality(0);
  auto look = imageLook("land.png", 6);
  prepareOn(*look, harness::patch(1280, 960, 10, 10, 10), true);
  ASSERT_NE(look->overlay(), nullptr);
  EXPECT_EQ(look->overlay()->width(), uint64_t(look->workingImage().preview.width));
  EXPECT_EQ(look->overlay()->height(), uint64_t(look->workingImage().preview.height));
  expectPixelNear(look->process_pixel_x(100, 100, 0), colour(kGreen));
}

TEST_F(OverlayPictures, MissingPictureGivesAHolderOfTheImageSizeFilledWithOnes) {
  auto look = imageLook("nowhere.png", 6);
  prepareOn(*look, harness::patch(6, 10, 10, 10, 10));
  ASSERT_NE(look->overlay(), nullptr);
  EXPECT_EQ(look->overlay()->width(), 6u);
  EXPECT_EQ(look->overlay()->height(), 10u);
  const float one = 1 / 255.0f;
  expectPixelNear(look->process_pixel_x(3, 7, 0), {one, one, one}, 0.0f);
}

// ---- keeping and dropping the overlay
// ------------------------------------------------------------

TEST_F(OverlayPictures, OverlayIsKeptThroughThePreviewPeriodOnly) {
  harness::PreviewQuality quality(0);
  const auto source = harness::ramp(1280, 960);
  auto look = imageLook("land.png", 16);
  // Outside the preview period each run drops it.
  ASSERT_TRUE(harness::renderPreview(*look, source).ok());
  EXPECT_EQ(look->overlay(), nullptr);

  look->on_preview_entered();
  EXPECT_TRUE(look->inPreview());
  ASSERT_TRUE(harness::renderPreview(*look, source).ok());
  const ImageEditable* previewOverlay = look->overlay();
  ASSERT_NE(previewOverlay, nullptr);
  EXPECT_EQ(previewOverlay->width(), uint64_t(look->workingImage().preview.width));
  ASSERT_TRUE(harness::render(*look, source, harness::Mode::Preview, true).ok());
  EXPECT_EQ(look->overlay(), previewOverlay); // reused

  // A full-size run replaces it with a full-size one, which later previews use.
  ASSERT_TRUE(harness::render(*look, source, harness::Mode::FullSize, true).ok());
  ASSERT_NE(look->overlay(), nullptr);
  EXPECT_EQ(look->overlay()->width(), 1280u);
  ASSERT_TRUE(harness::render(*look, source, harness::Mode::Preview, true).ok());
  EXPECT_EQ(look->overlay()->width(), 1280u);

  look->on_preview_exit();
  EXPECT_EQ(look->overlay(), nullptr);
  EXPECT_FALSE(look->inPreview());
  // Leaving again with nothing held keeps the flag as it is.
  look->on_preview_entered();
  look->on_preview_exit();
  EXPECT_TRUE(look->inPreview());
}

TEST_F(OverlayPictures, ParametersAreCopiedAtEveryRun) {
  const auto image = harness::patch(2, 2, 153, 51, 102);
  auto look = imageLook("ov.png", 1);
  look->param_1()->setValue(0.5);
  prepareOn(*look, image);
  const float t = float(0.6 * 1.1) * 0.8f;
  EXPECT_NEAR(look->process_pixel_x(0, 0, 0).r, 0.6f + (t - 0.6f) * 0.5f, 1e-6f);
  look->param_1()->setValue(2.0);
  prepareOn(*look, image);
  EXPECT_NEAR(look->process_pixel_x(0, 0, 0).r, 0.6f + (t - 0.6f) * 2.0f, 1e-6f);
}

// ---- the old camera
// ---------------------------------------------------------------------------------

TEST_F(OverlayPictures, OldCameraTonesGreyWithAFixedChromaUnderTheVignette) {
  auto camera = oldCamera();
  EXPECT_EQ(camera->get_name(), "Old Photo");
  EXPECT_EQ(camera->get_categorie(), "Vintage");
  camera->param_1()->setValue(1.0);                        // no contrast change
  const auto image = harness::patch(16, 8, 102, 102, 102); // 0.4
  prepareOn(*camera, image);
  const float Y = 0.4f;
  // White vignette × Brightness 0.5 × 3 = 1.5; the black half gives black.
  const pixel_t toned{Y + 0.3f * 0.9556881f, Y - 0.3f * 0.2715818f, Y - 0.3f * 1.1081773f};
  expectPixelNear(camera->process_pixel_x(2, 4, 0),
                  {toned.r * 1.5f, toned.g * 1.5f, toned.b * 1.5f});
  expectPixelNear(camera->process_pixel_x(13, 4, 0), {0, 0, 0});
  // Brightness 0 is black everywhere.
  camera->param_2()->setValue(0.0);
  prepareOn(*camera, image);
  expectPixelNear(camera->process_pixel_x(2, 4, 0), {0, 0, 0});
}

TEST_F(OverlayPictures, OldCameraContrastMovesChannelsAroundTheMiddle) {
  auto camera = oldCamera();
  const auto dark = harness::patch(16, 8, 51, 51, 51), light = harness::patch(16, 8, 204, 204, 204);
  camera->param_1()->setValue(0.4);
  prepareOn(*camera, dark);
  const float lowDark = camera->process_pixel_x(1, 1, 0).r;
  prepareOn(*camera, light);
  const float lowLight = camera->process_pixel_x(1, 1, 0).r;
  camera->param_1()->setValue(2.0);
  prepareOn(*camera, dark);
  const float highDark = camera->process_pixel_x(1, 1, 0).r;
  prepareOn(*camera, light);
  const float highLight = camera->process_pixel_x(1, 1, 0).r;
  // Luma 0.2 → 0.38 at 0.4 and → -0.1 at 2; 0.8 → 0.62 and 1.1.
  EXPECT_NEAR(lowDark, (0.38f + 0.3f * 0.9556881f) * 1.5f, 1e-5f);
  EXPECT_NEAR(lowLight, (0.62f + 0.3f * 0.9556881f) * 1.5f, 1e-5f);
  EXPECT_LT(highDark, lowDark);
  EXPECT_GT(highLight, lowLight);
}

TEST_F(OverlayPictures, OldCameraSamplesTheVignetteTransposedOnPortraitImages) {
  auto camera = oldCamera();
  prepareOn(*camera, harness::patch(8, 16, 102, 102, 102));
  ASSERT_NE(camera->overlay(), nullptr);
  EXPECT_EQ(camera->overlay()->width(), 16u); // landscape holder
  // The vignette's white left half lies along the top of the portrait image.
  EXPECT_GT(camera->process_pixel_x(6, 2, 0).r, 0.5f);
  EXPECT_EQ(camera->process_pixel_x(2, 13, 0).r, 0.0f);
}

TEST_F(OverlayPictures, OldCameraKeepsItsPreviewVignetteThroughThePreviewPeriod) {
  harness::PreviewQuality quality(0);
  const auto source = harness::ramp(1280, 960);
  auto camera = oldCamera();
  ASSERT_TRUE(harness::renderPreview(*camera, source).ok());
  EXPECT_EQ(camera->overlay(), nullptr);
  camera->on_preview_entered();
  const auto preview = harness::renderPreview(*camera, source);
  ASSERT_TRUE(preview.ok());
  ASSERT_NE(camera->overlay(), nullptr);
  EXPECT_EQ(camera->overlay()->width(), uint64_t(camera->workingImage().preview.width));
  // The small vignette is white all over: both halves are lit.
  EXPECT_GT(preview.rgb(preview.width - 3, 40)[0], 0);
  camera->on_preview_exit();
  EXPECT_EQ(camera->overlay(), nullptr);
  EXPECT_FALSE(camera->inPreview());
}

} // namespace
