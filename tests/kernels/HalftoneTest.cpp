#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <vector>

#include "KernelTestSupport.h"
#include "kernels/Halftone.h"

namespace {

using kerneltest::noiseBytes;
using kerneltest::uniformARGB;

// Share of pixels whose channel c (1..3) was darkened.
double inkedShare(const std::vector<uint8_t>& argb, int c) {
  int inked = 0;
  for (size_t i = 0; i < argb.size(); i += 4)
    inked += argb[i + c] < 255;
  return double(inked) / double(argb.size() / 4);
}

std::vector<uint8_t> halftone(const std::vector<uint8_t>& src, int w, int h, float radius) {
  std::vector<uint8_t> dst(src.size(), 77);
  color_halftone(src.data(), dst.data(), w, h, radius);
  return dst;
}

TEST(Halftone, WhitePaperGetsDotsOfHalfTheCellOnEveryScreen) {
  constexpr int kW = 120, kH = 90;
  const auto dst = halftone(uniformARGB(kW, kH, 255, 255, 255), kW, kH, 8.0f);
  for (int c = 1; c <= 3; ++c) {
    // Dots of radius r/2 on a grid of pitch 1.5 r cover about pi/9 of the paper.
    EXPECT_NEAR(inkedShare(dst, c), M_PI / 9, 0.08) << c;
    int solid = 0;
    for (size_t i = 0; i < dst.size(); i += 4)
      solid += dst[i + c] == 0;
    EXPECT_GT(solid, 0) << "dot centres are solid ink";
  }
  for (size_t i = 0; i < dst.size(); i += 4)
    ASSERT_EQ(dst[i], 77) << "byte 0 untouched";
}

TEST(Halftone, DarkChannelsGetLargerDots) {
  constexpr int kW = 100, kH = 80;
  const auto dst = halftone(uniformARGB(kW, kH, 255, 0, 128), kW, kH, 6.0f);
  const double red = inkedShare(dst, 1), green = inkedShare(dst, 2), blue = inkedShare(dst, 3);
  EXPECT_LT(red, blue);
  EXPECT_LT(blue, green);
  EXPECT_GT(green, 0.85);
}

TEST(Halftone, RadiiBelowOneBehaveAsOne) {
  constexpr int kW = 31, kH = 23;
  const std::vector<uint8_t> src = noiseBytes(kW * kH * 4, 3);
  const auto one = halftone(src, kW, kH, 1.0f);
  for (float r : {0.0f, 0.5f, -4.0f, std::numeric_limits<float>::quiet_NaN()})
    EXPECT_EQ(halftone(src, kW, kH, r), one) << r;
}

// FNV-1a over every byte.
uint64_t digest(const std::vector<uint8_t>& bytes) {
  uint64_t hash = 1469598103934665603ull;
  for (uint8_t byte : bytes) {
    hash ^= byte;
    hash *= 1099511628211ull;
  }
  return hash;
}

// The screens are drawn in strips of rows, several at once; every dot must still reach its
// pixels in the order of one walk over the picture. Digests taken from that walk, for whole
// and fractional radii and cells taller than a strip, at any number of threads.
TEST(Halftone, StripsDrawTheSameBytesAsOneWalk) {
  constexpr int kW = 333, kH = 250;
  const std::vector<uint8_t> src = noiseBytes(size_t(kW) * kH * 4, 5);
  const std::pair<float, uint64_t> cases[] = {
      {1.0f, 0xf1d8cb2fb57ac23eull}, {1.5f, 0xf5f49a70da0af9b2ull}, {2.0f, 0xf94e629999c8672cull},
      {2.7f, 0xd9115324b46694f7ull}, {6.0f, 0xbf0ff6dd7c367e36ull}, {40.0f, 0xf855825c6c667f6aull},
  };
  for (int threads : {1, 3, 8}) {
    kerneltest::ScopedKernelThreads scoped(threads);
    for (const auto& [radius, expected] : cases)
      EXPECT_EQ(digest(halftone(src, kW, kH, radius)), expected)
          << "radius " << radius << ", " << threads << " threads";
  }
}

// Each band of rows is handed to the finishing step once, with its final bytes: what the
// step reads there is what the plain halftone leaves.
TEST(Halftone, FinishingSeesEveryRowOnceWithItsFinalBytes) {
  constexpr int kW = 211, kH = 157;
  const std::vector<uint8_t> src = noiseBytes(size_t(kW) * kH * 4, 9);
  for (int threads : {1, 4}) {
    kerneltest::ScopedKernelThreads scoped(threads);
    for (float radius : {1.0f, 2.0f, 6.5f}) {
      const auto plain = halftone(src, kW, kH, radius);
      std::vector<uint8_t> dst(src.size(), 77), seen(src.size(), 0);
      std::vector<std::atomic<int>> finished(kH);
      color_halftone(src.data(), dst.data(), kW, kH, radius, [&](int32_t first, int32_t end) {
        for (int32_t y = first; y < end; ++y) {
          ++finished[size_t(y)];
          std::copy_n(dst.begin() + int64_t(y) * kW * 4, kW * 4,
                      seen.begin() + int64_t(y) * kW * 4);
        }
      });
      EXPECT_EQ(seen, plain) << radius << ", " << threads << " threads";
      for (int y = 0; y < kH; ++y)
        ASSERT_EQ(finished[size_t(y)], 1) << "row " << y;
    }
  }
}

std::vector<uint8_t> posterize(const std::vector<uint8_t>& src, int w, int h, int step, int blur,
                               int contrast) {
  std::vector<uint8_t> dst(src.size(), 0);
  smart_posterize(src.data(), dst.data(), w, h, step, blur, contrast);
  for (size_t i = 0; i < dst.size(); i += 4)
    EXPECT_EQ(dst[i], 2) << "every pixel belongs to a finished region";
  return dst;
}

TEST(Halftone, PosterizeWithStepOneKeepsEveryColourAndFlatStaysFlat) {
  constexpr int kW = 19, kH = 13;
  const std::vector<uint8_t> noise = noiseBytes(kW * kH * 4, 8);
  const auto dst = posterize(noise, kW, kH, 1, 1, 256);
  for (size_t i = 0; i < dst.size(); i += 4)
    for (int c = 1; c <= 3; ++c)
      ASSERT_EQ(dst[i + c], noise[i + c]);

  const auto flat = posterize(uniformARGB(kW, kH, 30, 140, 250), kW, kH, 16, 10, 256);
  for (size_t i = 0; i < flat.size(); i += 4)
    ASSERT_TRUE(flat[i + 1] == 30 && flat[i + 2] == 140 && flat[i + 3] == 250);
}

TEST(Halftone, PosterizeRegionsFollowTheQuantisedColours) {
  // Left half one red, right half another; wide enough for whole blocks of pixels and a tail.
  constexpr int kW = 10, kH = 4;
  struct Case {
    int redLeft, redRight, step, contrast, left, right;
  } cases[] = {
      {100, 110, 1, 256, 100, 110},  // two regions
      {100, 110, 16, 256, 105, 105}, // both quantise to 96: one region with the mean
      {100, 110, 1, 0, 105, 105},    // no contrast: everything is 128
      {100, 110, 4, 512, 100, 110},  // doubled contrast keeps them apart
      {100, 110, 0, 256, 100, 110},  // a step below 1 counts as 1
      {200, 210, 16, 256, 200, 210}, // bright reds quantise to 192 and 208
      {200, 210, 32, 256, 205, 205}, // both quantise to 192
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> src = uniformARGB(kW, kH, uint8_t(c.redLeft), 0, 0);
    for (int y = 0; y < kH; ++y)
      for (int x = kW / 2; x < kW; ++x)
        src[(y * kW + x) * 4 + 1] = uint8_t(c.redRight);
    const auto dst = posterize(src, kW, kH, c.step, 1, c.contrast);
    EXPECT_EQ(dst[1], c.left) << c.redLeft << " " << c.step << " " << c.contrast;
    EXPECT_EQ(dst[(kW - 1) * 4 + 1], c.right) << c.redLeft << " " << c.step << " " << c.contrast;
  }
}

// Regions that wind across many bands of rows: a serpentine of one colour through a
// background of another, with grain inside each quantum so every region has its own mean.
// Split into bands, the pieces must join into the same regions, means and bytes as one walk
// over the whole picture.
TEST(Halftone, PosterizeInBandsPaintsWindingRegionsLikeOneWalk) {
  constexpr int kW = 90, kH = 700;
  std::vector<uint8_t> src = noiseBytes(size_t(kW) * kH * 4, 21);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const int strip = x / 10;
      const bool wall = x % 10 < 3;
      const bool bridge = strip % 2 == 0 ? y < 2 : y >= kH - 2;
      const bool snake = wall || (bridge && x % 10 >= 3);
      uint8_t* p = src.data() + (size_t(y) * kW + x) * 4;
      for (int c = 1; c <= 3; ++c)
        p[c] = uint8_t((snake ? 64 : 192) + p[c] % 64);
    }
  std::vector<uint8_t> oneWalk;
  {
    kerneltest::ScopedKernelThreads threads(1);
    oneWalk = posterize(src, kW, kH, 64, 1, 256);
  }
  for (int count : {2, 5, 8}) {
    kerneltest::ScopedKernelThreads threads(count);
    EXPECT_TRUE(posterize(src, kW, kH, 64, 1, 256) == oneWalk) << count << " threads";
  }
  // The serpentine is one region: the same mean at its two ends.
  const size_t head = 1 * 4, tail = (size_t(kH - 1) * kW + 80) * 4;
  for (int c = 1; c <= 3; ++c) {
    EXPECT_EQ(oneWalk[head + c], oneWalk[tail + c]);
    EXPECT_GT(oneWalk[head + c], 64);
    EXPECT_LT(oneWalk[head + c], 128);
  }
}

