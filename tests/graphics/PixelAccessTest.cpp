// Row-wise blending against the per-pixel blend it stands in for.

#include "platform/graphics/PixelAccess.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

using graphics::PixelLayout;
namespace detail = graphics::detail;

// Premultiplied pixels: transparent, opaque runs and partial coverage, as the edges of a
// faded strip hold them.
std::vector<uint8_t> premultipliedRow(PixelLayout layout, int count, std::mt19937& random) {
  const int step = graphics::bytesPerPixel(layout);
  std::vector<uint8_t> row(size_t(count) * size_t(step));
  // Alpha sits in the first byte for ARGB8 and in the fourth for the other layout with alpha.
  // Layouts without it skip the write below, so their fourth byte stays a random colour or skip
  // value.
  const bool alphaFirst = layout == PixelLayout::ARGB8;
  for (int i = 0; i < count; ++i) {
    uint8_t* p = row.data() + size_t(i) * size_t(step);
    // About a quarter of the pixels are fully transparent, a quarter opaque and the rest random,
    // so the blend meets its special cases and the general one mixed together.
    const uint32_t kind = random() % 4;
    const int a = kind == 0 ? 0 : kind == 1 ? 255 : int(random() % 256);
    // Drawing from 0 to a keeps colours at or below their coverage, which premultiplied data
    // requires: with a = 100 the remainder of 101 gives at most 100.
    for (int c = 0; c < step; ++c)
      p[c] = uint8_t(a == 0 ? 0 : random() % uint32_t(a + 1));
    if (graphics::hasAlpha(layout)) p[alphaFirst ? 0 : 3] = uint8_t(a);
  }
  return row;
}

TEST(PixelAccess, BlendRowWritesWhatBlendPixelWritesForEveryEightBitPair) {
  const PixelLayout layouts[] = {PixelLayout::XRGB8, PixelLayout::ARGB8, PixelLayout::RGBX8,
                                 PixelLayout::BGRX8, PixelLayout::RGBA8, PixelLayout::Gray8};
  // The fixed seed gives the same rows on each run, so a mismatch can be reproduced.
  std::mt19937 random(5);
  constexpr int kCount = 4000;
  for (PixelLayout from : layouts)
    for (PixelLayout to : layouts) {
      SCOPED_TRACE(testing::Message() << int(from) << " onto " << int(to));
      const std::vector<uint8_t> source = premultipliedRow(from, kCount, random);
      std::vector<uint8_t> rowWise = premultipliedRow(to, kCount, random);
      // Blending works in place, so the second copy of the destination must be taken before
      // blendRow changes the first.
      std::vector<uint8_t> pixelWise = rowWise;
      ASSERT_TRUE(detail::blendRow(from, source.data(), to, rowWise.data(), kCount));
      const int in = graphics::bytesPerPixel(from), out = graphics::bytesPerPixel(to);
      for (int i = 0; i < kCount; ++i)
        detail::blendPixel(to, pixelWise.data() + size_t(i) * out,
                           detail::readPixel(from, source.data() + size_t(i) * in), false);
      EXPECT_EQ(rowWise, pixelWise);
    }
  // blendRow answers false for a pair it has no row path for, here a 16-bit source. The buffers
  // hold one pixel each: 8 bytes for RGBA16 and 4 for RGBA8.
  uint8_t wide[8] = {}, narrow[4] = {};
  EXPECT_FALSE(detail::blendRow(PixelLayout::RGBA16, wide, PixelLayout::RGBA8, narrow, 1));
}

