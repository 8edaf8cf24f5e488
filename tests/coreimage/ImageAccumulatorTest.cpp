/*
 * Exercises an accumulator that stores pixels in a fixed format and extent, is written through
 * setImage and is read back through image(). The tests compare exact bytes or pixel values after
 * whole writes, a partial write and a write whose source is the accumulator itself. They rely on
 * image() giving a snapshot that later writes leave alone.
 */
#include "CoreImageFixtures.h"

#include "platform/coreimage/CIImageAccumulator.h"

#include <gtest/gtest.h>

using namespace coreimage;
using namespace coreimage_test;
using graphics::AffineTransform;
using graphics::Rect;

TEST(ImageAccumulator, StoresImagesInItsFormat) {
  for (PixelLayout format : {PixelLayout::RGBA16, PixelLayout::ARGB8}) {
    // Larger than one storage tile, so tile seams are crossed.
    const auto source = noise(300, 270, format, 31);
    auto accumulator = CIImageAccumulator::imageAccumulatorWithExtent(Rect(0, 0, 300, 270), format);
    ASSERT_TRUE(accumulator);
    EXPECT_EQ(accumulator->format(), format);
    EXPECT_EQ(renderBytes(accumulator->image(), Rect(0, 0, 1, 1), PixelLayout::ARGB8),
              (std::vector<uint8_t>{0, 0, 0, 0})); // starts transparent
    accumulator->setImage(CIImage::imageWithCGImage(source));
    // Source, storage and render share one format, so the bytes must match exactly, with no
    // rounding on the way.
    EXPECT_EQ(renderBytes(accumulator->image(), accumulator->extent(), format), bytesOf(source));
  }
}

TEST(ImageAccumulator, DirtyRectangleUpdatesOnlyItsPixelsAndSnapshotsStay) {
  auto accumulator =
      CIImageAccumulator::imageAccumulatorWithExtent(Rect(0, 0, 300, 280), PixelLayout::RGBA16);
  accumulator->setImage(CIImage::imageWithColor(graphics::Color::black()));
  // Taken before the partial write; it must stay black while the accumulator changes.
  const CIImageRef before = accumulator->image();
  // A fractional rectangle touches every pixel it overlaps: x 250..259, y 255..261.
  accumulator->setImage(CIImage::imageWithColor(graphics::Color::white()),
                        Rect(250.5, 255.2, 9, 6.5));
  const CIImageRef after = accumulator->image();
  for (int y = 250; y < 270; ++y) {
    for (int x = 245; x < 265; ++x) {
      // The edges grow outward to whole pixels: 250.5 drops to 250 and 250.5 + 9 = 259.5 rises to
      // 260, while 255.2 drops to 255 and 255.2 + 6.5 = 261.7 rises to 262. The loops go a few
      // pixels beyond on each side to catch spill.
      const bool inside = x >= 250 && x < 260 && y >= 255 && y < 262;
      EXPECT_EQ(after->pixel(x, y).r, inside ? 1.0f : 0.0f) << x << "," << y;
      EXPECT_EQ(before->pixel(x, y).r, 0.0f) << x << "," << y;
    }
  }
}

TEST(ImageAccumulator, WritesBackAnImageMadeFromItsOwnContents) {
  auto accumulator =
      CIImageAccumulator::imageAccumulatorWithExtent(Rect(0, 0, 260, 3), PixelLayout::ARGB8);
  const auto source = noise(260, 3, PixelLayout::ARGB8, 41);
  accumulator->setImage(CIImage::imageWithCGImage(source));
  // Shift right by one pixel, reading the contents being overwritten.
  accumulator->setImage(
      accumulator->image()->imageByApplyingTransform(AffineTransform::makeTranslation(1, 0)));
  const auto bytes = renderBytes(accumulator->image(), accumulator->extent(), PixelLayout::ARGB8);
  const auto original = bytesOf(source);
  for (int row = 0; row < 3; ++row) {
    const size_t start = size_t(row) * 260 * 4;
    // Nothing lies to the left of the first column, so the shift leaves its pixel transparent.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + start, bytes.begin() + start + 4),
              (std::vector<uint8_t>{0, 0, 0, 0}));
    // The other 259 pixels of the row equal the original ones starting one pixel earlier. Writing
    // in place from left to right would instead smear pixels already overwritten.
    EXPECT_TRUE(std::equal(bytes.begin() + start + 4, bytes.begin() + start + 260 * 4,
                           original.begin() + start));
  }
}

TEST(ImageAccumulator, RefusesBadExtentsAndFormats) {
  using A = CIImageAccumulator;
  EXPECT_FALSE(A::imageAccumulatorWithExtent(Rect(0, 0, 4, 4), PixelLayout::RGBA8));
  EXPECT_FALSE(A::imageAccumulatorWithExtent(Rect(0, 0, 0, 4), PixelLayout::RGBA16));
  EXPECT_FALSE(A::imageAccumulatorWithExtent(infiniteRect(), PixelLayout::RGBA16));
  // 1e7 by 1e7 is 1e14 pixels, or 4e14 bytes at four bytes each, so creation must fail with null
  // rather than try to allocate.
  EXPECT_FALSE(A::imageAccumulatorWithExtent(Rect(0, 0, 1e7, 1e7), PixelLayout::ARGB8));
}
