/*
 * Compares the tile builder with a plain reference that draws the same edges and floods each free
 * region in reading order. A VoronoiTiles object is built from edges and a source picture, then
 * read in three ways: painted whole, sampled along a row, or asked for one pixel. These must agree
 * on every word they are asked for. The cases vary the thread count, the width relative to the
 * mask words, and what earlier builds left in the shared spare arrays.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "KernelTestSupport.h"
#include "kernels/LineRaster.h"
#include "kernels/VoronoiTiles.h"

namespace {

// The tiles as a row-by-row scan finds them: lines into byte 0, then a flood fill with
// the source colour at every pixel still free.
std::vector<uint8_t> floodFilledTiles(const std::vector<float>& edges,
                                      const std::vector<uint8_t>& source, int width, int height) {
  std::vector<uint8_t> texture(size_t(width) * height * 4, 0);
  for (size_t i = 0; i < edges.size(); i += 4)
    if (std::isfinite(edges[i] + edges[i + 1] + edges[i + 2] + edges[i + 3]))
      draw_line_alpha(texture.data(), width, height, width * 4, int32_t(edges[i]),
                      int32_t(edges[i + 1]), int32_t(edges[i + 2]), int32_t(edges[i + 3]),
                      VoronoiTiles::kBorder);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const size_t at = (size_t(y) * width + x) * 4;
      // Borders and finished tiles both have a nonzero byte 0. The first free pixel met in reading
      // order therefore gives its whole tile its colour: the leftmost pixel of the tile's top row.
      if (texture[at] != 0) continue;
      const uint32_t word = VoronoiTiles::kTile | uint32_t(source[at + 1]) << 8 |
                            uint32_t(source[at + 2]) << 16 | uint32_t(source[at + 3]) << 24;
      flood_fill(texture.data(), width, height, width * 4, x, y, word);
    }
  return texture;
}

TEST(VoronoiTiles, BandsFindTheTilesOfTheRowByRowFloodFill) {
  // Long and short lines in every direction, some leaving the picture, cut it into
  // tiles of every shape, many of them across the bands' edges. Rows of a whole number
  // of mask words end their last run without a border bit after it.
  constexpr int kH = 700;
  // 301 leaves a partly used mask word at the end of a row, while 256 fills its words exactly.
  for (int kW : {301, 256}) {
    std::mt19937 random(17);
    std::vector<float> edges;
    for (int i = 0; i < 260; ++i) {
      const float x = float(int(random() % 340) - 20), y = float(int(random() % 740) - 20);
      // One line in four can reach 400 pixels along each axis, enough to cross several bands; the
      // others stay within 30 and make small tiles and loose ends.
      const float length = i % 4 == 0 ? 400.0f : 30.0f;
      const float dx = float(int(random() % 201) - 100) / 100.0f * length;
      const float dy = float(int(random() % 201) - 100) / 100.0f * length;
      edges.insert(edges.end(), {x, y, x + dx, y + dy});
    }
    edges.insert(edges.end(), {5.0f, 5.0f, NAN, 9.0f}); // left out
    const std::vector<uint8_t> source = kerneltest::noiseBytes(size_t(kW) * kH * 4, 4);
    const std::vector<uint8_t> expected = floodFilledTiles(edges, source, kW, kH);

    // The reference is computed once, and each thread count must reproduce it byte for byte,
    // however the rows are shared out.
    for (int threads : {1, 3, 8}) {
      kerneltest::ScopedKernelThreads scoped(threads);
      VoronoiTiles tiles;
      tiles.build(edges.data(), int(edges.size() / 4), source.data(), kW, kH);
      // Filled with 9 so that paint cannot rely on a cleared buffer: border pixels are expected to
      // have zeros in bytes 1 to 3, and any it skipped would still hold 9.
      std::vector<uint8_t> texture(expected.size(), 9);
      tiles.paint(texture.data());
      EXPECT_TRUE(texture == expected) << kW << " wide, " << threads << " threads";
    }
  }
}

TEST(VoronoiTiles, TilesBuiltOnTheSpareArraysOfAnotherPictureAreItsOwn) {
  // A larger picture cut finer leaves more runs, other borders and other words behind.
  constexpr int kW = 120, kH = 90;
  std::vector<float> fine, coarse;
  // Lines every 3 pixels leave tiles of 2 by 2, so the 200 by 200 picture produces far more runs
  // than the coarse one built after it.
  for (int k = 0; k < 200; k += 3) {
    fine.insert(fine.end(), {float(k), 0.0f, float(k), 199.0f});
    fine.insert(fine.end(), {0.0f, float(k), 199.0f, float(k)});
  }
  coarse.insert(coarse.end(), {0.0f, 0.0f, 119.0f, 89.0f});
  coarse.insert(coarse.end(), {60.0f, 0.0f, 60.0f, 89.0f});
  const std::vector<uint8_t> large = kerneltest::noiseBytes(size_t(200) * 200 * 4, 5);
  const std::vector<uint8_t> source = kerneltest::noiseBytes(size_t(kW) * kH * 4, 6);
  // Starts from an empty store, so what the second build finds there comes from `before` and not
  // from an earlier test.
  VoronoiTiles::dropSpare();
  {
    VoronoiTiles before;
    before.build(fine.data(), int(fine.size() / 4), large.data(), 200, 200);
    // Gives the arrays up for reuse; the next build has to overwrite or ignore whatever they still
    // hold.
    before.release();
  }
  VoronoiTiles tiles;
  tiles.build(coarse.data(), int(coarse.size() / 4), source.data(), kW, kH);
  std::vector<uint8_t> texture(size_t(kW) * kH * 4, 9);
  tiles.paint(texture.data());
  EXPECT_TRUE(texture == floodFilledTiles(coarse, source, kW, kH));
  VoronoiTiles::dropSpare();
}

TEST(VoronoiTiles, SampledRowsAndSinglePixelsReadThePaintedWords) {
  constexpr int kW = 97, kH = 150;
  std::mt19937 random(5);
  std::vector<float> edges;
  for (int i = 0; i < 60; ++i) {
    const float x = float(random() % kW), y = float(random() % kH);
    edges.insert(edges.end(), {x, y, x + float(int(random() % 41) - 20), y + 25.0f});
  }
  const std::vector<uint8_t> source = kerneltest::noiseBytes(size_t(kW) * kH * 4, 6);
  VoronoiTiles tiles;
  tiles.build(edges.data(), int(edges.size() / 4), source.data(), kW, kH);
  std::vector<uint32_t> painted(size_t(kW) * kH);
  tiles.paint(reinterpret_cast<uint8_t*>(painted.data()));
  for (int step : {1, 2, 7, kW}) {
    // Rounded up so that the last sample stays inside the row: step 7 gives 103 / 7 = 14 samples,
    // the last at x = 91, and a step of the full width gives just x = 0.
    const int count = (kW + step - 1) / step;
    std::vector<uint32_t> words(static_cast<size_t>(count));
    for (int y = 0; y < kH; y += 3) {
      tiles.sampleRow(y, step, count, words.data());
      for (int i = 0; i < count; ++i)
        ASSERT_EQ(words[size_t(i)], painted[size_t(y) * kW + size_t(i * step)])
            << "step " << step << " at " << i * step << ", " << y;
    }
  }
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      ASSERT_EQ(tiles.wordAt(x, y), painted[size_t(y) * kW + size_t(x)]) << x << ", " << y;
  // Positions outside the picture read as border, so a caller may ask for a neighbour without
  // checking the bounds first.
  EXPECT_EQ(tiles.wordAt(-1, 0), VoronoiTiles::kBorder);
  EXPECT_EQ(tiles.wordAt(0, kH), VoronoiTiles::kBorder);

  tiles.release();
  // A released object has no width, which puts even (0, 0) outside.
  EXPECT_EQ(tiles.width(), 0);
  EXPECT_EQ(tiles.wordAt(0, 0), VoronoiTiles::kBorder);
}

TEST(VoronoiTiles, RowsStartingOrMadeWhollyOfBordersReadAsBorders) {
  // Rows that open with borders before their first run, rows with no run at all, a picture
  // a whole number of mask words wide, and one with no tile anywhere.
  struct Case {
    int width, height;
    std::vector<float> edges;
  };
  // In the first case rows 0 and 3 are solid border, and the others open with a border at x = 0
  // and a second one at x = 10. In the second, column 68 leaves a single free pixel at the end of
  // a row. The third covers all its rows.
  const std::vector<Case> cases = {
      {64, 6, {0, 0, 63, 0, 0, 0, 0, 5, 0, 3, 63, 3, 10, 0, 10, 5}},
      {70, 5, {0, 0, 69, 4, 0, 2, 69, 2, 68, 0, 68, 4}},
      {5, 3, {0, 0, 4, 0, 0, 1, 4, 1, 0, 2, 4, 2}},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> source = kerneltest::noiseBytes(size_t(c.width) * c.height * 4, 8);
    const std::vector<uint8_t> expected = floodFilledTiles(c.edges, source, c.width, c.height);
    VoronoiTiles tiles;
    tiles.build(c.edges.data(), int(c.edges.size() / 4), source.data(), c.width, c.height);
    std::vector<uint8_t> texture(expected.size(), 9);
    tiles.paint(texture.data());
    EXPECT_TRUE(texture == expected) << c.width << " x " << c.height;
    std::vector<uint32_t> words(size_t(c.width));
    for (int y = 0; y < c.height; ++y) {
      tiles.sampleRow(y, 1, c.width, words.data());
      for (int x = 0; x < c.width; ++x) {
        uint32_t painted;
        // Copied out byte by byte because a byte vector may not be read through a 32-bit pointer
        // under the aliasing rules.
        std::memcpy(&painted, expected.data() + (size_t(y) * c.width + x) * 4, 4);
        ASSERT_EQ(words[size_t(x)], painted) << c.width << " wide, at " << x << ", " << y;
        ASSERT_EQ(tiles.wordAt(x, y), painted) << c.width << " wide, at " << x << ", " << y;
      }
    }
  }
}

} // namespace
