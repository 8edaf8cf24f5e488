// The frame effect: canvas and border geometry with solid-colour pieces, the faded strips
// and tile layout it builds edges from, missing pieces and thumbnails, and every catalogue
// frame rendered with the generated art.

#include "effects/PP_OV_Frame.h"
#include "effects/PP_Sepia.h"
#include "effects/RegisterEffects.h"
#include "engine/PostProcessesManager.h"
#include "engine/ResourceNames.h"
#include "platform/foundation/Bundle.h"
#include "platform/graphics/NSImage.h"
#include "platform/imageio/ImageDestination.h"
#include "platform/services/VAZozuvadAzazi.h"
#include "support/EffectHarness.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

namespace {

using graphics::Image;
using graphics::ImageRef;
using graphics::PixelLayout;
using harness::Bytes;
using Rgb = std::array<uint8_t, 3>;

constexpr Rgb kRed{255, 0, 0}, kCyan{0, 255, 255}, kGreen{0, 255, 0}, kGrey{128, 128, 128},
    kBlack{0, 0, 0}, kBlue{0, 0, 255}, kMagenta{255, 0, 255}, kYellow{255, 255, 0},
    kWhite{255, 255, 255};

ImageRef solid(int width, int height, Rgb colour, uint8_t alpha = 255) {
  std::vector<uint8_t> bytes(size_t(width) * height * 4);
  for (size_t i = 0; i < bytes.size(); i += 4) {
    bytes[i] = uint8_t(colour[0] * alpha / 255);
    bytes[i + 1] = uint8_t(colour[1] * alpha / 255);
    bytes[i + 2] = uint8_t(colour[2] * alpha / 255);
    bytes[i + 3] = alpha;
  }
  return Image::create(width, height, PixelLayout::RGBA8, size_t(width) * 4, std::move(bytes));
}

void writeImage(const std::string& path, const ImageRef& image) {
  const bool jpeg = path.size() > 4 && path.substr(path.size() - 4) == ".jpg";
  auto destination =
      imageio::ImageDestination::createWithPath(path, jpeg ? "public.jpeg" : "public.png");
  ASSERT_TRUE(destination);
  destination->addImage(jpeg ? image->converted(PixelLayout::RGBX8) : image);
  ASSERT_TRUE(destination->finalize());
}

bool near(const Rgb& a, const Rgb& b, int tolerance = 2) {
  for (int c = 0; c < 3; ++c)
    if (std::abs(int(a[size_t(c)]) - int(b[size_t(c)])) > tolerance) return false;
  return true;
}

// Image set 9 of gallery 9, each piece one colour: corners 100 × 100, edges 200 long.
class FrameTest : public ::testing::Test {
protected:
  void SetUp() override {
    const std::array<std::pair<const char*, ImageRef>, 8> pieces = {{
        {"ul", solid(100, 100, kRed)},
        {"u", solid(200, 100, kCyan)},
        {"ur", solid(100, 100, kGreen)},
        {"l", solid(100, 200, kGrey)},
        {"r", solid(100, 200, kBlack)},
        {"dl", solid(100, 100, kBlue)},
        {"d", solid(200, 100, kMagenta)},
        {"dr", solid(100, 100, kYellow)},
    }};
    for (const auto& [name, image] : pieces)
      writeImage(piecePath(name), image);
    foundation::Bundle::mainBundle().setResourceDirectoryForTesting(folder_.path().string());
  }
  void TearDown() override { foundation::Bundle::mainBundle().setResourceDirectoryForTesting(""); }

  std::string piecePath(const std::string& piece, const std::string& extension = ".png") const {
    return folder_.file(ResourceNames::framePieceName(9, 9, piece) + extension);
  }

  static std::unique_ptr<PP_OV_Frame> frame(bool underFrame = false, bool simple = false) {
    auto f = std::make_unique<PP_OV_Frame>();
    f->init(0);
    f->setup_name("Test Frame", "Test", 9, 9, underFrame, simple, 1.0f);
    return f;
  }

