// Non-local-means denoising: the banded, vectorised weight pass against the plain
// row-by-row pass, and denoise() at the edges (no noise level, tiny images, a stop).

#include "kernels/NlmdDenoise.h"
#include "platform/foundation/ParallelRows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

// The weight pass as a plain loop: centres row by row, each compared with the lower
// half of its window, both ends of a pair updated.
void referenceWeights(rec_t* rec, int P, int S, float h, float sigma, const float* r,
                      const float* g, const float* b, int W, int H, int rowLimit = 1 << 30) {
  // Margin that keeps every patch inside the plane: a window offset of up to S plus a patch radius
  // of P. With S = 7 and P = 1, centres run from 8 to W - 9 and from 8 to H - 9.
  const int B = S + P;
  if (B >= H - B) return;
  // The tests compare this result byte for byte, so even the order of the float operations matters
  // here: regrouping a sum can change its last bit.
  const float m = (sigma * sigma + sigma * sigma + sigma * sigma) / 3.0f;
  const float t0 = 2.0f * m;
  const float side = float(2 * P + 1);
  // Distances up to t0 count fully and those from t1 on not at all. With sigma 10, h 1.5 and P =
  // 1: m = 100, t0 = 200, the root is about 54.4, and t1 is about 281.6.
  const float t1 = t0 + h * std::sqrt(8.0f * (m * m) / (3.0f * (side * side)));
  for (int y = B; y < std::min(H - B, B + rowLimit); ++y)
    for (int x = B; x < W - B; ++x)
      for (int d = S; d >= 0; --d)
        for (int qx = x - d; qx <= x + d; ++qx) {
          // The row d below the centre spans d pixels to each side, so the offsets form a
          // triangle: with S = 7 the lowest row has 15 pixels, and at d = 0 only the centre itself
          // is left.
          const int qy = y + d;
          const float D = (l2_distance(g, x, y, qx, qy, P, W) + l2_distance(r, x, y, qx, qy, P, W) +
                           l2_distance(b, x, y, qx, qy, P, W)) *
                          0.33333334f;
          // Written as a negation so that a NaN distance is skipped as well.
          if (!(D < t1)) continue;
          // Falls in a straight line from 1 at t0 to 0 at t1. With t0 = 200 and t1 = 281.6, a
          // distance of 240 weighs about 0.51.
          const float w = D < t0 ? 1.0f : (t1 - D) / (t1 - t0);
          const size_t p = size_t(y) * W + x, q = size_t(qy) * W + qx;
          // Each pair is visited once, from its upper end, so both pixels collect the other's
          // colour here. At d = 0 both ends are the same pixel, which then adds its own colour and
          // weight twice.
          rec[p].r += w * r[q];
          rec[p].g += w * g[q];
          rec[p].b += w * b[q];
          rec[p].w += w;
          rec[q].r += w * r[p];
          rec[q].g += w * g[p];
          rec[q].b += w * b[p];
          rec[q].w += w;
        }
}

// Three planes of a noisy gradient.
std::vector<float> noisyPlanes(int W, int H, unsigned seed) {
  // The C++ standard fixes the output of mt19937, so a seed gives the same planes on every
  // platform.
  std::mt19937 random(seed);
  std::vector<float> planes(size_t(3) * W * H);
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        // The gradient wraps at 256, which puts hard edges among the smooth parts. For W = 203, x
        // = 100, y = 10 and c = 1 the base is 125 + 20 = 145, and the noise moves it by at most 20
        // either way.
        const int base = (x * 255 / W + y * (c + 1)) % 256;
        const int noisy = base + int(random() % 41) - 20;
        planes[size_t(c) * W * H + size_t(y) * W + x] = float(std::clamp(noisy, 0, 255));
      }
  return planes;
}

// Fills all four bytes of each pixel, the alpha in byte 0 included, in rows of W * 4 bytes without
// padding.
std::vector<uint8_t> argbNoise(int W, int H, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> bytes(size_t(W) * H * 4);
  for (auto& b : bytes)
    b = uint8_t(random());
  return bytes;
}

