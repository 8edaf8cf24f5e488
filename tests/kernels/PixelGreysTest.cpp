#include "kernels/PixelGreys.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Channel bytes across their range, with counts that leave a tail past the lanes.
TEST(PixelGreys, EqualsTheIntegerDivisionAcrossChannelValuesAndCounts) {
  for (int count : {0, 1, 15, 16, 17, 255, 256, 300}) {
    std::vector<uint8_t> pixels(size_t(count) * 4);
    for (int i = 0; i < count; ++i) {
      pixels[size_t(i) * 4] = uint8_t(i * 7);
      pixels[size_t(i) * 4 + 1] = uint8_t(255 - i);
      pixels[size_t(i) * 4 + 2] = uint8_t(i * 3 + 255);
      pixels[size_t(i) * 4 + 3] = uint8_t(i % 2 ? 255 : i);
    }
    std::vector<uint8_t> grey(size_t(count) + 1, 77);
    pixelGreys(pixels.data(), count, grey.data());
    for (int i = 0; i < count; ++i) {
      const uint8_t* p = &pixels[size_t(i) * 4];
      ASSERT_EQ(grey[size_t(i)], (p[1] + p[2] + p[3]) / 3) << "pixel " << i << " of " << count;
    }
    EXPECT_EQ(grey[size_t(count)], 77) << "wrote past the end";
  }
}

// 255 only where every alpha byte is, whether the one that is not lies in the lanes or in
// the tail.
TEST(PixelGreys, AnswersWhetherEveryPixelIsOpaque) {
  for (int count : {1, 16, 40}) {
    std::vector<uint8_t> pixels(size_t(count) * 4, 255);
    std::vector<uint8_t> grey(static_cast<size_t>(count));
    EXPECT_EQ(pixelGreys(pixels.data(), count, grey.data()), 255);
    for (uint8_t g : grey)
      EXPECT_EQ(g, 255);
    for (int at : {0, count - 1}) {
      pixels[size_t(at) * 4] = 254;
      EXPECT_NE(pixelGreys(pixels.data(), count, grey.data()), 255) << at << " of " << count;
      pixels[size_t(at) * 4] = 255;
    }
  }
}

} // namespace
