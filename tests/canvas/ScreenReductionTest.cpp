#include "canvas/ScreenReduction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

graphics::ImageRef bitmap(int width, int height, graphics::PixelLayout layout,
                          uint8_t (*byteAt)(int x, int y, int byte)) {
  const int bytes = graphics::bytesPerPixel(layout);
  std::vector<uint8_t> pixels(size_t(width) * height * bytes);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int b = 0; b < bytes; ++b)
        pixels[(size_t(y) * width + x) * bytes + b] = byteAt(x, y, b);
  return graphics::Image::create(width, height, layout, size_t(width) * bytes, std::move(pixels));
}

uint8_t ramp(int x, int y, int byte) {
  return uint8_t((x * 7 + y * 13 + byte * 50) % 256);
}

TEST(ScreenReduction, BlockSideIsThePowerOfTwoThePhotoIsShrunkBy) {
  auto photo = bitmap(6000, 4000, graphics::PixelLayout::XRGB8, ramp);
  struct Case {
    graphics::Size drawn;
    int side;
  } cases[] = {{{6000, 4000}, 1}, {{3001, 2001}, 1}, {{3000, 2000}, 2}, {{1200, 800}, 4},
               {{1200, 300}, 4},  {{700, 500}, 8},   {{0, 0}, 1},       {{12000, 8000}, 1}};
  for (const Case& c : cases)
    EXPECT_EQ(ScreenReduction::blockSide(*photo, c.drawn), c.side)
        << c.drawn.width << "x" << c.drawn.height;
}

// The first byte of `small` that is not the rounded mean of its block of `side` pixels of
// `ramp` over `width` × `height` pixels, as "x,y byte b"; empty when there is none.
std::string firstWrongAverage(const graphics::Image& small, int width, int height, int side) {
  for (int by = 0; by < small.height(); ++by)
    for (int bx = 0; bx < small.width(); ++bx)
      for (int b = 0; b < 4; ++b) {
        int sum = 0, count = 0;
        for (int y = by * side; y < std::min(height, (by + 1) * side); ++y)
          for (int x = bx * side; x < std::min(width, (bx + 1) * side); ++x, ++count)
            sum += ramp(x, y, b);
        if (small.row(by)[bx * 4 + b] != (sum + count / 2) / count)
          return std::to_string(bx) + "," + std::to_string(by) + " byte " + std::to_string(b);
      }
  return {};
}

// Each pixel the rounded mean of its block, the short blocks at the right and bottom edges
// averaged over the pixels they hold; the layout is kept.
TEST(ScreenReduction, AveragesEveryByteOverItsBlockIncludingShortEdgeBlocks) {
  const int width = 11, height = 7, side = 4;
  auto photo = bitmap(width, height, graphics::PixelLayout::RGBA8, ramp);
  auto small = ScreenReduction::reduced(*photo, side);
  ASSERT_NE(small, nullptr);
  EXPECT_EQ(small->width(), 3);
  EXPECT_EQ(small->height(), 2);
  EXPECT_EQ(small->layout(), graphics::PixelLayout::RGBA8);
  EXPECT_EQ(firstWrongAverage(*small, width, height, side), "");
}

// A photo large enough that its rows are averaged on several cores at once: every band of
// rows gives the same exact means, at each block side, short edge blocks included.
TEST(ScreenReduction, AveragesLargePhotosExactlyAcrossBandsOfRows) {
  const int width = 1003, height = 901;
  auto photo = bitmap(width, height, graphics::PixelLayout::XRGB8, ramp);
  for (int side : {1, 2, 8, 64}) {
    SCOPED_TRACE("side " + std::to_string(side));
    auto small = ScreenReduction::reduced(*photo, side);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(small->width(), (width + side - 1) / side);
    EXPECT_EQ(small->height(), (height + side - 1) / side);
    EXPECT_EQ(small->layout(), graphics::PixelLayout::XRGB8);
    EXPECT_EQ(firstWrongAverage(*small, width, height, side), "");
  }
}

TEST(ScreenReduction, DrawsTheFullBitmapWhenShownLargeOrNotAveragable) {
  ScreenReduction reduction;
  auto photo = bitmap(64, 64, graphics::PixelLayout::XRGB8, ramp);
  EXPECT_EQ(reduction.bitmapToDraw(photo, {40, 40}), photo);
  auto grey = bitmap(64, 64, graphics::PixelLayout::Gray8, ramp);
  EXPECT_EQ(reduction.bitmapToDraw(grey, {8, 8}), grey);

  // Shown small: a reduced copy, made once for the same photo and size.
  auto first = reduction.bitmapToDraw(photo, {16, 16});
  ASSERT_NE(first, photo);
  EXPECT_EQ(first->width(), 16);
  EXPECT_EQ(reduction.bitmapToDraw(photo, {13, 13}), first);
  auto other = bitmap(64, 64, graphics::PixelLayout::XRGB8, ramp);
  EXPECT_NE(reduction.bitmapToDraw(other, {16, 16}), first);
}

} // namespace