// Every source colour and coverage (also colours above their coverage) over every
// destination byte: the integer blend must round exactly as the doubles do.
TEST(PixelAccess, BlendRowRoundsEveryPartialPixelAsBlendPixel) {
  for (const PixelLayout from : {PixelLayout::ARGB8, PixelLayout::RGBA8}) {
    for (const PixelLayout to : {PixelLayout::XRGB8, PixelLayout::RGBA8}) {
      SCOPED_TRACE(testing::Message() << int(from) << " onto " << int(to));
      const bool alphaFirst = from == PixelLayout::ARGB8;
      int mismatches = 0;
      // For each coverage a, one row of 256 source colours is blended over 256 different
      // destinations. That makes 256 × 256 × 256, about 16.8 million pixels, for each pair of
      // layouts.
      for (int a = 0; a < 256; ++a) {
        std::vector<uint8_t> source(256 * 4), rowWise(256 * 4);
        for (int c = 0; c < 256; ++c) {
          uint8_t* p = source.data() + size_t(c) * 4;
          // The three colours run differently: c, 255 - c and c / 2. They are not limited by a, so
          // a = 10 with c = 200 gives a colour far above its coverage, where the sum can pass 255
          // and the clamping must agree too.
          p[alphaFirst ? 0 : 3] = uint8_t(a);
          p[alphaFirst ? 1 : 0] = uint8_t(c), p[2] = uint8_t(255 - c);
          p[alphaFirst ? 3 : 1] = uint8_t(c / 2);
        }
        // The row is filled afresh for each d because the last blend overwrote it. For d = 90 the
        // four bytes are 30, 60, 90 and 90.
        for (int d = 0; d < 256; ++d) {
          for (int i = 0; i < 256; ++i) // the destination's colours never above its alpha
            for (int k = 0; k < 4; ++k)
              rowWise[size_t(i) * 4 + size_t(k)] = uint8_t(k == 3 ? d : (d * (k + 1)) / 3);
          std::vector<uint8_t> pixelWise = rowWise;
          ASSERT_TRUE(detail::blendRow(from, source.data(), to, rowWise.data(), 256));
          for (int i = 0; i < 256; ++i)
            detail::blendPixel(to, pixelWise.data() + size_t(i) * 4,
                               detail::readPixel(from, source.data() + size_t(i) * 4), false);
          // Differing rows are counted and reported once per layout pair, since a check on each
          // would flood the output.
          mismatches += rowWise != pixelWise;
        }
      }
      EXPECT_EQ(mismatches, 0);
    }
  }
}

// Opaque runs of every length up to a few vector widths, broken by partial pixels at
// every offset.
TEST(PixelAccess, BlendRowConvertsOpaqueRunsOfEveryLength) {
  for (const PixelLayout from : {PixelLayout::ARGB8, PixelLayout::RGBA8}) {
    const bool alphaFirst = from == PixelLayout::ARGB8;
    std::vector<uint8_t> source;
    // Each run of opaque pixels ends in one half-covered pixel, 91 + 13 = 104 pixels in all. Runs
    // start at pixels 0, 2, 5, 9 and so on, which shifts them against any fixed vector step.
    for (int run = 1; run <= 13; ++run) {
      for (int i = 0; i < run; ++i) {
        // Neighbouring pixels get different values, so a pixel written one place off shows. The
        // highest byte is 13 × 17 + 12 + 3 = 236, so nothing wraps.
        const uint8_t c = uint8_t(run * 17 + i);
        source.insert(source.end(), {alphaFirst ? uint8_t(255) : c, uint8_t(c + 1), uint8_t(c + 2),
                                     alphaFirst ? uint8_t(c + 3) : uint8_t(255)});
      }
      source.insert(source.end(), {alphaFirst ? uint8_t(128) : uint8_t(60), uint8_t(70),
                                   uint8_t(80), alphaFirst ? uint8_t(90) : uint8_t(128)});
    }
    const int count = int(source.size() / 4);
    std::vector<uint8_t> rowWise(source.size(), 40), pixelWise(source.size(), 40);
    ASSERT_TRUE(detail::blendRow(from, source.data(), PixelLayout::XRGB8, rowWise.data(), count));
    for (int i = 0; i < count; ++i)
      detail::blendPixel(PixelLayout::XRGB8, pixelWise.data() + size_t(i) * 4,
                         detail::readPixel(from, source.data() + size_t(i) * 4), false);
    EXPECT_EQ(rowWise, pixelWise) << int(from);
  }
}

// The skip layout onto itself: colours as they were, the skip byte set, for runs of every
// length around the vector width and a long one.
TEST(PixelAccess, ConvertRowOfSkipPixelsKeepsTheirColoursAndSetsTheSkipByte) {
  std::mt19937 random(9);
  // The counts lie just below, at and above 4 and 8, so leftover pixels after whole groups are
  // covered; 4001 leaves one over after a long run.
  for (const int count : {1, 3, 4, 5, 7, 8, 9, 4001}) {
    std::vector<uint8_t> source(size_t(count) * 4);
    for (uint8_t& b : source)
      b = uint8_t(random());
    // Four extra bytes of 0xa5 follow the row. They are expected back unchanged, which catches a
    // vector write that runs past the last pixel.
    std::vector<uint8_t> converted(source.size() + 4, 0xa5);
    detail::convertRow(PixelLayout::XRGB8, source.data(), PixelLayout::XRGB8, converted.data(),
                       count);
    std::vector<uint8_t> expected = source;
    for (int i = 0; i < count; ++i)
      expected[size_t(i) * 4] = 255;
    expected.insert(expected.end(), 4, 0xa5);
    EXPECT_EQ(converted, expected) << count;
  }
}

} // namespace
