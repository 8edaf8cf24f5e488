/*
 * Checks the oil painting kernel from single stamps up to whole paintings. Stamps are compared
 * with blend values worked out by hand, with one-pixel stamps and with a clipped rectangle; whole
 * paintings are compared with a blur followed by strokes, across thread counts and coarser grids,
 * or with a pinned digest. Strokes draw from the shared random streams, so a painting repeats only
 * if the streams are reseeded before it. Colours lie at bytes 1 to 3, a brush keeps its coverage
 * at byte 1, and byte 0 of the destination is left as it was.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "KernelTestSupport.h"
#include "kernels/FastBlur.h"
#include "kernels/OilBrushCopies.h"
#include "kernels/OilPaintBrush.h"
#include "kernels/RandomStreams.h"

namespace {

using kerneltest::noiseBytes;
using kerneltest::uniformARGB;

// A w x h brush whose every pixel has coverage byte `a`.
std::vector<uint8_t> brushPixels(int w, int h, uint8_t a) {
  std::vector<uint8_t> pixels(size_t(w) * h * 4, a);
  return pixels;
}

// A painting's copies are the scaled brushes, largest first, and each row's painted span
// holds every pixel of coverage 244 or less of that row.
TEST(OilBrushCopies, HoldTheScaledCopiesLargestFirstWithTheirPaintedSpans) {
  constexpr int kSize = 40;
  // Starts fully clear, then rows 8 to 32 get a disc: 12 * 12 = 144 is below 150 and 13 * 13 = 169
  // is not. The rows above and below hold no painting pixel at all.
  std::vector<uint8_t> round(size_t(kSize) * kSize * 4, 255);
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x)
      if ((x - 20) * (x - 20) + (y - 20) * (y - 20) < 150)
        round[(size_t(y) * kSize + x) * 4 + 1] = 0;
  std::vector<uint8_t> full = brushPixels(36, 44, 0);
  const image_t brushes[] = {{round.data(), kSize, kSize, kSize * 4}, {full.data(), 36, 44, 144}};
  const OilBrushCopies copies(brushes, 2, 1.5f);
  ASSERT_EQ(copies.brushCount(), 2);
  for (int k = 0; k < 2; ++k)
    for (int j = 0; j < OilBrushCopies::kCopies; ++j) {
      SCOPED_TRACE(testing::Message() << "brush " << k << " copy " << j);
      image_t expected = oil_paint_scaled_brush(brushes[k], j + 1, 1.5f);
      const image_t& copy = copies.copy(k, j);
      ASSERT_EQ(copy.width, expected.width);
      ASSERT_EQ(copy.height, expected.height);
      EXPECT_EQ(std::memcmp(copy.data, expected.data, size_t(copy.width) * copy.height * 4), 0);
      if (j > 0) EXPECT_LT(copy.width, copies.copy(k, j - 1).width);
      for (int y = 0; y < copy.height; ++y) {
        // The span is half open, and only one direction is tested: a painting pixel must lie
        // inside it, but it may also take in clear pixels, and a row where nothing paints is free
        // to have any span.
        const PaintedSpan span = copies.spans(k, j)[y];
        for (int x = 0; x < copy.width; ++x) {
          const bool paints = copy.data[(size_t(y) * copy.width + x) * 4 + 1] <= 244;
          if (paints) ASSERT_TRUE(x >= span.first && x < span.end) << x << "," << y;
        }
      }
      free_scaled_brush(expected);
    }
}

TEST(OilPaintBrush, StampBlendsByCoverage) {
  struct Case {
    uint8_t coverage;
    int expected; // for destination 100 and colour 200
  } cases[] = {
      {0, 200},
      {10, 200},                           // nearly full paint: the colour exactly
      {11, (100 * 11 + 244 * 200) >> 8},   // first blended value
      {128, (100 * 128 + 127 * 200) >> 8}, // divides by 256, not 255
      {244, (100 * 244 + 11 * 200) >> 8},  // last blended value
      {245, 100},
      {255, 100}, // no paint
  };
  // A one-pixel brush lands at (1, 1) of a 3 x 3 image whose rows are 12 bytes. Coverage weighs
  // the destination and 255 minus coverage the colour: at 11 that is (1100 + 48800) >> 8 = 194.
  for (const auto& c : cases) {
    std::vector<uint8_t> dst = uniformARGB(3, 3, 100, 100, 100);
    const auto brush = brushPixels(1, 1, c.coverage);
    draw_image(brush.data(), dst.data(), 1, 1, 3, 3, 4, 12, 1, 1, 200, 200, 200);
    EXPECT_EQ(dst[(4 * 4) + 1], c.expected) << int(c.coverage);
    EXPECT_EQ(dst[4 * 4], 255) << "byte 0 untouched";
    EXPECT_EQ(dst[1], 100) << "only under the brush";
  }
}

TEST(OilPaintBrush, WideStampsBlendEachPixelAsASinglePixelStampDoes) {
  // Every coverage along one brush row, over a noisy destination: the wide stamp's pixels
  // must equal single-pixel stamps of the same coverage, alpha bytes included.
  constexpr int kW = 259;
  std::vector<uint8_t> brush(size_t(kW) * 4 + 1, 0);
  // 7 shares no factor with 256, so the first 256 columns hold each coverage exactly once and the
  // last three repeat 0, 7 and 14.
  for (int x = 0; x < kW; ++x)
    brush[size_t(x) * 4 + 1] = uint8_t(x * 7 % 256);
  const std::vector<uint8_t> before = noiseBytes(size_t(kW) * 4, 5);
  std::vector<uint8_t> wide = before;
  draw_image(brush.data(), wide.data(), kW, 1, kW, 1, kW * 4, kW * 4, 0, 0, 37, 250, 3);
  for (int x = 0; x < kW; ++x) {
    std::vector<uint8_t> single(before.begin() + x * 4, before.begin() + x * 4 + 4);
    draw_image(brush.data() + size_t(x) * 4, single.data(), 1, 1, 1, 1, 4, 4, 0, 0, 37, 250, 3);
    for (int byte = 0; byte < 4; ++byte)
      ASSERT_EQ(wide[size_t(x) * 4 + byte], single[size_t(byte)]) << x << " byte " << byte;
  }
}

TEST(OilPaintBrush, StampsAreClippedToTheDestination) {
  // A 5 x 5 destination inside a guarded buffer with padded rows.
  constexpr int kW = 5, kH = 5, kRow = 32, kGuard = 64;
  const auto brush = brushPixels(4, 4, 0);
  // The first four positions leave a corner of the brush inside: (-2, -2) keeps 2 x 2 pixels and
  // (-3, 4) only pixel (0, 4). The last two miss the image entirely, and at (7, 1) the brush
  // starts in the row padding, columns 5 to 7, where a missed clip would leave a mark.
  for (auto [left, top] : {std::pair{-2, -2}, {3, 3}, {-3, 4}, {4, -3}, {-10, -10}, {7, 1}}) {
    std::vector<uint8_t> buffer(kGuard * 2 + kRow * kH, 0);
    uint8_t* dst = buffer.data() + kGuard;
    draw_image(brush.data(), dst, 4, 4, kW, kH, 16, kRow, left, top, 9, 9, 9);
    for (int i = 0; i < int(buffer.size()); ++i) {
      // Guard bytes in front give a negative `at`, so its sign is tested before the derived x, y
      // and byte count for anything.
      const int at = i - kGuard, y = at / kRow, x = (at % kRow) / 4, byte = at % 4;
      const bool painted = at >= 0 && at < kRow * kH && x < kW && byte != 0 && x >= left &&
                           x < left + 4 && y >= top && y < top + 4;
      ASSERT_EQ(buffer[i], painted ? 9 : 0) << left << "," << top << " byte " << at;
    }
  }
}

TEST(OilPaintBrush, ScaledCopiesShrinkByTenthsOfHalfTheScale) {
  auto pixels = brushPixels(200, 200, 0);
  for (size_t i = 0; i < pixels.size(); i += 4)
    pixels[i + 1] = pixels[i + 2] = pixels[i + 3] = uint8_t((i / 4) % 200); // ramp across
  const image_t brush{pixels.data(), 200, 200, 800};
  // 200 * 0.5 / 2 is 50, and copy j loses j tenths of it: 45, 40, 35, 30.
  const int widths[] = {45, 40, 35, 30};
  for (int j = 1; j <= 4; ++j) {
    image_t copy = oil_paint_scaled_brush(brush, j, 0.5f);
    EXPECT_EQ(copy.width, widths[j - 1]);
    EXPECT_EQ(copy.height, widths[j - 1]);
    EXPECT_EQ(copy.bpr, copy.width * 4);
    // The ramp survives the resample: increasing along each row.
    for (int x = 1; x < copy.width; ++x)
      EXPECT_GT(copy.data[x * 4 + 1], copy.data[(x - 1) * 4 + 1]) << j << " " << x;
    free_scaled_brush(copy);
  }
}

// Paints a 70 x 50 image with two fully painting brushes of different shapes, so that a stroke
// replaces what is under it instead of mixing with it.
class OilPaintFilter : public ::testing::Test {
protected:
  static constexpr int kW = 70, kH = 50;
  OilPaintFilter() : brushA(brushPixels(40, 40, 0)), brushB(brushPixels(36, 44, 0)) {}

  // Reseeds first, so equal seeds give equal paintings whatever ran before. `count` is how many of
  // the two brushes the filter gets; 0 leaves just the background. The 7s let the loop see a write
  // to byte 0.
  std::vector<uint8_t> paint(const std::vector<uint8_t>& src, int count, uint64_t seed) {
    reseedRandomStreamsForTesting(seed);
    const image_t brushes[] = {{brushA.data(), 40, 40, 160}, {brushB.data(), 36, 44, 144}};
    std::vector<uint8_t> dst(src.size(), 7);
    oil_paint_filter(src.data(), dst.data(), kW, kH, kW * 4, kW * 4, brushes, count, 1.0f);
    for (size_t i = 0; i < dst.size(); i += 4)
      EXPECT_EQ(dst[i], 7) << "byte 0 untouched";
    return dst;
  }

  // The image_t records in paint only point at these pixels.
  std::vector<uint8_t> brushA, brushB;
};

TEST_F(OilPaintFilter, WithoutBrushesOnlyTheBackgroundIsPainted) {
  const std::vector<uint8_t> src = noiseBytes(kW * kH * 4, 21);
  // Prefilled with 7 like the destination in paint, because the blur leaves byte 0 alone and the
  // whole buffers are compared.
  std::vector<uint8_t> blurred(src.size(), 7);
  fast_blur_argb(src.data(), blurred.data(), kW, kH, kW * 4, kW * 4, 10, 10);
  EXPECT_EQ(paint(src, 0, 1), blurred);
}

TEST_F(OilPaintFilter, StrokesCoverTheWholeImageWithNearbySourceColours) {
  // Red and green name the source pixel whose colour a stroke carries; blue is a
  // checkerboard of 0 and 255, which the blurred background never shows.
  std::vector<uint8_t> src(kW * kH * 4);
  for (int i = 0; i < kW * kH; ++i) {
    const int x = i % kW, y = i / kW;
    src[i * 4] = 255;
    src[i * 4 + 1] = uint8_t(x);
    src[i * 4 + 2] = uint8_t(y);
    src[i * 4 + 3] = (x + y) % 2 ? 255 : 0;
  }
  const auto dst = paint(src, 2, 5);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const uint8_t* p = &dst[(y * kW + x) * 4];
      // Both brushes have coverage 0, so a stroke copies a source colour exactly; a blue strictly
      // between 0 and 255 means the averaged background still shows.
      ASSERT_TRUE(p[3] == 0 || p[3] == 255) << "not covered: " << x << "," << y;
      EXPECT_LE(std::abs(p[1] - x), 24) << x << "," << y;
      EXPECT_LE(std::abs(p[2] - y), 24) << x << "," << y;
    }
  EXPECT_EQ(paint(src, 2, 5), dst) << "the same random sequence paints the same";
  EXPECT_NE(paint(src, 2, 6), dst);
}

TEST_F(OilPaintFilter, StrokesOnAGridOrOnBandsPaintTheSameBytes) {
  const std::vector<uint8_t> src = noiseBytes(kW * kH * 4, 33);
  const image_t brushes[] = {{brushA.data(), 40, 40, 160}, {brushB.data(), 36, 44, 144}};
  std::vector<uint8_t> whole;
  {
    kerneltest::ScopedKernelThreads one(1);
    whole = paint(src, 2, 8);
  }
  kerneltest::ScopedKernelThreads many(8);
  EXPECT_EQ(paint(src, 2, 8), whole) << "row bands on several threads";

  // Byte 0 stays 0 here but is 7 in `whole`, so the comparison below starts at byte 1.
  std::vector<uint8_t> background(src.size(), 0);
  fast_blur_argb(src.data(), background.data(), kW, kH, kW * 4, kW * 4, oil_paint_blur_radius(1.0f),
                 oil_paint_blur_radius(1.0f));
  for (int step : {2, 3, 7}) {
    // Rounds up so the last partial step still gets a sample: 70 columns at step 3 give 24, the
    // last taken from column 69.
    const int w = (kW + step - 1) / step, h = (kH + step - 1) / step;
    std::vector<uint8_t> grid(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        std::memcpy(&grid[(y * w + x) * 4], &background[((y * step) * kW + x * step) * 4], 4);
    // The strokes must meet the same draws as the full painting, so seed 8 is set again.
    reseedRandomStreamsForTesting(8);
    oil_paint_strokes(src.data(), kW, kH, kW * 4, grid.data(), w * 4, brushes, 2, 1.0f, step);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int c = 1; c < 4; ++c)
          ASSERT_EQ(grid[(y * w + x) * 4 + c], whole[((y * step) * kW + x * step) * 4 + c])
              << "step " << step << " at " << x << "," << y;
  }
}

TEST(OilPaintFilterRows, PaintsInRunsOfRowsAsTheBlurAndTheStrokesDoOneAfterTheOther) {
  // Several groups of row runs, on one thread and on many; every row handed over once,
  // already painted.
  constexpr int kW = 150, kH = 333;
  const std::vector<uint8_t> src = noiseBytes(size_t(kW) * kH * 4, 41);
  // Coverage 90 lets part of what lies below show through, so strokes laid in another order would
  // change the bytes.
  const auto brushA = brushPixels(40, 40, 0), brushB = brushPixels(36, 44, 90);
  const image_t brushes[] = {{const_cast<uint8_t*>(brushA.data()), 40, 40, 160},
                             {const_cast<uint8_t*>(brushB.data()), 36, 44, 144}};
  for (float scale : {0.3f, 1.0f, 2.5f}) {
    const int radius = oil_paint_blur_radius(scale);
    std::vector<uint8_t> expected(src.size(), 7);
    fast_blur_argb(src.data(), expected.data(), kW, kH, kW * 4, kW * 4, radius, radius);
    reseedRandomStreamsForTesting(3);
    oil_paint_strokes(src.data(), kW, kH, kW * 4, expected.data(), kW * 4, brushes, 2, scale, 1);
    for (int threads : {1, 8}) {
      kerneltest::ScopedKernelThreads scoped(threads);
      std::vector<uint8_t> painted(src.size(), 7);
      std::vector<std::atomic<int>> handed(kH);
      reseedRandomStreamsForTesting(3);
      oil_paint_filter_rows(src.data(), painted.data(), kW, kH, kW * 4, kW * 4, brushes, 2, scale,
                            [&](int32_t first, int32_t end) {
                              for (int32_t y = first; y < end; ++y) {
                                // Runs during painting: a row gets its mark only if its bytes
                                // already equal the finished ones at the moment it is handed over.
                                ++handed[size_t(y)];
                                // Byte 0 marks the rows that were already painted.
                                if (std::memcmp(&painted[size_t(y) * kW * 4],
                                                &expected[size_t(y) * kW * 4], kW * 4) == 0)
                                  painted[size_t(y) * kW * 4] = 1;
                              }
                            });
      for (int y = 0; y < kH; ++y) {
        ASSERT_EQ(handed[size_t(y)], 1) << "row " << y;
        ASSERT_EQ(painted[size_t(y) * kW * 4], 1) << "scale " << scale << " row " << y;
        // Puts the prefilled byte back for the full comparison, which also catches a row that was
        // written to after it had been handed over.
        painted[size_t(y) * kW * 4] = 7;
      }
      EXPECT_EQ(painted, expected) << "scale " << scale << " threads " << threads;
    }
  }
}

TEST(OilPaintFilterRows, LargeStrokesFollowTheOpacityOfTheBlockUnderThem) {
  // Alpha bytes of every value, with transparent and half-transparent bands: the size of
  // each large stroke follows its block's alpha sum. Pinned bytes of the whole painting.
  constexpr int kW = 301, kH = 203;
  std::vector<uint8_t> src = noiseBytes(size_t(kW) * kH * 4, 77);
  // Columns 0 to 44 are transparent and 45 to 89 half transparent in each row; further right, rows
  // 30 to 59 and 120 to 149 get 128 and the rest keep their noise.
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      if (x < 90 || (y / 30) % 3 == 1) src[(size_t(y) * kW + x) * 4] = uint8_t(x < 45 ? 0 : 128);
  const auto brushA = brushPixels(60, 60, 0), brushB = brushPixels(50, 64, 40);
  const image_t brushes[] = {{const_cast<uint8_t*>(brushA.data()), 60, 60, 240},
                             {const_cast<uint8_t*>(brushB.data()), 50, 64, 200}};
  std::vector<uint8_t> painted(src.size(), 7);
  reseedRandomStreamsForTesting(5);
  oil_paint_filter(src.data(), painted.data(), kW, kH, kW * 4, kW * 4, brushes, 2, 1.0f);
  // Xor then multiply for each byte, wrapping at 64 bits, makes the result depend on the bytes and
  // their order, so one number stands for the whole image.
  uint64_t digest = 1469598103934665603ull;
  for (uint8_t byte : painted)
    digest = (digest ^ byte) * 1099511628211ull;
  EXPECT_EQ(digest, 6223103028927877738ull);
}

TEST(OilPaintFilterRows, BrushesWithClearMarginsPaintOnlyWhatTheirPixelsCover) {
  // A disc brush (clear corners, a clear first and last row, a clear hole) and a ring of
  // every coverage: full size and on grids, pinned bytes of the whole painting.
  constexpr int kW = 257, kH = 190, kB = 48;
  std::vector<uint8_t> disc(size_t(kB) * kB * 4, 255), ring(size_t(kB) * kB * 4, 255);
  for (int y = 1; y < kB - 1; ++y)
    for (int x = 0; x < kB; ++x) {
      // Distances are doubled to stay whole, since the centre lies at 23.5: the disc reaches d2 <
      // 2304, radius 24, and its hole ends at d2 = 36, radius 3. Pixel (0, 1) has 47 * 47 + 45 *
      // 45 = 4234 and stays clear.
      const int d2 = (2 * x - kB + 1) * (2 * x - kB + 1) + (2 * y - kB + 1) * (2 * y - kB + 1);
      if (d2 < kB * kB && d2 > 36) disc[(size_t(y) * kB + x) * 4 + 1] = uint8_t(d2 % 23);
      if (d2 < kB * kB && d2 > kB * kB / 3) ring[(size_t(y) * kB + x) * 4 + 1] = uint8_t(d2 % 256);
    }
  const image_t brushes[] = {{disc.data(), kB, kB, kB * 4}, {ring.data(), kB, kB, kB * 4}};
  const std::vector<uint8_t> src = noiseBytes(size_t(kW) * kH * 4, 91);
  auto digestOf = [](const std::vector<uint8_t>& bytes) {
    uint64_t digest = 1469598103934665603ull;
    for (uint8_t byte : bytes)
      digest = (digest ^ byte) * 1099511628211ull;
    return digest;
  };
  std::vector<uint8_t> painted(src.size(), 7);
  reseedRandomStreamsForTesting(6);
  oil_paint_filter(src.data(), painted.data(), kW, kH, kW * 4, kW * 4, brushes, 2, 2.0f);
  EXPECT_EQ(digestOf(painted), 8118574538908867599ull);
  constexpr int kStep = 3, kGridW = (kW + kStep - 1) / kStep, kGridH = (kH + kStep - 1) / kStep;
  std::vector<uint8_t> grid(size_t(kGridW) * kGridH * 4, 7);
  reseedRandomStreamsForTesting(6);
  oil_paint_strokes(src.data(), kW, kH, kW * 4, grid.data(), kGridW * 4, brushes, 2, 2.0f, kStep);
  EXPECT_EQ(digestOf(grid), 12450865136601391871ull);
}

} // namespace