// Sets the thread count for one scope, also when a failed ASSERT leaves the test early. The
// destructor sets 0, not the count that was in force before, so nested instances would not restore
// the outer one.
class ThreadCount {
public:
  explicit ThreadCount(int count) { foundation::setParallelThreadCount(count); }
  ~ThreadCount() { foundation::setParallelThreadCount(0); }
};

// What record() notes about the progress calls. The caller's thread is taken when the object is
// made, so make it on the thread that then runs the filter. The progress vector has no lock and
// relies on calls that do not overlap.
struct Calls {
  std::vector<float> progress;
  // Counted from 0; -1 matches no call, so the filter runs to its end.
  int stopAfter = -1; // answer stop at this call
  std::thread::id caller = std::this_thread::get_id();
  std::atomic<bool> offCaller{false};
};

// Progress callback: 1 lets the work go on, 0 stops it. The value is stored before the comparison,
// so the call that answers stop is in the list too; stopAfter = 4 stops at the fifth call and
// leaves five values.
int record(float progress, void* context) {
  auto* calls = static_cast<Calls*>(context);
  if (std::this_thread::get_id() != calls->caller) calls->offCaller = true;
  calls->progress.push_back(progress);
  return int(calls->progress.size()) - 1 == calls->stopAfter ? 0 : 1;
}

} // namespace

// Float sums depend on the order of their additions. Equal bytes therefore mean that each pixel
// receives its terms in the order of the plain loop, however the rows are shared out among
// threads.
TEST(NlmdDenoise, WeightPassMatchesThePlainPassBitForBitOnAnyNumberOfThreads) {
  struct Case {
    int width, height, patch, search;
    float sigma;
  };
  // Odd widths leave scalar tails; the 3x3 and 5x5 patches take the two divisor paths;
  // the last case has a band boundary every few rows.
  const Case cases[] = {{203, 157, 1, 7, 10.0f}, {61, 90, 2, 3, 6.0f}, {37, 400, 1, 7, 25.0f}};
  for (const Case& c : cases) {
    const std::vector<float> planes = noisyPlanes(c.width, c.height, 7);
    const size_t n = size_t(c.width) * c.height;
    const float *r = planes.data(), *g = r + n, *b = g + n;
    std::vector<rec_t> expected(n, rec_t{0, 0, 0, 0});
    referenceWeights(expected.data(), c.patch, c.search, 1.5f, c.sigma, r, g, b, c.width, c.height);
    for (int threads : {1, 2, 5, 8}) {
      ThreadCount count(threads);
      // Fresh records for each thread count, since the pass adds to what it finds.
      std::vector<rec_t> actual(n, rec_t{0, 0, 0, 0});
      EXPECT_TRUE(compute_weights(actual.data(), c.patch, c.search, 1.5f, c.sigma, c.sigma, c.sigma,
                                  r, g, b, nullptr, nullptr, nullptr, c.width, c.height, nullptr,
                                  nullptr));
      EXPECT_EQ(std::memcmp(expected.data(), actual.data(), n * sizeof(rec_t)), 0)
          << c.width << "x" << c.height << " on " << threads << " threads";
    }
  }
}