// The regions as a plain flood fill from every pixel finds them: 4-connected pixels of one
// quantised colour (unblurred, contrast unchanged), painted with their mean source colour.
std::vector<uint8_t> floodPosterize(const std::vector<uint8_t>& src, int w, int h, int step) {
  auto colour = [&](int i) {
    uint32_t word = 0;
    for (int c = 1; c <= 3; ++c)
      word |= uint32_t(src[size_t(i) * 4 + size_t(c)] - src[size_t(i) * 4 + size_t(c)] % step)
              << (8 * c);
    return word;
  };
  std::vector<uint8_t> dst(src.size(), 0);
  std::vector<bool> seen(size_t(w) * h, false);
  for (int start = 0; start < w * h; ++start) {
    if (seen[size_t(start)]) continue;
    std::vector<int> region{start}, stack{start};
    seen[size_t(start)] = true;
    while (!stack.empty()) {
      const int i = stack.back();
      stack.pop_back();
      const int x = i % w, y = i / w;
      for (int n :
           {x > 0 ? i - 1 : -1, x + 1 < w ? i + 1 : -1, y > 0 ? i - w : -1, y + 1 < h ? i + w : -1})
        if (n >= 0 && !seen[size_t(n)] && colour(n) == colour(i)) {
          seen[size_t(n)] = true;
          region.push_back(n);
          stack.push_back(n);
        }
    }
    int64_t sums[4] = {0, 0, 0, 0};
    for (int i : region)
      for (int c = 1; c <= 3; ++c)
        sums[c] += src[size_t(i) * 4 + size_t(c)];
    for (int i : region) {
      dst[size_t(i) * 4] = 2;
      for (int c = 1; c <= 3; ++c)
        dst[size_t(i) * 4 + size_t(c)] = uint8_t(sums[c] / int64_t(region.size()));
    }
  }
  return dst;
}

