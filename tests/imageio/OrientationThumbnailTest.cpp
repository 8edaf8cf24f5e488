/*
 * Checks that pictures are turned upright according to their orientation, and that thumbnails get
 * the right size and content. Small pictures of known colours are saved losslessly and read back
 * through ImageSource, so each pixel's place can be compared exactly. Larger ramps test the
 * fitting of the longer side, and a table tests the scale that JpegReader picks for its reduced
 * decode.
 */
#include "ImageIOTestSupport.h"
#include "support/TempDir.h"

#include "platform/imageio/ImageSource.h"
#include "platform/imageio/JpegReader.h"

#include <gtest/gtest.h>

using namespace imageio_test;
using foundation::Value;
using graphics::PixelLayout;

namespace {

// Six far-apart colours, stored as
//   A B C
//   D E F
constexpr uint32_t A = 0xFF0000, B = 0x00FF00, C = 0x0000FF, D = 0xFFFF00, E = 0x00FFFF,
                   F = 0xFF00FF;

// Width and height are those of the upright result, so orientations 5 to 8, which swap the axes,
// expect 2 by 3.
struct OrientationCase {
  int orientation;
  int width;
  int height;
  std::vector<uint32_t> upright; // row by row
};

std::vector<uint32_t> colorsOf(const graphics::Image& image) {
  std::vector<uint32_t> colors;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const Rgba16 p = pixelAt(image, x, y);
      // Undoes the widening of 8-bit samples exactly: 65535 / 257 is 255 again.
      colors.push_back((p.r / 257) << 16 | (p.g / 257) << 8 | (p.b / 257));
    }
  return colors;
}

TEST(OrientationTest, EveryOrientationTurnsThe3x2PictureUpright) {
  // Orientation 6 needs a quarter turn clockwise: the left column, read from the bottom, becomes
  // the first row, so ABC over DEF turns into DA, EB, FC.
  const std::vector<OrientationCase> cases = {
      {1, 3, 2, {A, B, C, D, E, F}}, {2, 3, 2, {C, B, A, F, E, D}}, {3, 3, 2, {F, E, D, C, B, A}},
      {4, 3, 2, {D, E, F, A, B, C}}, {5, 2, 3, {A, D, B, E, C, F}}, {6, 2, 3, {D, A, E, B, F, C}},
      {7, 2, 3, {F, C, E, B, D, A}}, {8, 2, 3, {C, F, B, E, A, D}},
  };
  testsupport::TempDir dir;
  auto stored = makeImageFromColors(3, 2, {A, B, C, D, E, F});
  for (const char* type : {"public.tiff", "public.png"}) {
    for (const OrientationCase& c : cases) {
      SCOPED_TRACE(std::string(type) + " orientation " + std::to_string(c.orientation));
      Value properties;
      properties["Orientation"] = c.orientation;
      save(stored, dir.file("o"), type, properties);
      auto source = imageio::ImageSource::createWithPath(dir.file("o"));
      ASSERT_TRUE(source);
      EXPECT_EQ(source->propertiesAtIndex(0)["Orientation"].toInteger(), c.orientation);

      // A limit of 16 is above both sides of the picture, so nothing is scaled and the colours
      // must match exactly.
      auto upright = source->thumbnailAtIndex(0, 16, true);
      ASSERT_TRUE(upright);
      EXPECT_EQ(upright->width(), c.width);
      EXPECT_EQ(upright->height(), c.height);
      EXPECT_EQ(colorsOf(*upright), c.upright);

      // Without the turn, both the thumbnail and the full image must keep the stored order,
      // whatever the orientation says.
      auto asStored = source->thumbnailAtIndex(0, 16, false);
      ASSERT_TRUE(asStored);
      EXPECT_EQ(colorsOf(*asStored), colorsOf(*stored));
      EXPECT_EQ(colorsOf(*source->imageAtIndex(0)), colorsOf(*stored));
    }
  }
}

TEST(ThumbnailTest, FitsTheLongerSideAndNeverEnlarges) {
  testsupport::TempDir dir;
  auto original = makeTestImage(1200, 800, PixelLayout::RGBX8);
  save(original, dir.file("big.jpg"), "public.jpeg");
  save(makeTestImage(300, 500, PixelLayout::RGBA16), dir.file("tall.png"), "public.png");
  auto jpeg = imageio::ImageSource::createWithPath(dir.file("big.jpg"));
  auto png = imageio::ImageSource::createWithPath(dir.file("tall.png"));
  ASSERT_TRUE(jpeg && png);

  struct Case {
    const imageio::ImageSource* source;
    int maxPixelSize, width, height;
  };
  // The shorter side is rounded: 800 * 100 / 1200 is 66.7, so 67. A limit of 0 means none, 5000
  // does not enlarge, and a limit of 1 still leaves one pixel on each side.
  for (const Case& c : {Case{jpeg.get(), 300, 300, 200}, Case{jpeg.get(), 100, 100, 67},
                        Case{jpeg.get(), 5000, 1200, 800}, Case{jpeg.get(), 0, 1200, 800},
                        Case{png.get(), 250, 150, 250}, Case{png.get(), 1, 1, 1}}) {
    SCOPED_TRACE(c.maxPixelSize);
    auto thumbnail = c.source->thumbnailAtIndex(0, c.maxPixelSize, false);
    ASSERT_TRUE(thumbnail);
    EXPECT_EQ(thumbnail->width(), c.width);
    EXPECT_EQ(thumbnail->height(), c.height);
  }
  // Scaling must not reduce 16-bit samples to 8 bits.
  EXPECT_EQ(png->thumbnailAtIndex(0, 100, false)->layout(), PixelLayout::RGBA16);

  // The reduced decode still shows the picture: red runs left to right, green top
  // to bottom.
  auto small = jpeg->thumbnailAtIndex(0, 150, false);
  ASSERT_TRUE(small);
  // At a limit of 150 the picture is 150 by 100, so column 149 and row 99 carry the full 255. The
  // tolerance of 8 leaves room for JPEG loss and resampling.
  for (int y = 0; y < 100; y += 11)
    for (int x = 0; x < 150; x += 13) {
      const Rgba16 p = pixelAt(*small, x, y);
      EXPECT_NEAR(p.r / 257.0, 255.0 * x / 149, 8) << x << "," << y;
      EXPECT_NEAR(p.g / 257.0, 255.0 * y / 99, 8) << x << "," << y;
    }
}

TEST(ThumbnailTest, LargeJpegsDecodeAtTheSmallestScaleThatStillFits) {
  struct Case {
    int width, height, maxPixelSize, denominator;
  };
  // The longer side after the division must still reach the limit: 4000 / 8 = 500 serves 500, but
  // 501 needs 4000 / 4 = 1000. For 3000 by 4000 at 600, 4000 / 8 falls short, so 4 is chosen.
  for (const Case& c :
       {Case{4000, 3000, 500, 8}, Case{4000, 3000, 501, 4}, Case{4000, 3000, 1000, 4},
        Case{4000, 3000, 2000, 2}, Case{4000, 3000, 2001, 1}, Case{4000, 3000, 0, 1},
        Case{3000, 4000, 600, 4}, Case{64, 64, 64, 1}}) {
    EXPECT_EQ(imageio::JpegReader::scaleDenominator(c.width, c.height, c.maxPixelSize),
              c.denominator)
        << c.width << "x" << c.height << " max " << c.maxPixelSize;
  }
}

} // namespace