// Builds by hand what denoise() should do inside: split the pixels into three planes with a black
// border, filter them and cut the border off again. The border of 8 is the search radius 7 plus
// the patch radius 1, so every image pixel becomes a centre.
TEST(NlmdDenoise, DenoiseGivesThePlanarFilterOfThePaddedImage) {
  const int W = 300, H = 200, pad = 8, PW = W + 2 * pad, PH = H + 2 * pad;
  const std::vector<uint8_t> src = argbNoise(W, H, 8);
  const size_t n = size_t(PW) * PH;
  std::vector<float> in(3 * n, 0.0f), out(3 * n, -1.0f);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      for (int c = 0; c < 3; ++c)
        in[c * n + size_t(y + pad) * PW + x + pad] = src[(size_t(y) * W + x) * 4 + 1 + c];
  // The noise level is 6.0 here but 0.6 in the call of denoise() below: the two match only while
  // denoise() scales its argument by ten.
  nlmeans(1, 7, 1.5f, 6.0f, 6.0f, 6.0f, in.data(), in.data() + n, in.data() + 2 * n, out.data(),
          out.data() + n, out.data() + 2 * n, PW, PH, nullptr, nullptr);
  for (int threads : {1, 4}) {
    ThreadCount count(threads);
    std::vector<uint8_t> dst(src.size(), 0);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(
        denoise(src.data(), W, H, W * 4, dst.data(), W, H, W * 4, nullptr, nullptr, 1.5f, 0.6f));
    testing::internal::GetCapturedStdout();
    // Filtered values are cut to whole numbers, not rounded, so 99.9 must arrive as 99.
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
        for (int c = 0; c < 3; ++c)
          ASSERT_EQ(dst[(size_t(y) * W + x) * 4 + 1 + c],
                    uint8_t(int(out[c * n + size_t(y + pad) * PW + x + pad])))
              << x << "," << y << " on " << threads << " threads";
  }
}

TEST(NlmdDenoise, L2DistanceLeavesTheCentreOut) {
  std::vector<float> plane(5 * 5, 0.0f);
  plane[2 * 5 + 2] = 100.0f; // centre of the first patch only
  plane[1 * 5 + 1] = 4.0f;   // top-left neighbour of the first patch
  // Two of the eight neighbours differ: 4 against 0 at the top left, and 0 against 100 straight
  // above the second centre. That gives (16 + 10000) / 8 = 1252.
  EXPECT_FLOAT_EQ(l2_distance(plane.data(), 2, 2, 2, 3, 1, 5),
                  (4.0f * 4.0f + 100.0f * 100.0f) / 8.0f); // the second patch sees the 100
  EXPECT_FLOAT_EQ(l2_distance(plane.data(), 2, 2, 2, 2, 1, 5), 0.0f);
  // A patch of radius 0 has no neighbours left to compare; the distance must be 0 although the two
  // pixels hold 100 and 4.
  EXPECT_FLOAT_EQ(l2_distance(plane.data(), 2, 2, 1, 1, 0, 5), 0.0f);
}

TEST(NlmdDenoise, SmoothsNoiseAndKeepsAFlatImageAndAlpha) {
  const int W = 64, H = 48;
  std::vector<uint8_t> src(size_t(W) * H * 4);
  std::mt19937 random(3);
  for (size_t i = 0; i < src.size(); i += 4) {
    src[i] = 77;
    // Colours lie between 110 and 130. Alpha is 77 here and 9 in the destination, so a copied or
    // overwritten alpha would show.
    for (int c = 1; c < 4; ++c)
      src[i + c] = uint8_t(120 + int(random() % 21) - 10);
  }
  std::vector<uint8_t> dst(src.size(), 9);
  testing::internal::CaptureStdout();
  EXPECT_TRUE(
      denoise(src.data(), W, H, W * 4, dst.data(), W, H, W * 4, nullptr, nullptr, 1.5f, 1.0f));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "") << "a library prints nothing on standard output";

  // Standard deviation of the first colour byte: the root of the mean square less the squared
  // mean.
  auto spread = [&](const std::vector<uint8_t>& image) {
    double sum = 0, squares = 0;
    for (size_t i = 0; i < image.size(); i += 4) {
      sum += image[i + 1];
      squares += double(image[i + 1]) * image[i + 1];
    }
    const double n = double(W) * H;
    return std::sqrt(squares / n - (sum / n) * (sum / n));
  };
  EXPECT_LT(spread(dst), spread(src) / 2);
  for (size_t i = 0; i < dst.size(); i += 4)
    ASSERT_EQ(dst[i], 9) << "alpha written at " << i / 4;

  std::vector<uint8_t> flat(src.size());
  for (size_t i = 0; i < flat.size(); ++i)
    flat[i] = i % 4 ? 140 : 255;
  testing::internal::CaptureStdout();
  denoise(flat.data(), W, H, W * 4, dst.data(), W, H, W * 4, nullptr, nullptr, 1.5f, 1.0f);
  testing::internal::GetCapturedStdout();
  // Near the border the zero padding takes part in the comparisons: flat only inside.
  for (int y = 8; y < H - 8; ++y)
    for (int x = 8; x < W - 8; ++x)
      ASSERT_EQ(dst[(size_t(y) * W + x) * 4 + 2], 140) << x << "," << y;
}