  testsupport::TempDir folder_;
};

// 400 × 300 with a 100-wide corner: B = (400 + 300) × 100 × 0.5 / 5000 = 7.
TEST_F(FrameTest, WorkedExampleAddsTheBorderAroundTheImage) {
  auto f = frame();
  const auto source = harness::ramp(400, 300);
  const harness::Render out = harness::renderFullSize(*f, source);
  ASSERT_TRUE(out.ok());
  ASSERT_EQ(out.width, 414);
  ASSERT_EQ(out.height, 314);

  EXPECT_EQ(out.rgb(3, 3), kRed);
  EXPECT_EQ(out.rgb(410, 3), kGreen);
  EXPECT_EQ(out.rgb(3, 310), kBlue);
  EXPECT_EQ(out.rgb(410, 310), kYellow);
  EXPECT_TRUE(near(out.rgb(207, 3), kCyan)) << "top edge";
  EXPECT_TRUE(near(out.rgb(207, 310), kMagenta)) << "bottom edge";
  EXPECT_TRUE(near(out.rgb(3, 157), kGrey)) << "left edge";
  EXPECT_TRUE(near(out.rgb(410, 157), kBlack)) << "right edge";

  // Inside the border the photo keeps its size (drawn one pixel larger, under the border):
  // the smooth red and green ramps match within a level or two.
  const harness::Render plain = harness::readImage(source, {});
  for (auto [x, y] : {std::pair{0, 0}, {100, 50}, {200, 150}, {398, 298}}) {
    const Rgb framed = out.rgb(7 + x, 7 + y), original = plain.rgb(x, y);
    EXPECT_NEAR(framed[0], original[0], 2) << x << "," << y;
    EXPECT_NEAR(framed[1], original[1], 2) << x << "," << y;
  }
}

TEST_F(FrameTest, WidthParameterScalesTheBorder) {
  struct Case {
    double width;
    int canvasWidth, canvasHeight;
  };
  for (const Case& c : {Case{50, 407, 307}, Case{100, 414, 314}, Case{200, 428, 328}}) {
    auto f = frame();
    f->param_1()->setValue(c.width);
    const harness::Render out = harness::renderFullSize(*f, harness::patch(400, 300, 9, 9, 9));
    ASSERT_TRUE(out.ok());
    EXPECT_EQ(out.width, c.canvasWidth) << c.width;
    EXPECT_EQ(out.height, c.canvasHeight) << c.width;
    EXPECT_EQ(out.rgb(1, 1), kRed) << c.width;
    EXPECT_EQ(out.rgb(out.width / 2, out.height / 2), (Rgb{9, 9, 9})) << c.width;
  }
}

// A look's result framed, as the editor chains them, on a screen of one or two pixels per
// point: the photo keeps its 400 × 300 pixels inside the frame's 7-pixel border.
TEST_F(FrameTest, ALookUnderTheFrameKeepsItsPixelsOnAnyScreen) {
  for (double ratio : {1.0, 2.0}) {
    SCOPED_TRACE(ratio);
    services::VAZozuvadAzazi::setScreenPixelRatio(ratio);
    auto sepia = std::make_unique<PP_Sepia>();
    sepia->init(0);
    const harness::Render look = harness::renderFullSize(*sepia, harness::patch(400, 300, 9, 9, 9));
    const PostProcess::ImagePtr lookResult = sepia->resultImageFromCurrentDataType(0);
    auto f = frame();
    const harness::Render out = harness::renderFullSize(*f, lookResult);
    services::VAZozuvadAzazi::setScreenPixelRatio(1.0);
    ASSERT_TRUE(look.ok());
    ASSERT_TRUE(out.ok());
    EXPECT_EQ(lookResult->size(), (graphics::Size{400, 300}));
    EXPECT_EQ(out.width, 414);
    EXPECT_EQ(out.height, 314);
    EXPECT_EQ(out.rgb(8, 8), look.rgb(0, 0));
    EXPECT_EQ(out.rgb(405, 305), look.rgb(399, 299));
  }
}

TEST_F(FrameTest, BorderUnderTheFrameLiesOverTheImage) {
  auto f = frame(true);
  const harness::Render out = harness::renderFullSize(*f, harness::patch(400, 300, 9, 9, 9));
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(out.width, 400);
  EXPECT_EQ(out.height, 300);
  EXPECT_EQ(out.rgb(3, 3), kRed);
  EXPECT_TRUE(near(out.rgb(200, 3), kCyan));
  EXPECT_EQ(out.rgb(200, 150), (Rgb{9, 9, 9}));
  EXPECT_EQ(out.rgb(8, 150), (Rgb{9, 9, 9})) << "the border is 7 pixels";
}

TEST_F(FrameTest, SmallPreviewIsAlwaysTheThumbnailSize) {
  for (auto [w, h] : {std::pair{400, 300}, {300, 400}, {1000, 100}}) {
    auto f = frame();
    const harness::Render out = harness::renderSmallPreview(*f, harness::patch(w, h, 9, 9, 9));
    ASSERT_TRUE(out.ok()) << w << "x" << h;
    EXPECT_EQ(out.width, 176);
    EXPECT_EQ(out.height, 132);
    // The border is at least 176 / 15 pixels; the photo covers the rest.
    EXPECT_EQ(out.rgb(10, 10), kRed);
    EXPECT_EQ(out.rgb(165, 121), kYellow);
    EXPECT_EQ(out.rgb(88, 66), (Rgb{9, 9, 9}));
  }
}

TEST_F(FrameTest, MissingPieceDrawsNothingAndIsLogged) {
  std::filesystem::remove(piecePath("u"));
  auto f = frame();
  testing::internal::CaptureStderr();
  const harness::Render out = harness::renderFullSize(*f, harness::patch(400, 300, 9, 9, 9));
  const std::string log = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(out.ok());
  EXPECT_NE(log.find("f9_g9_u"), std::string::npos) << log;
  EXPECT_EQ(out.width, 414);
  EXPECT_EQ(out.rgb(207, 3), kWhite) << "no top edge";
  EXPECT_TRUE(near(out.rgb(207, 310), kMagenta)) << "the bottom edge still draws";
  EXPECT_TRUE(near(out.rgb(3, 157), kGrey));
  EXPECT_EQ(out.rgb(3, 3), kRed);
}

TEST_F(FrameTest, MissingCornerLeavesNoBorder) {
  std::filesystem::remove(piecePath("ul"));
  auto f = frame();
  testing::internal::CaptureStderr();
  const harness::Render out = harness::renderFullSize(*f, harness::patch(400, 300, 9, 9, 9));
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(out.width, 400);
  EXPECT_EQ(out.height, 300);
}

TEST_F(FrameTest, PiecesAreFoundAsJpegBeforePng) {
  writeImage(piecePath("ul", ".jpg"), solid(100, 100, kWhite));
  auto f = frame();
  const ImageRef ul = f->load_image("ul");
  ASSERT_TRUE(ul);
  const auto rgb = ul->converted(PixelLayout::RGBX8);
  EXPECT_GE(rgb->data()[1], 250) << "the white JPEG, not the red PNG";
}

// The thumbnail is loaded as JPEG only, so it counts only when the JPEG is there.
TEST_F(FrameTest, ThumbnailIsFoundAsJpegOnly) {
  auto f = frame();
  EXPECT_EQ(f->custom_preview_file(), "f9_g9_preview");
  EXPECT_FALSE(f->has_custom_preview_file());
  writeImage(folder_.file("f9_g9_preview.png"), solid(176, 132, kGrey));
  EXPECT_FALSE(f->has_custom_preview_file());
  writeImage(folder_.file("f9_g9_preview.jpg"), solid(176, 132, kGrey));
  EXPECT_TRUE(f->has_custom_preview_file());
}

// Thumbnails reuse the photo shrunk to the cover size: photos of one size rendered in turn,
// or one photo closed and another opened in its place, must each show their own pixels.
TEST_F(FrameTest, ThumbnailsOfPhotosOfOneSizeNeverShowEachOther) {
  auto f = frame();
  const auto first = harness::ramp(800, 600);
  const auto second = harness::greyRamp(800, 600);
  const harness::Render a1 = harness::renderSmallPreview(*f, first);
  const harness::Render b1 = harness::renderSmallPreview(*f, second);
  const harness::Render a2 = harness::renderSmallPreview(*f, first);
  const harness::Render b2 = harness::renderSmallPreview(*f, second);
  ASSERT_TRUE(a1.ok() && b1.ok() && a2.ok() && b2.ok());
  EXPECT_NE(a1.bytes, b1.bytes);
  EXPECT_EQ(a1.bytes, a2.bytes);
  EXPECT_EQ(b1.bytes, b2.bytes);

  {
    const auto closed = harness::patch(800, 600, 200, 10, 10);
    ASSERT_TRUE(harness::renderSmallPreview(*f, closed).ok());
  }
  const harness::Render opened = harness::renderSmallPreview(*f, harness::patch(800, 600, 9, 9, 9));
  ASSERT_TRUE(opened.ok());
  EXPECT_EQ(opened.rgb(88, 66), (Rgb{9, 9, 9}));
}

// Pieces are kept between renders until their files change.
TEST_F(FrameTest, ChangedPieceIsReadAgain) {
  auto f = frame();
  const auto source = harness::patch(400, 300, 9, 9, 9);
  harness::Render before = harness::renderFullSize(*f, source);
  ASSERT_TRUE(before.ok());
  EXPECT_TRUE(near(before.rgb(207, 3), kCyan));
  writeImage(piecePath("u"), solid(240, 100, kYellow));
  harness::Render after = harness::renderFullSize(*f, source);
  ASSERT_TRUE(after.ok());
  EXPECT_TRUE(near(after.rgb(207, 3), kYellow));
}

TEST_F(FrameTest, StoppedRenderGivesNoImage) {
  const auto source = harness::patch(40, 30, 9, 9, 9);
  const auto pieces = frame()->loadPieces();
  int calls = 0;
  const auto stopped = PP_OV_Frame::renderFramed(
      *source, pieces, {}, 1.0, false, 1.0, [&](int percent) { return ++calls, percent < 35; });
  EXPECT_EQ(stopped, nullptr);
  EXPECT_NE(PP_OV_Frame::renderFramed(*source, pieces, {}, 1.0, false, 1.0), nullptr);
}

TEST(FrameTiles, AnOddRunCentredOnTheEdgeCoversIt) {
  struct Case {
    double length, step, overlap;
  };
  for (const Case& c :
       {Case{414, 150, 50}, Case{1000, 37.5, 12.5}, Case{60, 300, 100}, Case{176, 15, 5}}) {
    const auto origins = PP_OV_Frame::tileOrigins(c.length, c.step, c.overlap);
    ASSERT_FALSE(origins.empty());
    EXPECT_EQ(origins.size() % 2, 1u) << c.length;
    // The opaque part of the run starts `overlap` into the first tile and ends with the last.
    const double start = origins.front() + c.overlap;
    const double end = origins.back() + c.step + c.overlap;
    EXPECT_NEAR(start + end, c.length, 1e-9) << "symmetric about the middle";
    EXPECT_LE(start, 0.0);
    EXPECT_GE(end, c.length);
  }
  EXPECT_TRUE(PP_OV_Frame::tileOrigins(100, 0, 0).empty());
  EXPECT_TRUE(PP_OV_Frame::tileOrigins(100, std::nan(""), 0).empty());
}

// An opaque red strip, eight pixels long, faded over four: factors 256, 192, 128, 64 out
// of 256 give alphas 254, 190, 126, 62 after the stored alpha's own × 255 >> 8.
TEST(FrameStrips, FadeOneEndInIntegerSteps) {
  const ImageRef piece = solid(8, 8, kRed);
  auto alphaAndRed = [](const ImageRef& strip, int x, int y) {
    const uint8_t* p = strip->row(y) + size_t(x) * 4; // A,R,G,B premultiplied
    return std::pair<int, int>{p[0], p[1]};
  };
  const ImageRef fadeOut = PP_OV_Frame::makeGradientedImage(piece, 0, 4, 8);
  ASSERT_TRUE(fadeOut);
  ASSERT_EQ(fadeOut->layout(), PixelLayout::ARGB8);
  const std::array<int, 8> outAlpha{255, 255, 255, 255, 254, 190, 126, 62};
  for (int x = 0; x < 8; ++x)
    EXPECT_EQ(alphaAndRed(fadeOut, x, 3), (std::pair{outAlpha[size_t(x)], outAlpha[size_t(x)]}))
        << x;

  // Side 1 keeps the right end shifted by a pixel: column 0 stays empty, then the fade-in.
  const ImageRef fadeIn = PP_OV_Frame::makeGradientedImage(piece, 1, 4, 8);
  const std::array<int, 8> inAlpha{0, 62, 126, 190, 255, 255, 255, 255};
  for (int x = 0; x < 8; ++x)
    EXPECT_EQ(alphaAndRed(fadeIn, x, 3).first, inAlpha[size_t(x)]) << x;

  // Sides 2 and 3 fade rows: the bottom of a top part, the top of a bottom part.
  const ImageRef top = PP_OV_Frame::makeGradientedImage(piece, 2, 4, 6);
  ASSERT_EQ(top->height(), 6);
  EXPECT_EQ(alphaAndRed(top, 2, 0).first, 255);
  EXPECT_EQ(alphaAndRed(top, 2, 5).first, 62);
  const ImageRef bottom = PP_OV_Frame::makeGradientedImage(piece, 3, 4, 6);
  EXPECT_EQ(alphaAndRed(bottom, 2, 0).first, 0);
  EXPECT_EQ(alphaAndRed(bottom, 2, 5).first, 255);

  EXPECT_EQ(PP_OV_Frame::makeGradientedImage(piece, 4, 4, 8), nullptr);
  EXPECT_EQ(PP_OV_Frame::makeGradientedImage(nullptr, 0, 4, 8), nullptr);
}

// With the generated art: every frame of the catalogue is a PP_OV_Frame, finds all its
// pieces, and draws a border at full size and in a thumbnail.
TEST(CatalogueFrames, EveryFrameRendersAtFullSizeAndAsAThumbnail) {
  foundation::Bundle::mainBundle().setResourceDirectoryForTesting("");
  registerAllEffects();
  const auto& entries = PostProcessesManager::sharedPostProcessesManager().postProcesses();
  const auto source = harness::ramp(300, 200);
  const harness::Render plain = harness::readImage(source, {});
  int frames = 0;
  for (PostProcess* entry : entries) {
    if (!entry->isFrame()) continue;
    ++frames;
    auto* f = dynamic_cast<PP_OV_Frame*>(entry);
    ASSERT_NE(f, nullptr) << entry->get_name();
    SCOPED_TRACE(f->get_name());
    testing::internal::CaptureStderr();
    const harness::Render full = harness::renderFullSize(*f, source);
    const harness::Render thumbnail = harness::renderSmallPreview(*f, source);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "every piece is there";
    ASSERT_TRUE(full.ok());
    ASSERT_TRUE(thumbnail.ok());
    EXPECT_EQ(thumbnail.width, 176);
    EXPECT_EQ(thumbnail.height, 132);

    const int border = f->layout().imageUnderFrame ? 0 : (full.width - 300) / 2;
    if (f->layout().imageUnderFrame) {
      EXPECT_EQ(full.width, 300);
      EXPECT_EQ(full.height, 200);
    } else {
      EXPECT_GT(border, 5);
      EXPECT_EQ(full.height - 200, full.width - 300);
    }
    // Something was drawn along the top: in the border's outer rows, one at least differs
    // from the bare canvas (or the photo, under the frame) along most of its length.
    const int band = f->layout().imageUnderFrame ? 12 : border;
    int bestRow = 0;
    for (int y = 0; y < band; ++y) {
      int changed = 0;
      for (int x = 0; x < full.width; ++x) {
        const Rgb bare = f->layout().imageUnderFrame ? plain.rgb(x, y) : kWhite;
        changed += !near(full.rgb(x, y), bare, 8);
      }
      bestRow = std::max(bestRow, changed);
    }
    EXPECT_GT(bestRow, full.width / 2);
  }
  EXPECT_EQ(frames, 41);
}

// The checkered art frame's squares stay black and white up to the corner blocks: where the
// edge meets a corner no grey bar lies across the face (a square's own edge is a line or
// two of grey), along the top and down the left side, at two photo shapes.
TEST(CatalogueFrames, TheCheckeredFrameIsSharpUpToItsCorners) {
  foundation::Bundle::mainBundle().setResourceDirectoryForTesting("");
  registerAllEffects();
  PostProcess* checkered =
      PostProcessesManager::sharedPostProcessesManager().postProcessWithName("Art Frame 2");
  ASSERT_NE(checkered, nullptr);
  auto grey = [](const Rgb& c) {
    return std::all_of(c.begin(), c.end(), [](uint8_t v) { return v > 60 && v < 190; });
  };
  for (auto [width, height] : {std::pair{1600, 1200}, std::pair{900, 1300}}) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    const harness::Render framed =
        harness::renderFullSize(*checkered, harness::ramp(width, height));
    ASSERT_TRUE(framed.ok());
    const int border = (framed.width - width) / 2;
    // The longest run of lines across the face, next to the upper-left corner, that are
    // mostly grey; `at(along, across)` reads the edge.
    auto longestGreyRun = [&](const std::function<Rgb(int, int)>& at) {
      int run = 0, longest = 0;
      for (int along = border; along < border * 3; ++along) {
        int greyCount = 0, count = 0;
        for (int across = border * 2 / 10; across < border * 8 / 10; ++across, ++count)
          greyCount += grey(at(along, across));
        run = greyCount * 10 >= count * 6 ? run + 1 : 0;
        longest = std::max(longest, run);
      }
      return longest;
    };
    EXPECT_LE(longestGreyRun([&](int along, int across) { return framed.rgb(along, across); }), 3)
        << "along the top";
    EXPECT_LE(longestGreyRun([&](int along, int across) { return framed.rgb(across, along); }), 3)
        << "down the left side";
  }
}

} // namespace
