/*
 * Checks how ImageEditable copies a picture into memory and reads it back by pixel, by position in
 * a target of another size, and by bilinear sampling. The overlay tests write small pictures into
 * a temporary resource folder, load them by name and compare the copy with the colours they were
 * drawn from. The grid colours encode the column and row, so a wrong size, turn or offset shows up
 * as a wrong colour. Missing pictures, empty targets and positions outside the copy must give
 * defined values. A last test covers the UUID strings.
 */
#include "engine/ImageEditable.h"
#include "engine/DizazErozidoAdditonal.h"

#include "platform/foundation/Bundle.h"
#include "platform/graphics/NSImage.h"
#include "platform/imageio/ImageDestination.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <set>
#include <vector>

using graphics::Image;
using graphics::ImageRef;
using graphics::PixelLayout;

namespace {

using Rgb = std::array<uint8_t, 3>;

ImageRef rgbx(int width, int height, const std::function<Rgb(int, int)>& colour) {
  // size_t comes first, so the product is not formed in int, which could overflow for large
  // pictures.
  std::vector<uint8_t> bytes(size_t(width) * height * 4);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const Rgb c = colour(x, y);
      uint8_t* p = &bytes[(size_t(y) * width + x) * 4];
      p[0] = c[0];
      p[1] = c[1];
      p[2] = c[2];
      p[3] = 255;
    }
  return Image::create(width, height, PixelLayout::RGBX8, size_t(width) * 4, std::move(bytes));
}

// Pixel (x, y) of a picture: red counts columns, green rows.
Rgb grid(int x, int y) {
  // Values wrap at 256: grid(19, 29) computes 380 and 870, stored as 124 and 102. Expected colours
  // go through the same function, so they wrap alike.
  return {uint8_t(20 * x), uint8_t(30 * y), 7};
}

std::array<int, 3> ints(const Rgb& c) {
  return {c[0], c[1], c[2]};
}

std::array<int, 3> bytesOf(const pixel_t& p) {
  // Rounds instead of truncating, because a byte divided by 255 and multiplied back may land just
  // below the whole number.
  return {int(std::lround(p.r * 255)), int(std::lround(p.g * 255)), int(std::lround(p.b * 255))};
}

// Overlay pictures written into a temporary resource folder for one test.
class OverlayResources : public ::testing::Test {
protected:
  void SetUp() override {
    foundation::Bundle::mainBundle().setResourceDirectoryForTesting(dir_.path().string());
  }
  void TearDown() override { foundation::Bundle::mainBundle().setResourceDirectoryForTesting(""); }

  // A fatal check in here leaves this helper but not the calling test, which goes on without the
  // picture.
  void write(const std::string& fileName, const ImageRef& bitmap, const char* type) {
    auto destination = imageio::ImageDestination::createWithPath(dir_.file(fileName), type);
    ASSERT_TRUE(destination);
    destination->addImage(bitmap);
    ASSERT_TRUE(destination->finalize());
  }

  testsupport::TempDir dir_;
};

} // namespace

TEST_F(OverlayResources, CopySizeFollowsThePicturesOrientation) {
  write("wide.png", rgbx(30, 20, grid), "public.png");
  write("tall.png", rgbx(20, 30, grid), "public.png");
  struct Case {
    const char* name;
    int w, h;
    uint64_t width, height;
  };
  // The names give the picture's shape: "wide" is 30 × 20 and "tall" is 20 × 30. For a landscape
  // target the copy takes the picture's orientation; for a portrait target the sides are swapped,
  // so 40 × 60 gives 60 × 40 for both pictures.
  const std::vector<Case> cases = {
      {"wide", 60, 40, 60, 40}, // landscape target, landscape picture
      {"tall", 60, 40, 40, 60}, // landscape target, portrait picture: turned
      {"wide", 40, 60, 60, 40}, // portrait target: always wider than tall
      {"tall", 40, 60, 60, 40}, {"wide", 40, 40, 40, 40},
  };
  for (const Case& c : cases) {
    const auto overlay = ImageEditable::setup_overlay(c.name, c.w, c.h);
    EXPECT_EQ(overlay->width(), c.width) << c.name << " " << c.w << "x" << c.h;
    EXPECT_EQ(overlay->height(), c.height) << c.name << " " << c.w << "x" << c.h;
    // Rows have no padding: 60 pixels take 240 bytes.
    EXPECT_EQ(overlay->bytesPerRow(), 4 * c.width);
    EXPECT_EQ(overlay->bytesPerPixel(), 4u);
    EXPECT_EQ(overlay->bitsPerComponent(), 8u);
    EXPECT_FLOAT_EQ(overlay->get_alpha_x(0, 0), 1.0f); // drawn pixels are opaque
  }
  // This variant takes no target size and keeps the picture's own. The exact colour of the last
  // pixel shows that nothing was scaled or turned.
  const auto own = ImageEditable::setup_overlay_e("tall");
  EXPECT_EQ(own->width(), 20u);
  EXPECT_EQ(own->height(), 30u);
  EXPECT_EQ(bytesOf(own->get_pixel_x(19, 29)), ints(grid(19, 29)));
}