// Source alpha is random while the destination starts at 0, so the zeros expected in byte 0 show
// that alpha is not copied.
TEST(NlmdDenoise, SigmaZeroPassesTheResampledSourceThrough) {
  const int W = 40, H = 30;
  const std::vector<uint8_t> src = argbNoise(W, H, 5);
  std::vector<uint8_t> dst(src.size(), 0);
  testing::internal::CaptureStdout();
  EXPECT_TRUE(
      denoise(src.data(), W, H, W * 4, dst.data(), W, H, W * 4, nullptr, nullptr, 1.5f, 0.0f));
  testing::internal::GetCapturedStdout();
  for (size_t i = 0; i < src.size(); ++i)
    ASSERT_EQ(dst[i], i % 4 ? src[i] : 0) << i;
}

TEST(NlmdDenoise, ResamplesByNearestNeighbourWithRowPadding) {
  // A source twice the destination size uses every second column and row.
  const int W = 20, H = 14, srcRow = 2 * W * 4 + 12, dstRow = W * 4 + 8;
  // Rows are 172 bytes in the source and 88 in the destination, both longer than their pixels, so
  // a mix-up of width and row length shifts the picture.
  std::vector<uint8_t> src(size_t(srcRow) * 2 * H, 0);
  for (int y = 0; y < 2 * H; ++y)
    for (int x = 0; x < 2 * W; ++x) {
      uint8_t* p = src.data() + size_t(y) * srcRow + x * 4;
      // Columns reach 39 * 5 = 195 and rows 27 * 7 = 189, so nothing wraps and each value names
      // its column or row. The third colour is a checkerboard: averaging a block of two by two
      // would give 105 instead of 10.
      p[1] = uint8_t(x * 5);
      p[2] = uint8_t(y * 7);
      p[3] = uint8_t((x + y) % 2 ? 200 : 10);
    }
  std::vector<uint8_t> dst(size_t(dstRow) * H, 1);
  testing::internal::CaptureStdout();
  denoise(src.data(), 2 * W, 2 * H, srcRow, dst.data(), W, H, dstRow, nullptr, nullptr, 1.5f, 0.0f);
  testing::internal::GetCapturedStdout();
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const uint8_t* p = dst.data() + size_t(y) * dstRow + x * 4;
      ASSERT_EQ(p[1], uint8_t(2 * x * 5));
      ASSERT_EQ(p[2], uint8_t(2 * y * 7));
      ASSERT_EQ(p[3], 10); // (2x + 2y) is even
      ASSERT_EQ(p[0], 1);
    }
}

TEST(NlmdDenoise, EmptyDestinationWritesAndPrintsNothing) {
  const std::vector<uint8_t> src = argbNoise(8, 8, 1);
  std::vector<uint8_t> dst(64, 3);
  // No width, no height and a negative width all count as success: true means that the work was
  // not stopped.
  for (auto [w, h] : {std::pair{0, 5}, std::pair{5, 0}, std::pair{-2, 3}}) {
    testing::internal::CaptureStdout();
    EXPECT_TRUE(denoise(src.data(), 8, 8, 32, dst.data(), w, h, 32, nullptr, nullptr, 1.5f, 1.0f));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  }
  EXPECT_TRUE(std::all_of(dst.begin(), dst.end(), [](uint8_t b) { return b == 3; }));
}

