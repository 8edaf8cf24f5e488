/*
 * Checks a median filter against a brute-force window sort, and wavelet transforms by running them
 * forwards and back. The median cases vary the memory budget, which may change how the work is
 * split but not the result. The wavelet cases pick a pair of filter banks first and pass it to
 * every transform. Planes are arrays of row pointers that each test allocates and frees itself.
 * The small helpers for borders, thresholds and rounding are checked against values written out by
 * hand.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "KernelTestSupport.h"
#include "kernels/MedianWavelet.h"

namespace {

using kerneltest::noiseBytes;

// Median of the window with edge samples repeated, sample by sample.
std::vector<uint8_t> referenceMedian(const std::vector<uint8_t>& src, int w, int h, int step, int r,
                                     int channels) {
  std::vector<uint8_t> dst(src.size(), 0);
  std::vector<uint8_t> window;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < channels; ++c) {
        // Each channel is sorted by itself, so the window starts empty for every sample.
        window.clear();
        for (int dy = -r; dy <= r; ++dy)
          for (int dx = -r; dx <= r; ++dx) {
            const int sx = std::clamp(x + dx, 0, w - 1), sy = std::clamp(y + dy, 0, h - 1);
            window.push_back(src[sy * step + sx * channels + c]);
          }
        // The window holds (2r + 1) squared samples, an odd number, so the middle one is unique:
        // for r = 1 it is index 4 of 9.
        std::nth_element(window.begin(), window.begin() + window.size() / 2, window.end());
        dst[y * step + x * channels + c] = window[window.size() / 2];
      }
  return dst;
}

TEST(MedianWavelet, MedianFilterMatchesTheSortedWindowAcrossStripes) {
  struct Case {
    // The last number is the memory budget in bytes. In the 9 x 9 case with r = 4 the window is
    // exactly as large as the image, which is still accepted.
    int w, h, r, channels;
    unsigned long memsize;
  } cases[] = {
      {20, 15, 1, 1, 1 << 20}, {20, 15, 2, 4, 1 << 20}, // one stripe
      {37, 11, 2, 3, 544 * 9},                          // 5 histograms of room: many stripes
      {30, 9, 4, 1, 544 * 12},                          // stripes barely wider than the window
      {9, 9, 4, 2, 100},                                // a budget below one window
      {5, 5, 0, 1, 1 << 20},                            // radius 0 copies
  };
  for (const auto& c : cases) {
    const int step = c.w * c.channels;
    const std::vector<uint8_t> src = noiseBytes(size_t(step) * c.h, c.w + c.r);
    std::vector<uint8_t> dst(src.size(), 0);
    ctmf(src.data(), dst.data(), c.w, c.h, step, step, c.r, c.channels, c.memsize);
    EXPECT_EQ(dst, referenceMedian(src, c.w, c.h, step, c.r, c.channels))
        << c.w << "x" << c.h << " r " << c.r << " memsize " << c.memsize;
  }
}

TEST(MedianWavelet, MedianFilterRefusesWindowsLargerThanTheImage) {
  const std::vector<uint8_t> src = noiseBytes(6 * 6, 1);
  std::vector<uint8_t> dst(src.size(), 42);
  // A radius of 3 needs a window of 7 in an image of 6. The second call has a window that fits but
  // passes a row step of 0. Both must leave the 42s untouched.
  ctmf(src.data(), dst.data(), 6, 6, 6, 6, 3, 1, 1 << 20);
  ctmf(src.data(), dst.data(), 6, 6, 0, 6, 1, 1, 1 << 20);
  EXPECT_EQ(dst, std::vector<uint8_t>(src.size(), 42));
}

// A rows x cols plane of noise around 100.
float** noisePlane(int rows, int cols, unsigned seed, float spread) {
  // The caller owns the plane and releases it with free_2d_float, passing the same row count.
  float** plane = allocate_2d_float(rows, cols, 0);
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> noise(-spread, spread);
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < cols; ++j)
      plane[i][j] = 100.0f + noise(rng);
  return plane;
}

// A bank number with no bank falls back to the orthonormal analysis bank; known numbers stay.
TEST(MedianWavelet, ChoosingFiltersKeepsKnownBanksAndReplacesUnknownOnes) {
  struct Case {
    // Each side falls back by itself: (68, -1) keeps its analysis bank and has only the synthesis
    // bank replaced.
    int analysis, synthesis;
    WaveletBanks chosen;
  } cases[] = {{68, 9, {68, 9}}, {9, 68, {9, 68}}, {5, 9, {68, 9}}, {68, -1, {68, 68}}};
  for (const Case& c : cases) {
    const WaveletBanks banks = choose_filter(c.analysis, c.synthesis);
    EXPECT_EQ(banks.analysis, c.chosen.analysis) << c.analysis;
    EXPECT_EQ(banks.synthesis, c.chosen.synthesis) << c.synthesis;
  }
}

double maxDifference(float** a, float** b, int rows, int cols) {
  // Takes the largest single error rather than an average, so one bad sample at a border is enough
  // to fail.
  double worst = 0;
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < cols; ++j)
      worst = std::max(worst, double(std::fabs(a[i][j] - b[i][j])));
  return worst;
}

TEST(MedianWavelet, TransformsInvertExactly) {
  const WaveletBanks banks = choose_filter(68, 9);
  struct Case {
    // Both sides are multiples of 2 to the power of levels, since every level halves them: 48 with
    // 4 levels goes 24, 12, 6, 3.
    int rows, cols, levels;
  } cases[] = {{16, 16, 4}, {32, 48, 4}, {8, 4, 2}, {64, 16, 3}};
  for (const auto& c : cases) {
    float** original = noisePlane(c.rows, c.cols, 9, 50.0f);
    float** a = allocate_2d_float(c.rows, c.cols, 0);
    float** b = allocate_2d_float(c.rows, c.cols, 0);
    float** out = allocate_2d_float(c.rows, c.cols, 1);
    for (int packets = 0; packets < 2; ++packets) {
      // The transform works in place and the complex one reuses this plane for output, so each
      // round reloads it from the untouched original.
      for (int i = 0; i < c.rows; ++i)
        std::copy(original[i], original[i] + c.cols, a[i]);
      // Both transforms share one signature, so the same checks run on the plain and the packet
      // form. The fifth argument is 1 for forward and 0 for inverse.
      auto transform = packets ? wavpack2d_inpl : wav2d_inpl;
      transform(a, c.rows, c.cols, c.levels, 1, banks);
      // Orthonormal: the energy is kept.
      double before = 0, after = 0;
      for (int i = 0; i < c.rows; ++i)
        for (int j = 0; j < c.cols; ++j) {
          // Summed in double, as adding thousands of squares near 10000 in float would eat into
          // the 1e-5 tolerance.
          before += double(original[i][j]) * original[i][j];
          after += double(a[i][j]) * a[i][j];
        }
      EXPECT_NEAR(after / before, 1.0, 1e-5);
      transform(a, c.rows, c.cols, c.levels, 0, banks);
      EXPECT_LT(maxDifference(a, original, c.rows, c.cols), 1e-3) << c.rows << "x" << c.cols;

      (packets ? complex_wav_pack_forw : complex_wav_forw)(original, a, b, c.rows, c.cols, c.levels,
                                                           banks);
      (packets ? complex_wav_pack_inv : complex_wav_inv)(a, b, out, c.rows, c.cols, c.levels,
                                                         banks);
      // The forward call spreads the image over a and b, and the inverse needs both to rebuild it
      // in out.
      EXPECT_LT(maxDifference(out, original, c.rows, c.cols), 1e-3);
    }
    free_2d_float(original, c.rows);
    free_2d_float(a, c.rows);
    free_2d_float(b, c.rows);
    free_2d_float(out, c.rows);
  }
}

TEST(MedianWavelet, DenoisingKeepsTheImageAtThresholdZeroAndSmoothsNoise) {
  // Odd sizes: the plane is mirrored out to the transform's size and back.
  constexpr int kW = 37, kH = 21;
  const std::vector<uint8_t> src = noiseBytes(kW * kH * 4, 2);
  // The 9 is a marker: byte 0 of each pixel must keep it, which shows that only the three colour
  // bytes are written.
  std::vector<uint8_t> dst(src.size(), 9);
  denoise_wav(src.data(), kW, kH, kW * 4, dst.data(), kW * 4, 0.0f);
  for (size_t i = 0; i < dst.size(); ++i)
    ASSERT_EQ(dst[i], i % 4 == 0 ? 9 : src[i]) << i;

  // Uniform noise of +-20 has a variance of 40 * 40 / 12 = 133, a deviation of about 11.5, so the
  // threshold of 40 lies some 3.5 deviations out.
  float** noisy = noisePlane(kH, kW, 4, 20.0f);
  float** clean = allocate_2d_float(kH, kW, 0);
  // Takes width before height, the reverse of the allocation call above.
  wavelet_denoise(noisy, clean, kW, kH, 40.0f);
  // Needs two passes, because the variance is measured from the finished mean.
  auto spread = [&](float** p) {
    double mean = 0, var = 0;
    for (int i = 0; i < kH; ++i)
      for (int j = 0; j < kW; ++j)
        mean += p[i][j];
    mean /= kW * kH;
    for (int i = 0; i < kH; ++i)
      for (int j = 0; j < kW; ++j)
        var += (p[i][j] - mean) * (p[i][j] - mean);
    return std::pair{mean, var / (kW * kH)};
  };
  const auto [noisyMean, noisyVar] = spread(noisy);
  const auto [cleanMean, cleanVar] = spread(clean);
  // Guards the variance check below: a plane of zeros would have no spread at all, but its mean
  // would be far from 100.
  EXPECT_NEAR(cleanMean, noisyMean, 1.0);
  EXPECT_LT(cleanVar, noisyVar / 4);
  free_2d_float(noisy, kH);
  free_2d_float(clean, kH);
}

TEST(MedianWavelet, ExtensionsThresholdsAndRounding) {
  float buf[3 + 4 + 3];
  // Points at the first sample, so indices -3 to -1 and 4 to 6 are the margins the extensions
  // fill.
  float* data = buf + 3;
  auto load = [&] {
    // Resets the margins to -1 each time, so a value left over from the previous extension cannot
    // pass.
    std::fill(std::begin(buf), std::end(buf), -1.0f);
    for (int i = 0; i < 4; ++i)
      data[i] = float(i + 1); // 1 2 3 4
  };
  load();
  extend_periodic(data, 4, 3, 3);
  EXPECT_EQ(std::vector<float>(buf, buf + 10), (std::vector<float>{2, 3, 4, 1, 2, 3, 4, 1, 2, 3}));
  load();
  // Phase 0 mirrors about the edge sample without repeating it, so 2 follows the 1 outwards. Phase
  // 1 below repeats the edge: 1, 1, 2.
  extend_mirror(data, 4, 3, 3, 0);
  EXPECT_EQ(std::vector<float>(buf, buf + 10), (std::vector<float>{4, 3, 2, 1, 2, 3, 4, 3, 2, 1}));
  load();
  extend_mirror(data, 4, 3, 3, 1);
  EXPECT_EQ(std::vector<float>(buf, buf + 10), (std::vector<float>{3, 2, 1, 1, 2, 3, 4, 4, 3, 2}));
  load();
  extend_mirror(data, 4, 3, 3, 2); // illegal phase: nothing written
  EXPECT_EQ(buf[0], -1.0f);
  EXPECT_EQ(buf[9], -1.0f);

  float row0[] = {0.5f, -2.0f, 3.0f}, row1[] = {-0.5f, 1.0f, 300.7f};
  float* rows[] = {row0, row1};
  // Returns how many values survive: -2, 3 and 300.7. A value equal to the threshold, here 1, is
  // cleared.
  EXPECT_EQ(hard_threshold(rows, 2, 3, 1.0f), 3);
  EXPECT_EQ(std::vector<float>(row0, row0 + 3), (std::vector<float>{0, -2, 3}));
  float a0[] = {3, 0.6f}, b0[] = {4, 0.8f};
  float* as[] = {a0};
  float* bs[] = {b0};
  EXPECT_EQ(hard_threshold_complex(as, bs, 1, 2, 1.0f), 1); // |(0.6, 0.8)| = 1
  EXPECT_EQ(a0[0], 3.0f);
  EXPECT_EQ(b0[1], 0.0f);
  // Works on the rows as thresholded above, so the order matters: -2 clips to 0 and 300.7 to 255.
  round_and_clip_to_0_255(rows, 2, 3);
  EXPECT_EQ(std::vector<float>(row0, row0 + 3), (std::vector<float>{0, 0, 3}));
  EXPECT_EQ(std::vector<float>(row1, row1 + 3), (std::vector<float>{0, 0, 255}));

  int* zeros = allocate_1d_int(5, 1);
  EXPECT_EQ(std::count(zeros, zeros + 5, 0), 5);
  // The array is released with free, so it must come from the malloc family and not from new.
  std::free(zeros);
}

} // namespace
