/*
 * Exercises line drawing, flood filling, line geometry and quadrilateral spans on small images
 * with four bytes per pixel. Drawing goes into a freshly filled buffer, and the pixels it touched
 * are collected as a set of coordinates or read back as whole words. Those are then compared with
 * an ideal line, an unclipped drawing, a slow reference search or values worked out by hand. Pixel
 * words are copied in the machine's byte order, so the hexadecimal expectations put byte 0 in the
 * lowest eight bits, as on a little-endian machine. Each test builds its own buffers, so they can
 * run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "kernels/LineRaster.h"

namespace {

using Pixels = std::set<std::pair<int, int>>;

// Copies through memcpy because the bytes carry no alignment promise for a 32-bit read. Rows must
// be packed at width * 4 bytes, and the caller must keep x and y inside the image, since nothing
// is checked here.
uint32_t wordAt(const std::vector<uint8_t>& buffer, int width, int x, int y) {
  uint32_t w;
  std::memcpy(&w, &buffer[(size_t(y) * width + x) * 4], 4);
  return w;
}

void putWord(std::vector<uint8_t>& buffer, int width, int x, int y, uint32_t w) {
  std::memcpy(&buffer[(size_t(y) * width + x) * 4], &w, 4);
}

// Pixels whose byte 0 is `value`.
Pixels marked(const std::vector<uint8_t>& buffer, int width, int height, uint8_t value) {
  // A set drops repeats and ignores drawing order, so two results compare equal whenever they
  // cover the same pixels.
  Pixels out;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (buffer[(size_t(y) * width + x) * 4] == value) out.insert({x, y});
  return out;
}

TEST(LineRaster, LinesRunEndToEndCloseToTheIdealLine) {
  struct Case {
    // Covers a single point, both directions along each axis, diagonals, and shallow and steep
    // slopes, most of them also with the end points swapped.
    int x0, y0, x1, y1;
  } cases[] = {{3, 3, 3, 3}, {0, 0, 9, 0}, {9, 2, 0, 2}, {4, 0, 4, 9}, {4, 9, 4, 0},
               {0, 0, 9, 9}, {9, 9, 0, 0}, {0, 9, 9, 0}, {1, 2, 8, 5}, {8, 5, 1, 2},
               {2, 1, 5, 8}, {5, 8, 2, 1}, {0, 7, 9, 3}, {7, 0, 2, 9}};
  for (const auto& c : cases) {
    std::vector<uint8_t> buffer(10 * 10 * 4, 0);
    draw_line_alpha(buffer.data(), 10, 10, 40, c.x0, c.y0, c.x1, c.y1, 255);
    const Pixels line = marked(buffer, 10, 10, 255);
    const int ax = std::abs(c.x1 - c.x0), ay = std::abs(c.y1 - c.y0);
    // One pixel per step along the longer axis: (1, 2) to (8, 5) has ax = 7 and ay = 3, so 8
    // pixels. A gap or an extra corner pixel would change the count.
    EXPECT_EQ(int(line.size()), std::max(ax, ay) + 1) << c.x0 << "," << c.y0;
    EXPECT_TRUE(line.count({c.x0, c.y0}) && line.count({c.x1, c.y1}));
    for (const auto& [x, y] : line) {
      // Along the major axis the minor coordinate stays within half a pixel.
      if (ax >= ay && ax > 0) {
        // For (1, 2) to (8, 5) at x = 3 the ideal is 2 + 3 * 2 / 7 = 2.86, so only y = 3 passes.
        // The single point has ax = ay = 0 and enters neither branch, which keeps both divisions
        // away from zero.
        const double ideal = c.y0 + double(c.y1 - c.y0) * (x - c.x0) / (c.x1 - c.x0);
        EXPECT_LE(std::fabs(y - ideal), 0.5 + 1e-9);
      } else if (ay > 0) {
        const double ideal = c.x0 + double(c.x1 - c.x0) * (y - c.y0) / (c.y1 - c.y0);
        EXPECT_LE(std::fabs(x - ideal), 0.5 + 1e-9);
      }
    }
  }
}

TEST(LineRaster, LinesPartlyOutsideKeepTheirInsidePixels) {
  // The same line drawn into a large buffer and into a small window onto it.
  struct Case {
    int x0, y0, x1, y1;
  } cases[] = {{-7, -3, 12, 9}, {-20, 4, 30, 5}, {3, -15, 6, 25}, {15, 15, -5, -2}};
  for (const auto& c : cases) {
    // Shifting by 30 puts every end point between 10 and 60, well inside the 80 x 80 buffer, so
    // the large drawing needs no clipping and can serve as the reference.
    constexpr int kOffset = 30, kBig = 80, kW = 10, kH = 8;
    std::vector<uint8_t> big(kBig * kBig * 4, 0), small(kW * kH * 4, 0);
    draw_line_alpha(big.data(), kBig, kBig, kBig * 4, c.x0 + kOffset, c.y0 + kOffset,
                    c.x1 + kOffset, c.y1 + kOffset, 9);
    draw_line_alpha(small.data(), kW, kH, kW * 4, c.x0, c.y0, c.x1, c.y1, 9);
    // Shifts the large drawing back and keeps what falls in the 10 x 8 window. Clipping that moved
    // an end point and then restarted the slope from there could pick different pixels and fail
    // here.
    Pixels expected;
    for (const auto& [x, y] : marked(big, kBig, kBig, 9))
      if (x - kOffset >= 0 && x - kOffset < kW && y - kOffset >= 0 && y - kOffset < kH)
        expected.insert({x - kOffset, y - kOffset});
    EXPECT_EQ(marked(small, kW, kH, 9), expected) << c.x0 << "," << c.y0;
  }
}

TEST(LineRaster, DrawLineWritesWholePixelsAndAlphaOnlyByteZero) {
  std::vector<uint8_t> buffer(4 * 1 * 4, 0x11);
  draw_line_alpha(buffer.data(), 4, 1, 16, 0, 0, 1, 0, 0xEE);
  draw_line(buffer.data(), 4, 1, 16, 2, 0, 3, 0, 0xA1B2C3D4u);
  // The background is 0x11 in every byte, so the three upper bytes show that the alpha variant
  // left the colour alone.
  EXPECT_EQ(wordAt(buffer, 4, 0, 0), 0x111111EEu);
  EXPECT_EQ(wordAt(buffer, 4, 1, 0), 0x111111EEu);
  EXPECT_EQ(wordAt(buffer, 4, 2, 0), 0xA1B2C3D4u);
  EXPECT_EQ(wordAt(buffer, 4, 3, 0), 0xA1B2C3D4u);
}

TEST(LineRaster, BitLinesMarkTheSamePixelsAsByteLines) {
  // 70 columns: rows span two words, the second partly; some lines leave the buffer.
  constexpr int kW = 70, kH = 9;
  constexpr size_t kWordsPerRow = 3; // one word of slack: rows need not be packed
  struct Case {
    // The step from column 63 to 64 crosses a word boundary. Column 70 is the first one outside,
    // yet its bit still exists in the second word of the row, so a missing clip would show up as a
    // set bit.
    int x0, y0, x1, y1;
  } cases[] = {{0, 0, 69, 8},    {63, 0, 64, 8}, {69, 4, 0, 4}, {-10, -4, 80, 12},
               {60, -5, 68, 20}, {5, 5, 5, 5},   {70, 0, 70, 8}};
  for (const auto& c : cases) {
    std::vector<uint8_t> bytes(size_t(kW) * kH, 0);
    std::vector<uint64_t> bits(kWordsPerRow * kH, 0);
    draw_line_byte(bytes.data(), kW, kH, kW, c.x0, c.y0, c.x1, c.y1, 1);
    // The stride here counts 64-bit words, while the byte version above takes bytes.
    draw_line_bit(bits.data(), kW, kH, kWordsPerRow, c.x0, c.y0, c.x1, c.y1);
    // Visits all 192 bits of a row, including the padding past column 69, which must stay clear.
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < int(kWordsPerRow) * 64; ++x) {
        // Column 65 of row 2 is bit 1 of word 2 * 3 + 1 = 7.
        const bool bit = (bits[size_t(y) * kWordsPerRow + size_t(x) / 64] >> (x % 64)) & 1;
        // The test on x comes first, because past column 69 the byte index would run into the next
        // row or off the end.
        const bool byte = x < kW && bytes[size_t(y) * kW + size_t(x)] == 1;
        EXPECT_EQ(bit, byte) << c.x0 << "," << c.y0 << " at " << x << "," << y;
      }
  }
}

// The 4-connected region of the seed's word, found breadth first.
Pixels referenceRegion(const std::vector<uint8_t>& buffer, int w, int h, int sx, int sy) {
  Pixels region;
  const uint32_t old = wordAt(buffer, w, sx, sy);
  std::deque<std::pair<int, int>> queue{{sx, sy}};
  region.insert({sx, sy});
  while (!queue.empty()) {
    const auto [x, y] = queue.front();
    queue.pop_front();
    const int dx[] = {1, -1, 0, 0}, dy[] = {0, 0, 1, -1};
    for (int i = 0; i < 4; ++i) {
      const int nx = x + dx[i], ny = y + dy[i];
      // The bounds are tested before the word is read, as wordAt does not check its coordinates.
      if (nx < 0 || ny < 0 || nx >= w || ny >= h || wordAt(buffer, w, nx, ny) != old) continue;
      // A pixel is queued only when the set did not hold it yet, so none is queued twice and the
      // search ends.
      if (region.insert({nx, ny}).second) queue.push_back({nx, ny});
    }
  }
  return region;
}

// Random two-word images: regions with many holes, bays and spirals of segments.
TEST(LineRaster, FloodFillMatchesABreadthFirstRegionOnRandomImages) {
  struct Case {
    // The one-pixel, one-row and one-column images leave a fill no room on some or all sides.
    int w, h;
    double density;
    unsigned seed;
  } cases[] = {{1, 1, 0.5, 1},    {7, 1, 0.3, 2},   {1, 9, 0.3, 3},
               {23, 17, 0.35, 4}, {64, 48, 0.4, 5}, {300, 200, 0.3, 6}};
  for (const auto& c : cases) {
    std::mt19937 rng(c.seed);
    std::bernoulli_distribution wall(c.density);
    std::vector<uint8_t> buffer(size_t(c.w) * c.h * 4);
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x)
        putWord(buffer, c.w, x, y, wall(rng) ? 0x01020304u : 0u);
    for (int attempt = 0; attempt < 3; ++attempt) {
      // The seed may land on either of the two words, so walls are filled as well as open areas.
      const int sx = int(rng() % c.w), sy = int(rng() % c.h);
      const Pixels region = referenceRegion(buffer, c.w, c.h, sx, sy);
      // Filling a copy gives each attempt the same starting image and keeps the old words for the
      // comparison. The new word 0xFF occurs nowhere in the image, so every changed pixel is
      // recognisable.
      std::vector<uint8_t> filled = buffer;
      flood_fill(filled.data(), c.w, c.h, c.w * 4, sx, sy, 0xFFu);
      for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x)
          ASSERT_EQ(wordAt(filled, c.w, x, y),
                    region.count({x, y}) ? 0xFFu : wordAt(buffer, c.w, x, y))
              << c.w << "x" << c.h << " at " << x << "," << y;
    }
  }
}

TEST(LineRaster, FloodFillIgnoresSeedsOutsideAndFillsThatChangeNothing) {
  std::vector<uint8_t> buffer(5 * 4 * 4, 0);
  const std::vector<uint8_t> before = buffer;
  // Each seed lies just past one side of the 5 x 4 image.
  for (auto [x, y] : {std::pair{-1, 0}, {5, 0}, {0, -1}, {0, 4}})
    flood_fill(buffer.data(), 5, 4, 20, x, y, 7u);
  flood_fill(buffer.data(), 5, 4, 20, 2, 2, 0u); // same word: returns at once
  EXPECT_EQ(buffer, before);

  // The averaging pass on an already marked region returns rather than spinning.
  std::vector<uint8_t> second(5 * 4 * 4, 50);
  for (size_t i = 0; i < buffer.size(); i += 4)
    buffer[i] = 1;
  const std::vector<uint8_t> marks = buffer;
  flood_fill_average(second.data(), buffer.data(), 5, 4, 20, 20, 1, 1);
  EXPECT_EQ(buffer, marks);
}

TEST(LineRaster, FloodFillAveragePaintsTheRegionWithTheSecondImagesMean) {
  // Left three columns one region, last column another; the region touches the last row.
  constexpr int kW = 4, kH = 3;
  std::vector<uint8_t> buffer(kW * kH * 4, 0), second(kW * kH * 4, 0);
  for (int y = 0; y < kH; ++y) {
    putWord(buffer, kW, 3, y, 0x00000500u);
    // Column 3 gets values too. If it leaked into the mean, red would become (99 + 93) / 12 = 16
    // instead of 99 / 9 = 11.
    for (int x = 0; x < kW; ++x) {
      uint8_t* s = &second[(y * kW + x) * 4];
      s[1] = uint8_t(10 * x + y); // red
      s[2] = 100;
      s[3] = uint8_t(3 * x);
    }
  }
  flood_fill_average(second.data(), buffer.data(), kW, kH, kW * 4, kW * 4, 0, 2);
  // Reds 0..2, 10..12, 20..22 average 11; blues 0, 3, 6 average 3.
  for (int y = 0; y < kH; ++y) {
    // From the top byte down: blue 3, green 0x64 = 100, red 0x0B = 11, and 2 in byte 0.
    for (int x = 0; x < 3; ++x)
      EXPECT_EQ(wordAt(buffer, kW, x, y), 0x03640B02u) << x << "," << y;
    EXPECT_EQ(wordAt(buffer, kW, 3, y), 0x00000500u);
  }
}

TEST(LineRaster, LineGeometryHelpers) {
  float x = 0, y = 0;
  // Lines are given as a, b, c with ax + by + c = 0.
  ASSERT_EQ(intersect(&x, &y, 1, 0, -3, 0, 1, -4), 1); // x = 3 and y = 4
  EXPECT_FLOAT_EQ(x, 3);
  EXPECT_FLOAT_EQ(y, 4);
  EXPECT_EQ(intersect(&x, &y, 1, 1, 0, 2, 2, 5), 0); // parallel
  EXPECT_TRUE(equivalent(1, 2, 3, 2, 4, 6));
  EXPECT_FALSE(equivalent(1, 2, 3, 1, -2, 3));
  // The line is given by the angle of its normal and its distance from the origin: |5 cos 0 + 7
  // sin 0 - 2| = 3. The next check allows more error because a float cannot hold pi / 2 exactly.
  EXPECT_NEAR(dist_to_line(0.0f, 2.0f, 5.0f, 7.0f), 3.0f, 1e-6);
  EXPECT_NEAR(dist_to_line(float(M_PI / 2), 2.0f, 5.0f, 7.0f), 5.0f, 1e-5);

  struct Case {
    // The angle is in degrees, and positive angles turn towards larger y.
    float px, py, angle;
    int result;
    float x0, y0, x1, y1;
  } cases[] = {
      {5, 5, 0, 1, 0, 5, 10, 5},   // across the middle
      {5, 5, 90, 1, 5, 0, 5, 10},  // down the middle
      {0, 0, 45, 1, 0, 0, 10, 10}, // corner to corner: each corner once
      {0, 0, 0, 1, 0, 0, 10, 0},   // along the top side
      {20, 20, 0, 0, 0, 0, 0, 0},  // misses
      {-5, 5, -45, 0, 0, 0, 0, 0}, // touches the corner (0, 0) only
  };
  for (const auto& c : cases) {
    float x0 = -1, y0 = -1, x1 = -1, y1 = -1;
    const int result = intersect_line_rect(&x0, &y0, &x1, &y1, c.px, c.py, c.angle, 0, 0, 10, 10);
    EXPECT_EQ(result, c.result) << c.px << "," << c.py << " at " << c.angle;
    if (result != 1 || c.result != 1) continue;
    // Sets make the order of the two crossings irrelevant, and rounding absorbs the error of the
    // trigonometry. The same corner reported twice would leave one element and fail.
    const std::set<std::pair<float, float>> got{{std::round(x0), std::round(y0)},
                                                {std::round(x1), std::round(y1)}};
    const std::set<std::pair<float, float>> want{{c.x0, c.y0}, {c.x1, c.y1}};
    EXPECT_EQ(got, want) << c.px << "," << c.py << " at " << c.angle;
  }
}

TEST(LineRaster, QuadrilateralSpans) {
  // The rectangle (2, 1) .. (6, 4): rows 1..4 from column 2 up to, not including, 6.
  constexpr int kW = 8, kH = 6;
  std::vector<uint8_t> buffer(kW * kH * 4, 0);
  fill_quadr(buffer.data(), kW, kH, kW * 4, 2, 1, 6, 1, 6, 4, 2, 4);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      EXPECT_EQ(buffer[(y * kW + x) * 4 + 2], (y >= 1 && y <= 4 && x >= 2 && x < 6) ? 255 : 0)
          << x << "," << y;

  std::vector<uint8_t> ones(kW * kH, 1);
  // With every sample 1 the sum counts pixels: 4 rows of 4 columns give 16. In the next check the
  // rows clamp to 0..5 and columns 0..6 count, giving 42.
  EXPECT_EQ(get_quadr_brightness(ones.data(), kW, kH, kW, 2, 1, 6, 1, 6, 4, 2, 4), 16);
  // Corners far outside: clamped for the sum, refused for the fill.
  EXPECT_EQ(get_quadr_brightness(ones.data(), kW, kH, kW, 0, -100, 7, -100, 7, 100, 0, 100),
            (kW - 1) * kH);
  std::vector<uint8_t> untouched(kW * kH * 4, 0);
  fill_quadr(untouched.data(), kW, kH, kW * 4, 0, -100, 7, -100, 7, 100, 0, 100);
  EXPECT_EQ(untouched, std::vector<uint8_t>(kW * kH * 4, 0));
}

} // namespace
