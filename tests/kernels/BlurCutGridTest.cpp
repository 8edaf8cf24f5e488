/*
 * Compares a grid of 0/1 cuts, taken from the difference between two blurs of one picture, with a
 * slow reference that blurs two whole textures and samples them. The main test gives both the same
 * pixels over various sizes, radii and steps, and repeats the grid with one, three and eight
 * threads. The other tests cover the arithmetic that lets byte sums replace channel means, a stop
 * requested early, and the accepted radii.
 */
#include "kernels/BlurCutGrid.h"
#include "kernels/Texture.h"

#include "KernelTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

// The cut as the definition gives it: two whole blurred nearest-neighbour copies, each
// sampled bilinearly one pixel up and to the left.
std::vector<uint8_t> cutsFromWholeTextures(std::vector<uint8_t>& pixels, int width, int height,
                                           bool inverted, int inner, int outer, int step) {
  // The blur changes its texture in place, so each radius needs a texture of its own, freed after
  // sampling.
  auto blurred = [&](int radius) {
    tex_t* t = inverted ? tex_create_inv(width, height, pixels.data(), 4, 1.0f, 1.0f)
                        : tex_create(width, height, pixels.data(), 4, 1.0f, 1.0f);
    tex_blur_fast(t, radius);
    return t;
  };
  tex_t* a = blurred(inner);
  tex_t* b = blurred(outer);
  auto mean = [](uint32_t c) {
    // Adds in double and rounds to float once, at the end. ChannelMeansOrderExactlyAsByteSums
    // repeats this exact expression, so the two must change together.
    const double sum = (c & 0xff) / 255.0 + ((c >> 8) & 0xff) / 255.0 + ((c >> 16) & 0xff) / 255.0;
    return float(sum * (1.0 / 3.0));
  };
  std::vector<uint8_t> cuts;
  for (int y = 0; y < height; y += step)
    for (int x = 0; x < width; x += step) {
      const float u = float(x - 1) / float(width), v = float(y - 1) / float(height);
      // The comparison is strict: where both blurs have equal means, as in flat areas, the cut is
      // 0.
      cuts.push_back(
          mean(tex_get_pixel_bilinear(a, u, v)) - mean(tex_get_pixel_bilinear(b, u, v)) < 0.0f ? 1
                                                                                               : 0);
    }
  tex_free(a);
  tex_free(b);
  return cuts;
}

TEST(BlurCutGrid, EveryGridPointMatchesTheWholeBlurredTexturesAtAnyThreadCount) {
  struct Case {
    int width, height;
    bool inverted;
    int inner, outer, step;
  };
  const Case cases[] = {
      {97, 61, false, 3, 10, 1},
      {97, 61, true, 3, 10, 1},
      {211, 67, false, 0, 7, 3},
      {150, 90, false, 20, 7, 7},
      {150, 300, true, 1, 140, 2},
      {7, 5, false, 1, 3, 1},
      {12, 9, true, 0, 9, 1},
      {1, 1, false, 3, 10, 1},
      {64, 48, false, 5, 64, 13},
      {33, 200, false, 2, 129, 4},
      // A third of this width's columns take a weighted sample along the row.
      {1547, 9, false, 3, 10, 1},
      {1547, 12, true, 0, 7, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " inverted " +
                 std::to_string(c.inverted) + " radii " + std::to_string(c.inner) + "/" +
                 std::to_string(c.outer) + " step " + std::to_string(c.step));
    auto pixels =
        kerneltest::noiseBytes(size_t(c.width) * c.height * 4, uint32_t(c.width + c.outer));
    // Smooth areas as well as noise, so that both blurs come close to each other.
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width / 2; ++x)
        for (int ch = 1; ch < 4; ++ch)
          pixels[(size_t(y) * c.width + x) * 4 + ch] = uint8_t((x * 7 + y * 3 + ch * 50) & 0xff);
    const auto expected =
        cutsFromWholeTextures(pixels, c.width, c.height, c.inverted, c.inner, c.outer, c.step);
    // Each thread count gets a fresh grid, and compute has to run before its rows are read. A
    // 64x48 picture at step 13 has columns 0, 13, 26, 39, 52 and rows 0, 13, 26, 39, so 20 cuts.
    for (int threads : {1, 3, 8}) {
      kerneltest::ScopedKernelThreads scoped(threads);
      BlurCutGrid grid(pixels.data(), c.width, c.height, c.inverted, c.inner, c.outer, c.step,
                       c.step);
      ASSERT_TRUE(grid.compute({}));
      std::vector<uint8_t> cuts;
      for (int m = 0; m < grid.rows(); ++m)
        cuts.insert(cuts.end(), grid.row(m), grid.row(m) + grid.columns());
      ASSERT_EQ(cuts, expected) << "threads " << threads;
    }
  }
}

// The grid compares byte sums where the look compares its channel means: every mean must
// follow from the sum alone and rise with it.
TEST(BlurCutGrid, ChannelMeansOrderExactlyAsByteSums) {
  // Sums run from 0 to 3 * 255 = 765. No mean is negative, so -1 marks a sum not met yet.
  std::vector<float> bySum(766, -1.0f);
  for (uint32_t r = 0; r < 256; ++r)
    for (uint32_t g = 0; g < 256; ++g)
      for (uint32_t b = 0; b < 256; ++b) {
        const double sum = r / 255.0 + g / 255.0 + b / 255.0;
        const float mean = float(sum * (1.0 / 3.0));
        float& seen = bySum[r + g + b];
        if (seen < 0.0f) seen = mean;
        // Exact equality is meant: (255, 0, 0) and (85, 85, 85) both sum to 255 and must give the
        // same float, or comparing sums could decide differently from comparing means.
        ASSERT_EQ(seen, mean) << r << " " << g << " " << b;
      }
  // Tests the sign of a difference because the cut does so too; neighbouring sums must stay apart
  // after the float subtraction.
  for (size_t s = 1; s < bySum.size(); ++s)
    ASSERT_LT(bySum[s - 1] - bySum[s], 0.0f) << s;
}

TEST(BlurCutGrid, AStopRequestedBeforehandLeavesEveryRowUncut) {
  auto pixels = kerneltest::noiseBytes(40 * 30 * 4, 5);
  BlurCutGrid grid(pixels.data(), 40, 30, false, 3, 10, 1, 1);
  std::stop_source stop;
  stop.request_stop();
  // A stopped grid reports false, yet its rows remain readable and hold zeros.
  EXPECT_FALSE(grid.compute(stop.get_token()));
  for (int m = 0; m < grid.rows(); ++m)
    EXPECT_TRUE(
        std::all_of(grid.row(m), grid.row(m) + grid.columns(), [](uint8_t c) { return c == 0; }));
}

TEST(BlurCutGrid, RadiiWhoseWindowSumsWouldPassThirtyTwoBitsAreLeftToTheWholeTextures) {
  EXPECT_TRUE(BlurCutGrid::handlesRadius(0));
  EXPECT_TRUE(BlurCutGrid::handlesRadius(1999));
  EXPECT_FALSE(BlurCutGrid::handlesRadius(2000));
  EXPECT_FALSE(BlurCutGrid::handlesRadius(-1));
  // A side of 3 is raised to 10, while 641 is kept as it is.
  EXPECT_EQ(BlurCutGrid::textureSide(3), 10);
  EXPECT_EQ(BlurCutGrid::textureSide(641), 641);
}

} // namespace
