/*
 * Checks blurs whose radius grows with the distance from a centre, and the mapping of a quad onto
 * a rectangle in float and in fixed point. For the blurs, radii works out one radius per column or
 * row and reference averages the samples one by one, so results can be compared byte for byte in
 * both byte orders. The quad tests copy from images of distinct words, so an output pixel shows
 * which source pixel it came from.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "KernelTestSupport.h"
#include "kernels/DirectionalBlur.h"

namespace {

using kerneltest::noiseBytes;

// Radius bytes as the blurs define them, for the sample-by-sample reference.
std::vector<int> radii(int size, int centre, int width, int maxRadius, int sharp, bool radial) {
  std::vector<int> r(size, 0);
  for (int i = 0; i < size; ++i) {
    const float d = std::fabs(float(i - centre));
    if (d <= float(sharp)) continue;
    // Rows are scaled by half the image width too, and the max keeps a one-pixel width from
    // dividing by zero. With width 40, maxRadius 30 and sharp 3, distance 20 gives 17 * 30 / 20 =
    // 25.5: radius 25, or floor(5.1) = 5 when radial.
    const float grown = (d - float(sharp)) * float(maxRadius) / float(std::max(width / 2, 1));
    const double v = radial ? std::floor(grown * 0.2) : std::floor(double(grown));
    // The radius has to fit a byte, so a maxRadius of 400 counts as 255 and one of -5 turns the
    // blur off.
    r[i] = int(std::clamp(v, 0.0, double(std::clamp(maxRadius, 0, 255))));
  }
  return r;
}

// Each pixel: columns within its radius, each column over the rows within that
// column's own radius, clipped to the image.
std::vector<uint8_t> reference(const std::vector<uint8_t>& src, int w, int h,
                               const std::vector<int>& rc, const std::vector<int>& ry,
                               const int (&channels)[3]) {
  std::vector<uint8_t> dst(src.size(), 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int r = (rc[x] + ry[y]) / 2;
      long sum[3] = {0, 0, 0}, count = 0;
      for (int c = std::max(0, x - r); c <= std::min(w - 1, x + r); ++c) {
        // Each column has its own height, so the window is not a rectangle and its samples must be
        // counted as they are added. The pixel itself is inside its window, so count is at least
        // 1.
        const int rr = (rc[c] + ry[y]) / 2;
        for (int yy = std::max(0, y - rr); yy <= std::min(h - 1, y + rr); ++yy) {
          for (int k = 0; k < 3; ++k)
            sum[k] += src[(yy * w + c) * 4 + channels[k]];
          ++count;
        }
      }
      // The quotient is truncated. The byte outside channels stays 0, matching the zeroed buffers
      // given to the blurs.
      for (int k = 0; k < 3; ++k)
        dst[(y * w + x) * 4 + channels[k]] = uint8_t(sum[k] / count);
    }
  return dst;
}

struct BlurCase {
  int w, h, cx, cy, maxRadius, sharp;
};
// Includes a centre outside the image, images one pixel wide or high, and maxRadius values above
// 255 and below 0.
const BlurCase kCases[] = {{40, 30, 20, 15, 30, 3}, {40, 30, 0, 0, 60, 0}, {25, 33, 30, -5, 200, 2},
                           {1, 20, 0, 10, 40, 1},   {20, 1, 10, 0, 80, 0}, {17, 13, 8, 6, 400, 1},
                           {40, 30, 20, 15, -5, 0}};

TEST(DirectionalBlur, RadialMatchesTheSampleBySampleBoxInBothByteOrders) {
  for (const auto& c : kCases) {
    const std::vector<uint8_t> src = noiseBytes(size_t(c.w) * c.h * 4, c.w + c.h);
    const auto rc = radii(c.w, c.cx, c.w, c.maxRadius, c.sharp, true);
    const auto ry = radii(c.h, c.cy, c.w, c.maxRadius, c.sharp, true);
    std::vector<uint8_t> argb(src.size(), 0), rgba(src.size(), 0);
    blur_radial_argb(src.data(), argb.data(), c.w, c.h, c.w * 4, c.w * 4, c.cx, c.cy, c.maxRadius,
                     c.sharp);
    blur_radial_rgba(src.data(), rgba.data(), c.w, c.h, c.w * 4, c.w * 4, c.cx, c.cy, c.maxRadius,
                     c.sharp);
    EXPECT_EQ(argb, reference(src, c.w, c.h, rc, ry, {1, 2, 3})) << c.w << "x" << c.h;
    EXPECT_EQ(rgba, reference(src, c.w, c.h, rc, ry, {0, 1, 2})) << c.w << "x" << c.h;
  }
}

TEST(DirectionalBlur, VerticalMatchesTheSampleBySampleBox) {
  for (const auto& c : kCases) {
    const std::vector<uint8_t> src = noiseBytes(size_t(c.w) * c.h * 4, c.w * c.h);
    // With column radii of 0, reference halves the row's radius in both directions: a row radius
    // of 25 averages 12 columns and 12 rows to each side.
    const std::vector<int> none(c.w, 0);
    const auto rr = radii(c.h, c.cy, c.w, c.maxRadius, c.sharp, false);
    std::vector<uint8_t> argb(src.size(), 0), rgba(src.size(), 0);
    blur_vertical_argb(src.data(), argb.data(), c.w, c.h, c.w * 4, c.w * 4, c.cy, c.maxRadius,
                       c.sharp);
    blur_vertical_rgba(src.data(), rgba.data(), c.w, c.h, c.w * 4, c.w * 4, c.cy, c.maxRadius,
                       c.sharp);
    EXPECT_EQ(argb, reference(src, c.w, c.h, none, rr, {1, 2, 3})) << c.w << "x" << c.h;
    EXPECT_EQ(rgba, reference(src, c.w, c.h, none, rr, {0, 1, 2})) << c.w << "x" << c.h;
  }
}

TEST(DirectionalBlur, SharpRegionLargerThanTheImageCopiesTheSource) {
  constexpr int kW = 21, kH = 14;
  const std::vector<uint8_t> src = noiseBytes(kW * kH * 4, 12);
  std::vector<uint8_t> dst(src.size(), 0);
  // No column is more than 10 and no row more than 7 from the centre, well inside the sharp
  // distance of 40, so each radius is 0.
  blur_radial_argb(src.data(), dst.data(), kW, kH, kW * 4, kW * 4, 10, 7, 50, 40);
  for (size_t i = 0; i < src.size(); ++i)
    ASSERT_EQ(dst[i], i % 4 == 0 ? 0 : src[i]) << "byte 0 not written";
  blur_vertical_rgba(src.data(), dst.data(), kW, kH, kW * 4, kW * 4, 7, 50, 40);
  for (size_t i = 0; i < src.size(); i += 4)
    for (int c = 0; c < 3; ++c)
      ASSERT_EQ(dst[i + c], src[i + c]);
}

std::vector<uint32_t> rampWords(int w, int h) {
  std::vector<uint32_t> words(size_t(w) * h);
  // The multiplier is odd, so different indices give different words modulo 2^32.
  for (size_t i = 0; i < words.size(); ++i)
    words[i] = uint32_t(i * 2654435761u);
  return words;
}

TEST(DirectionalBlur, QuadOfTheWholeImageReproducesIt) {
  for (auto [w, h] : {std::pair{7, 5}, {49, 31}, {100, 97}, {1, 1}}) {
    const auto src = rampWords(w, h);
    std::vector<uint32_t> dst(src.size(), 0);
    // The corners are x, y pairs in the order top left, bottom left, bottom right, top right.
    quad2rect(src.data(), dst.data(), w, h, w * 4, 0, 0xDEADu, 0, 0, 0, float(h), float(w),
              float(h), float(w), 0);
    EXPECT_EQ(dst, src) << w << "x" << h;
  }
  // Fixed point is exact where the sizes divide 2048.
  const auto src = rampWords(16, 8);
  std::vector<uint32_t> dst(src.size(), 0);
  quad2rect_i(src.data(), dst.data(), 16, 8, 64, 0, 0xDEADu, 0, 0, 0, 8, 16, 8, 16, 0);
  EXPECT_EQ(dst, src);
}

TEST(DirectionalBlur, QuadPointsOutsideTheSourceTakeTheBackground) {
  const auto src = rampWords(8, 8);
  std::vector<uint32_t> dst(src.size(), 0), dsti(src.size(), 0);
  // The quad shifted half an image to the right: its right half lies outside.
  quad2rect(src.data(), dst.data(), 8, 8, 32, 0, 0xDEADu, 4, 0, 4, 8, 12, 8, 12, 0);
  quad2rect_i(src.data(), dsti.data(), 8, 8, 32, 0, 0xDEADu, 4, 0, 4, 8, 12, 8, 12, 0);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      // Destination column x reads source column x + 4, so columns 4 to 7 would need 8 to 11, past
      // the last one.
      const uint32_t want = x < 4 ? src[y * 8 + x + 4] : 0xDEADu;
      EXPECT_EQ(dst[y * 8 + x], want) << x << "," << y;
      EXPECT_EQ(dsti[y * 8 + x], want) << x << "," << y;
    }
}

TEST(DirectionalBlur, FixedPointQuadStillWalksTallImages) {
  // Taller than 2048 rows: each row still samples its own source row, give or take one.
  constexpr int kH = 3000;
  const auto src = rampWords(1, kH);
  std::vector<uint32_t> dst(kH, 0);
  quad2rect_i(src.data(), dst.data(), 1, kH, 4, 0, 0xDEADu, 0, 0, 0, kH, 1, kH, 1, 0);
  for (int y = 0; y < kH; y += 7) {
    // A word that is not in the source gives index 3000, which is 4 away from the last row tested,
    // 2996, and so fails too. Rows up to two apart are accepted.
    const auto at = std::find(src.begin(), src.end(), dst[y]) - src.begin();
    EXPECT_LE(std::abs(int(at) - y), 2) << y;
  }
}

} // namespace
