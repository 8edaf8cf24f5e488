/*
 * Checks samplers that compute one output pixel from the pixels around it: saturation, blurs, edge
 * detection, sharpening and region statistics. Most run on a small ramp whose channels grow
 * linearly, so expected averages can be worked out by hand and divided by 255. Others use flat,
 * half black and half white, or noise images. The main concern is the border, where a sampler may
 * skip outside pixels, repeat the edge or count them as zero. The jitter test reseeds the shared
 * random streams before every run it compares.
 */
#include <gtest/gtest.h>

#include <vector>

#include "KernelTestSupport.h"
#include "kernels/Neighbourhood.h"
#include "kernels/RandomStreams.h"

namespace {

using kerneltest::ScopedWorkingImage;

// A 6 x 5 working image: pixel (x, y) has red 10x, green 20y, blue 7 (x + y).
class NeighbourhoodTest : public ::testing::Test {
protected:
  static constexpr int kWidth = 6, kHeight = 5;
  NeighbourhoodTest() : pixels_(makeRamp()), image_(pixels_, kWidth, kHeight) {}

  // The largest values are red 50, green 80 and blue 63, so no channel wraps in a byte.
  static std::vector<uint8_t> makeRamp() {
    std::vector<uint8_t> bytes(kWidth * kHeight * 4);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        uint8_t* p = &bytes[(y * kWidth + x) * 4];
        p[0] = 255;
        p[1] = uint8_t(10 * x);
        p[2] = uint8_t(20 * y);
        p[3] = uint8_t(7 * (x + y));
      }
    return bytes;
  }
  static float red(int x) { return float(10 * x) / 255.0f; }
  static float green(int y) { return float(20 * y) / 255.0f; }

  // Must stay declared before image_, which is built from it and keeps a pointer into its storage.
  std::vector<uint8_t> pixels_;
  ScopedWorkingImage image_;
};

TEST_F(NeighbourhoodTest, SaturationZeroGivesWeightedGrey) {
  // Pure red leaves only the red weight, 0.33, in all three channels.
  const pixel_t g = do_saturation({1, 0, 0}, 0.0f);
  EXPECT_FLOAT_EQ(g.r, 0.33f);
  EXPECT_FLOAT_EQ(g.g, 0.33f);
  EXPECT_FLOAT_EQ(g.b, 0.33f);
  const pixel_t same = do_saturation({0.2f, 0.5f, 0.9f}, 1.0f);
  EXPECT_NEAR(same.r, 0.2f, 1e-6f);
  EXPECT_NEAR(same.b, 0.9f, 1e-6f);
}

TEST_F(NeighbourhoodTest, BlurAveragesOnlyNeighboursInside) {
  // At the top-left corner only right, bottom and bottom-right lie inside.
  const pixel_t corner = do_blur(image_, 0, 0, 1.0f);
  // In bytes this is (10 + 0 + 10) / 3 = 6.67. The pixel itself is not counted.
  EXPECT_NEAR(corner.r, (red(1) + red(0) + red(1)) / 3.0f, 1e-6f);
  EXPECT_NEAR(corner.g, (green(0) + green(1) + green(1)) / 3.0f, 1e-6f);
  // On a linear ramp, neighbours on opposite sides cancel out, so the mean equals the centre, here
  // red 20.
  const pixel_t inner = do_blur(image_, 2, 2, 1.0f);
  EXPECT_NEAR(inner.r, red(2), 1e-6f);
  EXPECT_NEAR(inner.g, green(2), 1e-6f);
  const pixel_t fromData = do_blur_data(pixels_.data(), kWidth, kHeight, 0, 0, 1.0f);
  // Compared exactly, because the version reading raw bytes must do the same arithmetic as the one
  // reading the image.
  EXPECT_EQ(fromData.r, corner.r);
  EXPECT_EQ(fromData.g, corner.g);
  // No neighbour inside: black rather than a division by zero.
  const pixel_t none = do_blur(image_, 2, 2, 50.0f);
  EXPECT_EQ(none.r, 0.0f);
}

TEST_F(NeighbourhoodTest, Blur2AndBlur3BoxMeans) {
  const pixel_t box = do_blur2(image_, 3, 3, 1); // pixels (2..3) x (2..3)
  EXPECT_NEAR(box.r, (red(2) + red(3)) / 2.0f, 1e-6f);
  EXPECT_NEAR(box.g, (green(2) + green(3)) / 2.0f, 1e-6f);
  const pixel_t clamped = do_blur2(image_, 0, 0, 1); // all four replicate pixel (0, 0)
  EXPECT_NEAR(clamped.r, 0.0f, 1e-6f);
  EXPECT_NEAR(clamped.g, 0.0f, 1e-6f);
  const pixel_t integer = do_blur3(image_, 3, 3, 1, 1); // (20 + 30) / 2 = 25 in integers
  EXPECT_NEAR(integer.r, 25.0f / 255.0f, 1e-6f);
  const pixel_t truncated =
      do_blur3(image_, 1, 1, 1, 1); // red (0 + 10) / 2 = 5, blue (0+7+7+14)/4 = 7
  EXPECT_NEAR(truncated.b, 7.0f / 255.0f, 1e-6f);
}