TEST_F(OverlayResources, JpegComesBeforePng) {
  write("both.jpg", rgbx(4, 4, [](int, int) { return Rgb{250, 0, 0}; }), "public.jpeg");
  write("both.png", rgbx(4, 4, [](int, int) { return Rgb{0, 0, 250}; }), "public.png");
  const auto overlay = ImageEditable::setup_overlay_e("both");
  // JPEG is lossy, so the colour is checked against limits and not for equality.
  const pixel_t p = overlay->get_pixel_x(1, 1);
  EXPECT_GT(p.r, 0.9f);
  EXPECT_LT(p.b, 0.1f);
}

TEST_F(OverlayResources, PortraitTargetsSampleTheTurnedCopyInside) {
  // A 6 × 4 picture for a 4 × 6 target: the copy is 6 × 4, pixel for pixel the picture.
  write("strip.png", rgbx(6, 4, grid), "public.png");
  const auto overlay = ImageEditable::setup_overlay("strip", 4, 6);
  ASSERT_EQ(overlay->width(), 6u);
  ASSERT_EQ(overlay->height(), 4u);
  struct Case {
    int x, y;   // in the 4 × 6 target
    int cx, cy; // the copy's pixel
  };
  // The target position is scaled to the copy and truncated. For (1, 4): 1/4 × 6 = 1.5 gives
  // column 1, and 4/6 × 4 = 2.67 gives row 2.
  const std::vector<Case> cases = {
      {0, 0, 0, 0},
      {3, 5, 4, 3}, // the last column and row: trunc(3/4 × 6), trunc(5/6 × 4), inside
      {2, 3, 3, 2},
      {1, 4, 1, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bytesOf(overlay->get_pixel_relative_x(c.x, c.y, 4, 6)), ints(grid(c.cx, c.cy)))
        << c.x << "," << c.y;
    EXPECT_FLOAT_EQ(overlay->get_alpha_relative_x(c.x, c.y, 4, 6), 1.0f);
  }
  // Positions past the target and empty targets read nothing.
  EXPECT_EQ(bytesOf(overlay->get_pixel_relative_x(4, 0, 4, 6)), (std::array<int, 3>{0, 0, 0}));
  // A zero width or height cannot be divided by, so such reads must answer zero before any
  // scaling.
  EXPECT_EQ(bytesOf(overlay->get_pixel_relative_x(0, 0, 0, 6)), (std::array<int, 3>{0, 0, 0}));
  EXPECT_EQ(overlay->get_alpha_relative_x(0, 0, 4, 0), 0.0f);
}

TEST_F(OverlayResources, MissingPicturesGiveOnesOrAnEmptyCopyThatAnswersZero) {
  const auto filled = ImageEditable::setup_overlay("nowhere", 6, 4);
  ASSERT_EQ(filled->width(), 4u); // h × w: a missing picture is not wider than tall
  ASSERT_EQ(filled->height(), 6u);
  for (uint64_t i = 0; i < 4 * 6 * 4; ++i)
    ASSERT_EQ(filled->data()[i], 1);
  // Each byte of the filled copy is 1, so its alpha reads 1/255 and not the 1.0 of a drawn pixel.
  EXPECT_FLOAT_EQ(filled->get_alpha_x(3, 5), 1.0f / 255.0f);

  // Without a target size there is nothing to fill, so the copy is 0 × 0 with null data, and each
  // kind of read below has to cope with that.
  const auto empty = ImageEditable::setup_overlay_e("nowhere");
  EXPECT_EQ(empty->width(), 0u);
  EXPECT_EQ(empty->height(), 0u);
  EXPECT_EQ(empty->data(), nullptr);
  for (const float u : {0.0f, 0.5f, 1.0f}) {
    EXPECT_EQ(bytesOf(empty->get_pixel_u(u, u)), (std::array<int, 3>{0, 0, 0}));
    EXPECT_EQ(bytesOf(empty->get_pixel_relative_e_x(3, 3, 10, 10)), (std::array<int, 3>{0, 0, 0}));
  }
  EXPECT_EQ(bytesOf(empty->get_pixel_relative_x(0, 0, 10, 10)), (std::array<int, 3>{0, 0, 0}));
  EXPECT_EQ(empty->get_alpha_x(0, 0), 0.0f);
}

