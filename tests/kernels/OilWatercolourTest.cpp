/*
 * Runs the oilify and watercolor kernels on small images whose result is known in advance, or must
 * at least not vary with the thread count. oilify goes through a helper that returns a fresh
 * buffer; watercolor is called directly and also leaves a mark in byte 0 of each pixel.
 */
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "KernelTestSupport.h"
#include "kernels/OilWatercolour.h"

namespace {

using kerneltest::noiseBytes;
using kerneltest::ScopedKernelThreads;
using kerneltest::uniformARGB;

std::vector<uint8_t> oil(const std::vector<uint8_t>& src, int w, int h, float size) {
  std::vector<uint8_t> dst(src.size(), 0);
  oilify(src.data(), dst.data(), w, h, size);
  return dst;
}

TEST(OilWatercolour, OilifyBelowSizeTwoKeepsEveryByte) {
  constexpr int kW = 13, kH = 9;
  const std::vector<uint8_t> src = noiseBytes(kW * kH * 4, 4);
  // NaN compares false with every number, so a plain size < 2 test would let it through; it must
  // end in the copy too.
  for (float size : {0.0f, 1.0f, 1.99f, -6.0f, std::numeric_limits<float>::quiet_NaN()})
    EXPECT_EQ(oil(src, kW, kH, size), src) << size;
}

TEST(OilWatercolour, FlatImagesComeOutUnchanged) {
  constexpr int kW = 24, kH = 17;
  std::vector<uint8_t> flat = uniformARGB(kW, kH, 12, 200, 255);
  for (float size : {5.0f, 9.0f, 1000.0f})
    EXPECT_EQ(oil(flat, kW, kH, size), flat) << size;

  std::vector<uint8_t> dst(flat.size(), 9);
  watercolor(flat.data(), dst.data(), kW, kH, 0);
  for (size_t i = 0; i < dst.size(); i += 4) {
    ASSERT_EQ(dst[i], 1) << "visited mark";
    ASSERT_TRUE(dst[i + 1] == 12 && dst[i + 2] == 200 && dst[i + 3] == 255);
  }
}

TEST(OilWatercolour, OilifyLetsTheDominantLevelWinUpToTheBorder) {
  // A black image with one white pixel in a corner and one in the middle.
  constexpr int kW = 15, kH = 11;
  std::vector<uint8_t> src = uniformARGB(kW, kH, 0, 0, 0);
  // Byte offsets of pixel (0, 0) and of the centre (7, 5). The corner has the fewest neighbours,
  // so a lone white pixel has its best chance there, and must still lose.
  for (int at : {0, (5 * kW + 7) * 4})
    src[at + 1] = src[at + 2] = src[at + 3] = 255;
  const auto dst = oil(src, kW, kH, 6.0f);
  for (size_t i = 0; i < dst.size(); i += 4)
    for (int c = 1; c <= 3; ++c)
      ASSERT_EQ(dst[i + c], 0) << i / 4;
}

TEST(OilWatercolour, OilifyIsTheSameOnAnyNumberOfThreads) {
  constexpr int kW = 160, kH = 120;
  const std::vector<uint8_t> src = noiseBytes(kW * kH * 4, 5);
  std::vector<uint8_t> one, many;
  {
    ScopedKernelThreads threads(1);
    one = oil(src, kW, kH, 7.0f);
  }
  {
    ScopedKernelThreads threads(4);
    many = oil(src, kW, kH, 7.0f);
  }
  EXPECT_EQ(one, many);
}

TEST(OilWatercolour, WatercolorRegionsStayWithinToleranceAndSize) {
  // Every pixel has grey 85; red runs 0..99 across the image.
  constexpr int kW = 100, kH = 100;
  std::vector<uint8_t> src(kW * kH * 4, 0);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      // Red and green add up to 255 and blue is 0, so grey never stops a region and only the size
      // limit does.
      uint8_t* p = &src[(y * kW + x) * 4];
      p[1] = uint8_t(x);
      p[2] = uint8_t(255 - x);
    }
  std::vector<uint8_t> dst(src.size(), 0);
  watercolor(src.data(), dst.data(), kW, kH, 0);
  // The first region grows in square waves from (0, 0) and stops past 1000 pixels:
  // 32 x 32 pixels whose reds average 15.
  EXPECT_EQ(dst[1], 15);
  // 31 x 31 is 961, still within 1000, and 32 x 32 is 1024, so the region ends at column and row
  // 31; its mean red of 15.5 is cut to 15.
  EXPECT_EQ(dst[(31 * kW + 31) * 4 + 1], 15);
  EXPECT_NE(dst[(32 * kW + 32) * 4 + 1], 15);
  EXPECT_GT(dst[(kW - 1) * 4 + 1], 60);

  // Two tones farther apart than the tolerance never share a region.
  std::vector<uint8_t> halves = uniformARGB(kW, kH, 50, 50, 50);
  // The right half has grey (200 + 200 + 50) / 3 = 150 against 50 on the left. A region of one
  // colour averages to that colour, so each pixel keeps its own.
  for (int y = 0; y < kH; ++y)
    for (int x = kW / 2; x < kW; ++x)
      halves[(y * kW + x) * 4 + 1] = halves[(y * kW + x) * 4 + 2] = 200;
  watercolor(halves.data(), dst.data(), kW, kH, 10);
  for (size_t i = 0; i < dst.size(); i += 4)
    ASSERT_TRUE(dst[i + 1] == halves[i + 1] && dst[i + 3] == 50) << i / 4;
}

} // namespace