TEST(NeighbourhoodEdges, FlatImageHasNoEdgesEvenAtBorders) {
  std::vector<uint8_t> flat = kerneltest::uniformARGB(4, 3, 90, 140, 200);
  ScopedWorkingImage image(flat, 4, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) {
      EXPECT_EQ(do_edge_detection(image, x, y, false, 1.0f, 1.0f, 1.0f), 0.0f);
      EXPECT_EQ(do_edge_detection(image, x, y, false, 3.0f, 1.0f, 1.0f), 0.0f);
    }
}

TEST(NeighbourhoodEdges, StepIsStrongAndBorderRepeatsEdgePixels) {
  // Left half black, right half white, 4 x 3.
  std::vector<uint8_t> step = kerneltest::uniformARGB(4, 3, 0, 0, 0);
  // Whitens the colour bytes of columns 2 and 3 and leaves byte 0 alone.
  for (int y = 0; y < 3; ++y)
    for (int x = 2; x < 4; ++x)
      for (int c = 1; c < 4; ++c)
        step[(y * 4 + x) * 4 + c] = 255;
  ScopedWorkingImage image(step, 4, 3);
  EXPECT_EQ(do_edge_detection(image, 1, 1, false, 1.0f, 1, 1), 1.0f);
  // At the right border the clamped samples repeat white: no gradient.
  EXPECT_EQ(do_edge_detection(image, 3, 0, false, 1.0f, 1, 1), 0.0f);
  // gx = 4 x 255 at the top edge too, where rows above repeat row 0.
  EXPECT_EQ(do_edge_detection(image, 2, 0, false, 1.0f, 1, 1), 1.0f);
}

TEST(NeighbourhoodEdges, JitterOfOneMatchesPlainButConsumesSixteenDraws) {
  std::vector<uint8_t> noise = kerneltest::noiseBytes(8 * 8 * 4, 3);
  ScopedWorkingImage image(noise, 8, 8);
  reseedRandomStreamsForTesting(11);
  // Uses up the sixteen draws the jittered call should take, so the next one tells where the
  // stream must stand afterwards.
  for (int i = 0; i < 16; ++i)
    lumi_random();
  const long seventeenth = lumi_random();

  reseedRandomStreamsForTesting(11);
  // With both jitter limits at 1 the scaling has no effect. The two calls may be evaluated in
  // either order, and together they must take exactly sixteen draws.
  EXPECT_EQ(do_edge_detection(image, 4, 4, true, 2.0f, 1.0f, 1.0f),
            do_edge_detection(image, 4, 4, false, 2.0f, 1.0f, 1.0f));
  EXPECT_EQ(lumi_random(), seventeenth);

  reseedRandomStreamsForTesting(5);
  // With limits that differ, the result depends on the draws, so equal seeds must give equal
  // results.
  const float first = do_edge_detection(image, 4, 4, true, 2.0f, 0.5f, 1.5f);
  reseedRandomStreamsForTesting(5);
  EXPECT_EQ(do_edge_detection(image, 4, 4, true, 2.0f, 0.5f, 1.5f), first);
}

TEST_F(NeighbourhoodTest, UncalledSamplersStayInside) {
  // The sum is still divided by 5: red is (0 + 10 + 0 + 0 + 0) / 5 = 2.
  const pixel_t cornerMean = get_blur_pixel(image_, 0, 0); // two samples outside count as 0
  EXPECT_NEAR(cornerMean.r, red(1) / 5.0f, 1e-6f);
  const pixel_t lowest = get_flat(image_, 0, 0, 10, 10, false);
  EXPECT_EQ(lowest.r, 0.0f);
  // The range is given backwards and reaches past the 6 x 5 image, yet the answer must be the last
  // column and row, red 50 and green 80.
  const pixel_t highest = get_flat(image_, 10, 10, 0, 0, true);
  EXPECT_NEAR(highest.r, red(5), 1e-6f);
  EXPECT_NEAR(highest.g, green(4), 1e-6f);
  float info[6];
  get_region_info(image_, info, 0, 0, 2, 1); // red 0 and 10
  EXPECT_NEAR(info[0], red(1) / 2.0f, 1e-6f);
  // In byte units this is 100 / 2 = 50, not the variance of 0 and 10, which is 25.
  EXPECT_NEAR(info[3], red(1) * red(1) / 2.0f, 1e-6f);
  const pixel_t flatSharpen = do_sharpen(image_, 2, 2);
  EXPECT_NEAR(flatSharpen.b, 0.0f, 1e-6f); // blue is linear in x + y
  const pixel_t k = do_kuwahara(image_, 2, 2);
  // Only the range is checked here, not the exact colour.
  EXPECT_GE(k.r, 0.0f);
  EXPECT_LE(k.r, 1.0f);
}

} // namespace