TEST(ImageEditable, BilinearSamplesInsideTheLastCell) {
  // 2 × 2: red 0, 40 / 80, 120; green 200 everywhere.
  const auto picture = graphics::NSImage::imageWithCGImage(rgbx(2, 2, [](int x, int y) {
    // Red grows by 40 per column and 80 per row, so each sampled value can be worked out by hand.
    return Rgb{uint8_t(40 * x + 80 * y), 200, 0};
  }));
  ImageEditable copy;
  ASSERT_TRUE(copy.init_with_image(picture.get()));
  EXPECT_EQ(bytesOf(copy.get_pixel_u(0, 0)), (std::array<int, 3>{0, 200, 0}));
  // Positions are u × width: a quarter lies between the pixels, the middle on pixel (1, 1).
  EXPECT_FLOAT_EQ(copy.get_pixel_u(0.25f, 0.25f).r, 60.0f / 255.0f); // mean of the four
  // 0.5 × 2 = 1 falls exactly on pixel (1, 1), whose red is 40 + 80 = 120.
  EXPECT_FLOAT_EQ(copy.get_pixel_u(0.5f, 0.5f).r, 120.0f / 255.0f);
  // Position 0.5 in the top row lies halfway between red 0 and 40, which gives 20.
  EXPECT_FLOAT_EQ(copy.get_pixel_u(0.25f, 0.0f).r, 20.0f / 255.0f);
  // u = 1 extrapolates from the last cell (tx = 2); values beyond 1 clamp first.
  EXPECT_FLOAT_EQ(copy.get_pixel_u(1.0f, 0.0f).r, 80.0f / 255.0f);
  // 7 clamps to 1 and -3 to 0, so this is the same sample as the line above.
  EXPECT_FLOAT_EQ(copy.get_pixel_u(7.0f, -3.0f).r, 80.0f / 255.0f);
  EXPECT_FLOAT_EQ(copy.get_pixel_u(std::nanf(""), 0.0f).r, 0.0f);
  // Pixel 1 of 4 is u = 0.25, the mean of the four pixels again.
  EXPECT_FLOAT_EQ(copy.get_pixel_relative_e_x(1, 1, 4, 4).r, 60.0f / 255.0f);

  // Narrower than two pixels: no cell to sample.
  const auto line = graphics::NSImage::imageWithCGImage(rgbx(1, 5, grid));
  ImageEditable thin;
  ASSERT_TRUE(thin.init_with_image(line.get()));
  // Bilinear sampling needs a neighbour to the right, which a single column lacks; reading one
  // pixel directly still works.
  EXPECT_EQ(bytesOf(thin.get_pixel_u(0.5f, 0.5f)), (std::array<int, 3>{0, 0, 0}));
  EXPECT_EQ(bytesOf(thin.get_pixel_x(0, 4)), (std::array<int, 3>{0, 120, 7}));
}

TEST(ImageEditable, PixelReadsStayInsideThePixels) {
  const auto picture = graphics::NSImage::imageWithCGImage(rgbx(3, 2, grid));
  ImageEditable copy;
  ASSERT_TRUE(copy.init_with_image(picture.get()));
  EXPECT_EQ(bytesOf(copy.get_pixel_x(2, 1)), (std::array<int, 3>{40, 30, 7}));
  // The first position outside each of the four edges of the 3 × 2 picture.
  for (const auto& [x, y] : std::vector<std::pair<int, int>>{{-1, 0}, {0, -1}, {3, 0}, {0, 2}}) {
    EXPECT_EQ(bytesOf(copy.get_pixel_x(x, y)), (std::array<int, 3>{0, 0, 0}));
    EXPECT_EQ(copy.get_alpha_x(x, y), 0.0f);
  }
  // The size setters change the numbers only; reads never go past the pixels.
  const auto corner = bytesOf(copy.get_pixel_u(1.0f, 1.0f));
  // If sampling used the new width, u = 1 would mean position 100 instead of 3, and the corner
  // colour taken before would change.
  copy.setWidth(100);
  copy.setHeight(100);
  EXPECT_EQ(copy.width(), 100u);
  EXPECT_EQ(bytesOf(copy.get_pixel_x(50, 1)), (std::array<int, 3>{0, 0, 0}));
  EXPECT_EQ(bytesOf(copy.get_pixel_x(2, 1)), (std::array<int, 3>{40, 30, 7}));
  EXPECT_EQ(bytesOf(copy.get_pixel_u(1.0f, 1.0f)), corner);

  // A stretched copy: every pixel drawn, none left at the fill value.
  ImageEditable stretched;
  ASSERT_TRUE(stretched.init_with_image(picture.get(), 9, 4));
  EXPECT_EQ(stretched.width(), 9u);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 9; ++x)
      ASSERT_FLOAT_EQ(stretched.get_alpha_x(x, y), 1.0f) << x << "," << y;
  // A refused size returns false and leaves the copy empty, not with the 9 columns of the previous
  // call, so callers must check the result.
  EXPECT_FALSE(stretched.init_with_image(picture.get(), 200000, 2));
  EXPECT_EQ(stretched.width(), 0u);
}

TEST(StringWithUUID, NewThirtySixCharacterStringEachTime) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    const std::string uuid = DizazErozidoAdditonal::stringWithUUID();
    EXPECT_EQ(uuid.size(), 36u);
    // The standard form has 32 hex digits and 4 hyphens, 36 characters in all. The first group is
    // 8 digits long, which puts a hyphen at index 8.
    EXPECT_EQ(uuid[8], '-');
    seen.insert(uuid);
  }
  // A set drops duplicates, so one repeated string would make the count less than 50.
  EXPECT_EQ(seen.size(), 50u);
}
