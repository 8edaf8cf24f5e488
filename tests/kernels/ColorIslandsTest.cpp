/*
 * Checks RGBtoHSV on known colours, and a fill from a seed point that overwrites the picture with
 * a mask, white on the island of similar colour and black elsewhere.
 */
#include <gtest/gtest.h>

#include <vector>

#include "KernelTestSupport.h"
#include "kernels/ColorIslands.h"

namespace {

using kerneltest::uniformARGB;

TEST(ColorIslands, RGBtoHSV) {
  struct Case {
    float r, g, b, h, s, v;
  } cases[] = {
      {1, 0, 0, 0, 1, 1},        {0.5f, 0.5f, 0.5f, 0, 0, 0.5f},      {0, 0, 0, 0, 0, 0},
      {0, 1, 0, 1.0f / 3, 1, 1}, {0, 0, 1, 2.0f / 3, 1, 1},           {1, 1, 0, 1.0f / 6, 1, 1},
      {1, 0, 1, 5.0f / 6, 1, 1}, {0.5f, 0.25f, 0.25f, 0, 0.5f, 0.5f},
  };
  for (const auto& c : cases) {
    // No expected value is -1, so an output that is never written fails.
    float h = -1, s = -1, v = -1;
    RGBtoHSV(c.r, c.g, c.b, &h, &s, &v);
    // Hue is a fraction of a turn, with green at 1/3, and is 0 for greys and black.
    EXPECT_NEAR(h, c.h, 1e-6) << c.r << "," << c.g << "," << c.b;
    EXPECT_NEAR(s, c.s, 1e-6);
    EXPECT_NEAR(v, c.v, 1e-6);
  }
}

// A dark w x h image with a bright square [lo, hi) in both directions.
std::vector<uint8_t> squareImage(int w, int h, int lo, int hi) {
  std::vector<uint8_t> image = uniformARGB(w, h, 20, 30, 40);
  for (int y = lo; y < hi; ++y)
    for (int x = lo; x < hi; ++x) {
      uint8_t* p = &image[(y * w + x) * 4];
      p[1] = 230;
      p[2] = 220;
      p[3] = 210;
    }
  return image;
}

TEST(ColorIslands, TheIslandIsTheSimilarColourAroundTheSeed) {
  // Two sizes in a row: the second starts a grid of its own size.
  for (auto [w, h] : {std::pair{64, 64}, {70, 58}}) {
    std::vector<uint8_t> image = squareImage(w, h, 18, 46);
    // The seed (32, 32) lies inside the square 18..45 at both sizes. The fill reports 0 and
    // replaces the input, byte 0 of each pixel included.
    EXPECT_EQ(fill_color_island(image.data(), w, h, w * 4, 32.0f, 32.0f), 0);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const uint8_t* p = &image[(y * w + x) * 4];
        const bool inside = x >= 18 && x < 46 && y >= 18 && y < 46;
        ASSERT_TRUE(p[0] == p[1] && p[1] == p[2] && p[2] == p[3]);
        ASSERT_EQ(p[0], inside ? 255 : 0) << w << "x" << h << " at " << x << "," << y;
      }
  }
}

} // namespace
