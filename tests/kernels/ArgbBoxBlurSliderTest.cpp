/*
 * Checks that a box blur produced one row at a time gives the same bytes as fast_blur_argb on the
 * whole image, and which radii it accepts. A slider is placed once with start, after which each
 * blurRow call yields the next row down.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "KernelTestSupport.h"
#include "kernels/ArgbBoxBlurSlider.h"
#include "kernels/FastBlur.h"

namespace {

using kerneltest::noiseBytes;

// A picture of large flat areas of every byte value, hard steps and noise: the totals of
// flat windows sit exactly on multiples of the window's size.
std::vector<uint8_t> stepsAndNoise(int width, int height) {
  std::vector<uint8_t> pixels = noiseBytes(size_t(width) * height * 4, 17);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width * 2 / 3; ++x)
      for (int c = 0; c < 4; ++c)
        pixels[(size_t(y) * width + x) * 4 + c] = uint8_t((x / 5 + y / 7 * 31 + c * 85) % 256);
  return pixels;
}

TEST(ArgbBoxBlurSlider, RowsFromAnyStartAreThoseOfTheWholeImageBlur) {
  struct Size {
    int width, height;
  } sizes[] = {{1, 1}, {3, 2}, {7, 5}, {70, 50}, {131, 23}, {250, 90}};
  for (const Size size : sizes)
    for (int radius : {0, 1, 2, 5, 21, 38, 39, 60}) {
      const std::vector<uint8_t> src = stepsAndNoise(size.width, size.height);
      const size_t rowBytes = size_t(size.width) * 4;
      // The slider's row is filled with 9 as well, so memcmp can cover whole pixels: byte 0, which
      // fast_blur_argb does not write, must still read 9 there.
      std::vector<uint8_t> expected(src.size(), 9);
      fast_blur_argb(src.data(), expected.data(), size.width, size.height, int32_t(rowBytes),
                     int32_t(rowBytes), radius, radius);
      for (int start : {0, size.height / 2, size.height - 1}) {
        ArgbBoxBlurSlider slider(src.data(), size.width, size.height, int32_t(rowBytes), radius);
        slider.start(start);
        std::vector<uint8_t> row(rowBytes, 9);
        for (int y = start; y < size.height; ++y) {
          slider.blurRow(row.data());
          ASSERT_EQ(0, std::memcmp(row.data(), &expected[size_t(y) * rowBytes], rowBytes))
              << size.width << "x" << size.height << " radius " << radius << " from " << start
              << " row " << y;
        }
      }
    }
}

TEST(ArgbBoxBlurSlider, HandlesRadiiWhoseTotalsFitThirtyOneBits) {
  EXPECT_TRUE(ArgbBoxBlurSlider::handles(0));
  // A window of radius 1450 totals at most 2901 * 2901 * 255 = 2146029255, below 2^31 - 1 =
  // 2147483647; radius 1451 could reach 2903 * 2903 * 255 = 2148989295.
  EXPECT_TRUE(ArgbBoxBlurSlider::handles(1450));
  EXPECT_FALSE(ArgbBoxBlurSlider::handles(1451));
  EXPECT_FALSE(ArgbBoxBlurSlider::handles(-1));
}

} // namespace