TEST(NlmdDenoise, ReportsRisingProgressBelowOneOnTheCallingThread) {
  for (int threads : {1, 8}) {
    ThreadCount count(threads);
    const int W = 300, H = 200;
    const std::vector<uint8_t> src = argbNoise(W, H, 2);
    std::vector<uint8_t> dst(src.size());
    Calls calls;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(
        denoise(src.data(), W, H, W * 4, dst.data(), W, H, W * 4, &record, &calls, 1.5f, 1.0f));
    testing::internal::GetCapturedStdout();
    ASSERT_FALSE(calls.offCaller) << threads << " threads";
    ASSERT_FALSE(calls.progress.empty());
    EXPECT_TRUE(std::is_sorted(calls.progress.begin(), calls.progress.end()));
    // The padded image has 216 rows and its first centre row is row 8, so the first report is at
    // least 8 / 216, about 0.037.
    EXPECT_GE(calls.progress.front(), 8.0f / float(H + 16));
    EXPECT_LT(calls.progress.back(), 1.0f);
  }
}

// One thread takes the rows in order, which makes the stopping point exact. The callback comes
// once after each row, so a stop at index 4 leaves five rows done, the same five the plain pass is
// limited to. Terms these rows gave to pixels further down must be kept as well.
TEST(NlmdDenoise, AStopKeepsTheTermsOfTheRowsDone) {
  ThreadCount count(1);
  const int W = 90, H = 70, rowsDone = 5;
  const std::vector<float> planes = noisyPlanes(W, H, 11);
  const size_t n = size_t(W) * H;
  const float *r = planes.data(), *g = r + n, *b = g + n;
  std::vector<rec_t> expected(n, rec_t{0, 0, 0, 0}), actual(n, rec_t{0, 0, 0, 0});
  referenceWeights(expected.data(), 1, 7, 1.5f, 12.0f, r, g, b, W, H, rowsDone);
  Calls calls;
  calls.stopAfter = rowsDone - 1;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(compute_weights(actual.data(), 1, 7, 1.5f, 12, 12, 12, r, g, b, nullptr, nullptr,
                               nullptr, W, H, &record, &calls));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(std::memcmp(expected.data(), actual.data(), n * sizeof(rec_t)), 0);
}

TEST(NlmdDenoise, AStopAtTheFirstCallLeavesTheLowerRowsBlack) {
  ThreadCount count(1);
  const int W = 50, H = 60;
  std::vector<uint8_t> src(size_t(W) * H * 4, 200);
  // Starts black, so a row without any terms reads as 0 whether or not it is written.
  std::vector<uint8_t> dst(src.size(), 0);
  Calls calls;
  calls.stopAfter = 0;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(
      denoise(src.data(), W, H, W * 4, dst.data(), W, H, W * 4, &record, &calls, 1.5f, 1.0f));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(calls.progress.size(), 1u);
  // The first centre row is image row 0; its window reaches 7 rows down.
  for (int x = 0; x < W; ++x)
    EXPECT_GT(dst[size_t(x) * 4 + 1], 0) << x;
  for (size_t i = size_t(8) * W * 4; i < dst.size(); i += 4)
    ASSERT_EQ(dst[i + 1], 0) << "pixel " << i / 4;
}

// Other threads may still be busy with rows when the stop arrives, so the amount of work done
// varies from run to run. The test asks only that more than half of the pixels stay black, which
// random source pixels almost never are.
TEST(NlmdDenoise, AStopOnManyThreadsEndsTheWorkEarly) {
  ThreadCount count(4);
  const int W = 1200, H = 1000;
  const std::vector<uint8_t> src = argbNoise(W, H, 4);
  std::vector<uint8_t> dst(src.size(), 0);
  Calls calls;
  calls.stopAfter = 0;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(
      denoise(src.data(), W, H, W * 4, dst.data(), W, H, W * 4, &record, &calls, 1.5f, 1.0f));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  size_t black = 0;
  for (size_t i = 0; i < dst.size(); i += 4)
    black += dst[i + 1] == 0 && dst[i + 2] == 0 && dst[i + 3] == 0;
  EXPECT_GT(black, size_t(W) * H / 2);
}