// Regions of every shape on grain quantised to two and four levels, on widths around the
// vector lengths and heights that fill one band or split into several.
TEST(Halftone, PosterizeRegionsAreTheFloodFilledRegions) {
  struct Case {
    int w, h, step;
  } cases[] = {{1, 9, 128},   {15, 130, 128}, {16, 140, 64},  {17, 300, 128},
               {33, 200, 64}, {70, 257, 128}, {200, 64, 128}, {301, 3, 64}};
  for (const Case& c : cases) {
    std::vector<uint8_t> src = noiseBytes(size_t(c.w) * c.h * 4, uint32_t(c.w * 31 + c.h));
    // Smooth stretches among the grain, for long runs and regions that span many rows.
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x)
        if ((x / 20 + y / 40) % 2 == 0)
          for (int ch = 1; ch <= 3; ++ch)
            src[(size_t(y) * c.w + x) * 4 + ch] = uint8_t(40 + ch * 50 + (x + y) % 8);
    const std::vector<uint8_t> expected = floodPosterize(src, c.w, c.h, c.step);
    for (int threads : {1, 8}) {
      kerneltest::ScopedKernelThreads scoped(threads);
      EXPECT_TRUE(posterize(src, c.w, c.h, c.step, 1, 256) == expected)
          << c.w << "x" << c.h << " step " << c.step << ", " << threads << " threads";
    }
  }
}

} // namespace
