/*
 * Checks the box blur in its ARGB, RGBA, one-byte, row-range and edge-map forms, the stack blur
 * and the Sobel edge map, against slow references and against each other. referenceBoxARGB and
 * referenceEdges work out the expected bytes sample by sample. ARGB forms work on bytes 1..3 of a
 * pixel and RGBA forms on bytes 0..2; the box blur leaves the fourth byte alone, so buffers are
 * prefilled to show it. The processor level cap outlasts the call that sets it, so the test that
 * lowers it must put it back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "KernelTestSupport.h"
#include "kernels/FastBlur.h"
#include "kernels/ProcessorFeatures.h"

namespace {

using kerneltest::noiseBytes;
using kerneltest::ScopedKernelThreads;
using processor_features::Level;

// The box blur written out sample by sample, edges replicated.
std::vector<uint8_t> referenceBoxARGB(const std::vector<uint8_t>& src, int w, int h, int ry,
                                      int rx) {
  std::vector<uint8_t> dst(src.size(), 0);
  // 64 bits are needed: radii of 2000 take 4001 * 4001 = 16008001 samples, whose sum can reach
  // 4082040255, beyond a signed 32-bit integer.
  const int64_t count = int64_t(2 * ry + 1) * (2 * rx + 1);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 1; c < 4; ++c) {
        int64_t sum = 0;
        for (int j = -ry; j <= ry; ++j)
          for (int i = -rx; i <= rx; ++i) {
            // Clamping repeats the edge pixel, so the window always holds count samples, even when
            // the radius is larger than the image.
            const int sx = std::clamp(x + i, 0, w - 1), sy = std::clamp(y + j, 0, h - 1);
            sum += src[(sy * w + sx) * 4 + c];
          }
        // The mean is truncated, not rounded, and the fast forms must do the same.
        dst[(y * w + x) * 4 + c] = uint8_t(sum / count);
      }
  return dst;
}

// Drops byte 0 of each pixel, so that only the blurred bytes are compared.
std::vector<uint8_t> colourBytes(const std::vector<uint8_t>& argb) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < argb.size(); i += 4)
    out.insert(out.end(), argb.begin() + i + 1, argb.begin() + i + 4);
  return out;
}

TEST(FastBlur, MatchesTheSampleBySampleBoxBlur) {
  // The vertical radius comes before the horizontal one, as in the calls to fast_blur_argb.
  struct Case {
    int w, h, ry, rx;
  } cases[] = {{17, 13, 1, 1},
               {17, 13, 3, 0},
               {17, 13, 0, 4},
               {9, 7, 20, 11},
               {1, 9, 2, 5},
               {9, 1, 5, 2},
               {1, 1, 3, 3},
               {31, 23, 7, 2},
               // rows whose inner stretch of unclamped windows starts and ends mid-way
               {61, 9, 2, 9},
               {42, 5, 1, 17},
               {39, 4, 0, 18},
               // long rows: the inner stretch sixteen pixels at a time, with windows up to the
               // largest divided in float (63 x 63) and the first beyond (65 x 65)
               {150, 6, 2, 3},
               {200, 70, 31, 31},
               {200, 70, 32, 32},
               // the largest windows divided by multiply-and-shift, and the first beyond
               {2, 1, 1999, 2000},
               {2, 1, 2000, 2000}};
  for (const auto& c : cases)
    for (Level level : {Level::avx512, Level::avx2, Level::sse}) {
      // The same bytes are required under each cap, so results do not depend on the processor.
      processor_features::setLevelCap(level);
      const std::vector<uint8_t> src = noiseBytes(size_t(c.w) * c.h * 4, c.w * 100 + c.ry);
      std::vector<uint8_t> dst(src.size(), 0);
      fast_blur_argb(src.data(), dst.data(), c.w, c.h, c.w * 4, c.w * 4, c.ry, c.rx);
      EXPECT_EQ(colourBytes(dst), colourBytes(referenceBoxARGB(src, c.w, c.h, c.ry, c.rx)))
          << c.w << "x" << c.h << " r " << c.ry << "," << c.rx << " level " << int(level);
      for (size_t i = 0; i < dst.size(); i += 4)
        ASSERT_EQ(dst[i], 0) << "byte 0 is not written";
    }
  // Without this, later tests in the same process would run under the sse cap.
  processor_features::setLevelCap(Level::avx512);
}

TEST(FastBlur, RadiusZeroCopiesAndOnePixelWideIgnoresHorizontalRadius) {
  const std::vector<uint8_t> src = noiseBytes(12 * 10 * 4, 1);
  std::vector<uint8_t> dst(src.size());
  fast_blur_argb(src.data(), dst.data(), 12, 10, 48, 48, 0, 0);
  EXPECT_EQ(colourBytes(dst), colourBytes(src));

  const std::vector<uint8_t> column = noiseBytes(1 * 20 * 4, 2);
  std::vector<uint8_t> both(column.size()), verticalOnly(column.size());
  fast_blur_argb(column.data(), both.data(), 1, 20, 4, 4, 3, 5);
  // With one column, the 11 samples across are the same pixel repeated. Sum and count both grow by
  // 11, so the truncated quotient equals that of the vertical blur alone.
  fast_blur_argb(column.data(), verticalOnly.data(), 1, 20, 4, 4, 3, 0);
  EXPECT_EQ(colourBytes(both), colourBytes(verticalOnly));
}

TEST(FastBlur, RowLengthsStridesAndTwins) {
  // Padded rows of different lengths; a one-byte image and the RGB-order twin agree.
  const int w = 11, h = 9, srcRow = w * 4 + 12, dstRow = w * 4 + 4;
  // Strides are in bytes: 56 for a source row and 48 for a destination row, each with 44 bytes of
  // pixels.
  const std::vector<uint8_t> src = noiseBytes(size_t(srcRow) * h, 4);
  std::vector<uint8_t> argb(size_t(dstRow) * h, 0), rgba(size_t(dstRow) * h, 0);
  fast_blur_argb(src.data(), argb.data(), w, h, srcRow, dstRow, 2, 3);
  // Starting one byte later puts bytes 0..2 of the RGBA form on bytes 1..3 of the ARGB form. Whole
  // buffers are then compared, so a write into the padding or the skipped byte by one form alone
  // would show.
  fast_blur_rgba(src.data() + 1, rgba.data() + 1, w, h, srcRow, dstRow, 2, 3);
  EXPECT_EQ(argb, rgba);

  std::vector<uint8_t> mono(size_t(w) * h), monoSrc(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      monoSrc[y * w + x] = src[y * srcRow + x * 4 + 2];
  fast_blur_mono(monoSrc.data(), mono.data(), w, h, w, w, 2, 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      ASSERT_EQ(mono[y * w + x], argb[y * dstRow + x * 4 + 2]);

  // The general form works in memory supplied by the caller, here one 32-bit entry per column.
  std::vector<uint32_t> scratch(w);
  std::vector<uint8_t> single(size_t(w) * h);
  fast_blur(monoSrc.data(), single.data(), w, h, w, w, 1, 1, 2, 3, scratch.data());
  EXPECT_EQ(single, mono);
}

TEST(FastBlur, ParallelBandsGiveTheSameBytes) {
  const int w = 640, h = 480;
  const std::vector<uint8_t> src = noiseBytes(size_t(w) * h * 4, 9);
  for (int radius : {1, 10, 100}) {
    std::vector<uint8_t> one(src.size(), 0), many(src.size(), 0);
    {
      // The braces end each thread setting before the next one begins.
      ScopedKernelThreads threads(1);
      fast_blur_argb(src.data(), one.data(), w, h, w * 4, w * 4, radius, radius);
    }
    {
      ScopedKernelThreads threads(8);
      fast_blur_argb(src.data(), many.data(), w, h, w * 4, w * 4, radius, radius);
    }
    EXPECT_EQ(one, many) << radius;
  }
  std::vector<uint8_t> edOne(src.size(), 0), edMany(src.size(), 0);
  {
    ScopedKernelThreads threads(1);
    fast_blur_ed_argb(src.data(), edOne.data(), w, h, w * 4, w * 4, 4, 4);
  }
  {
    ScopedKernelThreads threads(6);
    fast_blur_ed_argb(src.data(), edMany.data(), w, h, w * 4, w * 4, 4, 4);
  }
  EXPECT_EQ(edOne, edMany);
}

TEST(FastBlur, RowRangesPieceTogetherTheWholeImageBlur) {
  const int w = 97, h = 61;
  const std::vector<uint8_t> src = noiseBytes(size_t(w) * h * 4, 21);
  for (int radius : {0, 3, 40}) {
    std::vector<uint8_t> whole(src.size(), 0), pieces(src.size(), 0);
    fast_blur_argb(src.data(), whole.data(), w, h, w * 4, w * 4, radius, radius);
    // Ranges of one row, at both edges and reaching past them.
    const int cuts[] = {-5, 0, 1, 2, 17, 30, 59, 60, 61, 70};
    // Neighbouring cuts form half-open row ranges. [-5, 0) and [61, 70) lie wholly outside the 61
    // rows and must write nothing, while the ranges between them cover each row once.
    for (size_t i = 0; i + 1 < std::size(cuts); ++i)
      fast_blur_argb_rows(src.data(), pieces.data(), w, h, w * 4, w * 4, radius, radius, cuts[i],
                          cuts[i + 1]);
    EXPECT_EQ(whole, pieces) << radius;
  }
}

TEST(FastBlur, UniformImagesStayUniform) {
  const int w = 13, h = 8;
  std::vector<uint8_t> flat = kerneltest::uniformARGB(w, h, 12, 130, 251);
  std::vector<uint8_t> box(flat.size(), 0);
  fast_blur_argb(flat.data(), box.data(), w, h, w * 4, w * 4, 4, 30);
  EXPECT_EQ(colourBytes(box), colourBytes(flat));
  // Every byte value over windows of many sizes: whole quotients right at each byte.
  for (int value = 0; value < 256; ++value) {
    const int wide = 120;
    const uint8_t v = uint8_t(value);
    std::vector<uint8_t> grey = kerneltest::uniformARGB(wide, 3, v, v, uint8_t(255 - value));
    // A flat window totals value * count, so the truncated quotient must be the value itself:
    // radius 4 over 200 gives 16200 / 81 = 200. A reciprocal slightly too small would give 199.
    // The third channel runs the opposite way, from 255 down.
    for (int r : {1, 4, 9, 31, 40}) {
      std::vector<uint8_t> out(grey.size(), 0);
      fast_blur_argb(grey.data(), out.data(), wide, 3, wide * 4, wide * 4, r, r);
      ASSERT_EQ(colourBytes(out), colourBytes(grey)) << "value " << value << ", radius " << r;
    }
  }

  std::vector<uint32_t> words(w * h, 0x0C82FB00u);
  // The stack blur works in place on the upper three bytes of a word and sets the lowest to 255,
  // so 00 becomes FF here.
  stack_blur(words.data(), w, h, 5);
  for (uint32_t v : words)
    ASSERT_EQ(v, 0x0C82FBFFu);
}

TEST(FastBlur, StackBlurWeightsAreTriangular) {
  // One bright pixel in a black row of 9 with radius 2: weights 1 2 3 2 1 over 9.
  std::vector<uint32_t> row(9, 0);
  row[4] = 0xFF000000u;
  stack_blur(row.data(), 9, 1, 2);
  // In whole numbers the weights give 28, 56, 85, 56, 28, each quotient truncated.
  const uint32_t expected[9] = {
      0, 0, 255 * 1 / 9, 255 * 2 / 9, 255 * 3 / 9, 255 * 2 / 9, 255 * 1 / 9, 0, 0};
  for (int x = 0; x < 9; ++x) {
    EXPECT_EQ(row[x] >> 24, expected[x]) << x;
    EXPECT_EQ(row[x] & 0xFF, 255u);
  }
  std::vector<uint32_t> untouched = {1, 2, 3};
  // Radius 0 returns the words untouched, so the low byte is not set to 255 in that case.
  stack_blur(untouched.data(), 3, 1, 0);
  EXPECT_EQ(untouched, (std::vector<uint32_t>{1, 2, 3}));
}

TEST(EdgeMap, FlatIsWhiteAndAStepIsDarkInRange) {
  const int w = 6, h = 5;
  std::vector<uint8_t> flat = kerneltest::uniformARGB(w, h, 50, 60, 70);
  std::vector<uint8_t> dst(flat.size(), 1);
  edges_detection_argb_to_alpha_channel(flat.data(), dst.data(), w, h, w * 4);
  for (size_t i = 0; i < dst.size(); i += 4)
    ASSERT_EQ(dst[i], 255);

  std::vector<uint8_t> step = kerneltest::uniformARGB(w, h, 0, 0, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 3; x < w; ++x)
      for (int c = 1; c < 4; ++c)
        step[(y * w + x) * 4 + c] = 255;
  edges_detection_argb_to_alpha_channel(step.data(), dst.data(), w, h, w * 4);
  // Left and right sums differ by 4 * 765 = 3060, halved to 1530 and capped at 255, which leaves
  // 255 - 255 = 0. Column 0 sees only black and stays 255.
  EXPECT_EQ(dst[(2 * w + 2) * 4], 0); // next to the step
  EXPECT_EQ(dst[(2 * w + 0) * 4], 255);
  // The row above takes the centre's sum of 765, so the left side totals 765 against 3060 on the
  // right. The halved difference is still far beyond 255.
  EXPECT_EQ(dst[(0 * w + 3) * 4], 0); // top row: rows above take the centre

  std::vector<uint8_t> rgba(step.size());
  for (size_t i = 0; i < step.size(); i += 4) {
    rgba[i] = step[i + 1];
    rgba[i + 1] = step[i + 2];
    rgba[i + 2] = step[i + 3];
    // The 9 must be replaced by the edge value in every pixel, borders included.
    rgba[i + 3] = 9;
  }
  // Works in place: the edges go into byte 3, which is not among the bytes the gradients read.
  edges_detection_rgba_to_alpha_channel(rgba.data(), w, h, w * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // This form writes 255 on the border, whereas the ARGB form computes gradients there with
      // the centre standing in for missing neighbours.
      const bool border = x == 0 || y == 0 || x == w - 1 || y == h - 1;
      const uint8_t edge = rgba[(y * w + x) * 4 + 3];
      if (border)
        EXPECT_EQ(edge, 255);
      else
        EXPECT_EQ(edge, dst[(y * w + x) * 4]) << x << "," << y;
    }
}

TEST(EdgeMap, BlurredEdgesAreGreyAndLeaveTheSourceAlone) {
  const int w = 21, h = 15;
  const std::vector<uint8_t> original = noiseBytes(size_t(w) * h * 4, 12);
  std::vector<uint8_t> src = original;
  std::vector<uint8_t> dst(src.size(), 0);
  // The source is passed as writable memory, so its bytes are compared with a copy afterwards.
  fast_blur_ed_argb(src.data(), dst.data(), w, h, w * 4, w * 4, 2, 3);
  EXPECT_EQ(src, original);
  for (size_t i = 0; i < dst.size(); i += 4) {
    ASSERT_EQ(dst[i + 1], dst[i + 2]);
    ASSERT_EQ(dst[i + 1], dst[i + 3]);
  }
  // The result equals the edge map of a source whose last column repeats the one
  // before it, box blurred.
  std::vector<uint8_t> patched = original;
  // Only the three colour bytes are copied, from column w - 2 to column w - 1.
  for (int y = 0; y < h; ++y)
    std::copy_n(&patched[(y * w + w - 2) * 4 + 1], 3, &patched[(y * w + w - 1) * 4 + 1]);
  std::vector<uint8_t> edges(src.size(), 0);
  edges_detection_argb_to_alpha_channel(patched.data(), edges.data(), w, h, w * 4);
  std::vector<uint8_t> plane(size_t(w) * h), blurred(size_t(w) * h);
  for (size_t i = 0; i < plane.size(); ++i)
    plane[i] = edges[i * 4];
  // The steps are edge map, then blur of that single plane with the same radii; blurring first
  // would give different greys.
  fast_blur_mono(plane.data(), blurred.data(), w, h, w, w, 2, 3);
  for (size_t i = 0; i < plane.size(); ++i)
    ASSERT_EQ(dst[i * 4 + 1], blurred[i]) << i;

  std::vector<uint8_t> rgbaSrc = original;
  std::vector<uint8_t> rgbaDst(src.size(), 0);
  fast_blur_ed_rgba(rgbaSrc.data(), rgbaDst.data(), w, h, w * 4, w * 4, 2, 3);
  EXPECT_EQ(rgbaSrc, original);
  for (size_t i = 0; i < rgbaDst.size(); i += 4) {
    ASSERT_EQ(rgbaDst[i], rgbaDst[i + 1]);
    ASSERT_EQ(rgbaDst[i], rgbaDst[i + 2]);
  }
}

} // namespace

namespace {

// The edge map written out pixel by pixel: grey sums of bytes first..first + 2, Sobel
// gradients halved, neighbours outside the picture taking the centre's sum.
std::vector<uint8_t> referenceEdges(const std::vector<uint8_t>& src, int w, int h, int first,
                                    bool repeatLast) {
  // A grey is the plain sum of three bytes, 0 to 765, without division, so no precision is lost
  // before the gradients.
  auto sum = [&](int x, int y) {
    // Reads the last column as the one before it; an image one pixel wide has no such column and
    // keeps its own.
    if (repeatLast && x == w - 1 && w >= 2) --x;
    const uint8_t* p = &src[(size_t(y) * w + x) * 4 + first];
    return p[0] + p[1] + p[2];
  };
  std::vector<uint8_t> edges(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      auto at = [&](int dx, int dy) {
        const int nx = x + dx, ny = y + dy;
        // The centre passes through sum as well, so with repeatLast it is also taken from the
        // column before.
        return nx < 0 || nx >= w || ny < 0 || ny >= h ? sum(x, y) : sum(nx, ny);
      };
      // The shift rounds towards minus infinity, -3 >> 1 being -2 where -3 / 2 is -1. An odd
      // negative gradient would therefore change the result if this were a division.
      const int gx =
          ((at(-1, -1) + 2 * at(-1, 0) + at(-1, 1)) - (at(1, -1) + 2 * at(1, 0) + at(1, 1))) >> 1;
      const int gy =
          ((at(-1, -1) + 2 * at(0, -1) + at(1, -1)) - (at(-1, 1) + 2 * at(0, 1) + at(1, 1))) >> 1;
      // Each halved gradient is at most 1530 in size, so the sum of squares stays below 2^24 and a
      // float holds it exactly before the root is truncated.
      const int magnitude = int(std::sqrt(float(gx * gx + gy * gy)));
      edges[size_t(y) * w + x] = uint8_t(255 - std::min(magnitude, 255));
    }
  return edges;
}

} // namespace

TEST(EdgeMap, EveryFormMatchesThePixelByPixelSobel) {
  // Noise, and hard black-and-white stripes for the largest gradients.
  for (int w : {1, 2, 5, 13, 64}) {
    const int h = 9;
    std::vector<uint8_t> src = noiseBytes(size_t(w) * h * 4, uint32_t(w));
    // Makes every third pixel and each odd row white, the rest black. This replaces the noise at
    // width 64 only.
    if (w == 64)
      for (size_t i = 0; i < src.size(); ++i)
        src[i] = ((i / 4) % 3 == 0 || (i / 4 / 64) % 2) ? 255 : 0;
    SCOPED_TRACE(w);
    std::vector<uint8_t> argb(src.size(), 0);
    edges_detection_argb_to_alpha_channel(src.data(), argb.data(), w, h, w * 4);
    std::vector<uint8_t> plane(size_t(w) * h);
    // The plane form treats the last column as a repeat of the one before it, so it is checked
    // against repeated, not plain.
    edge_map_plane_argb(src.data(), plane.data(), w, h, w * 4);
    // The RGBA form overwrites its input, so it gets a copy and src stays intact for the
    // references.
    std::vector<uint8_t> rgba = src;
    edges_detection_rgba_to_alpha_channel(rgba.data(), w, h, w * 4);
    const std::vector<uint8_t> plain = referenceEdges(src, w, h, 1, false);
    const std::vector<uint8_t> repeated = referenceEdges(src, w, h, 1, true);
    // Starts at byte 0, as the RGBA form takes its colours from bytes 0..2.
    const std::vector<uint8_t> fromRgb = referenceEdges(src, w, h, 0, false);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const size_t i = size_t(y) * w + x;
        ASSERT_EQ(argb[i * 4], plain[i]) << x << "," << y;
        ASSERT_EQ(plane[i], repeated[i]) << x << "," << y;
        const bool border = x == 0 || y == 0 || x == w - 1 || y == h - 1;
        ASSERT_EQ(rgba[i * 4 + 3], border ? 255 : fromRgb[i]) << x << "," << y;
      }
  }
}

TEST(FastBlur, LeavesTheByteItDoesNotBlurAsItWas) {
  const int w = 61, h = 23;
  const std::vector<uint8_t> src = noiseBytes(size_t(w) * h * 4, 77);
  // Noise in the destination reveals a stray write of any constant; in a zeroed buffer, a written
  // 0 would go unnoticed.
  const std::vector<uint8_t> before = noiseBytes(src.size(), 78);
  const std::vector<uint8_t> reference = referenceBoxARGB(src, w, h, 5, 9);
  std::vector<uint8_t> argb = before;
  fast_blur_argb(src.data(), argb.data(), w, h, w * 4, w * 4, 5, 9);
  // The same blur of bytes 0..2: the source shifted by one byte.
  std::vector<uint8_t> shifted(src.size());
  // The rotation puts source bytes 1, 2, 3, 0 into places 0, 1, 2, 3, so the RGBA blur sees the
  // same colours as the ARGB one.
  for (size_t i = 0; i < src.size(); i += 4)
    for (int c = 0; c < 4; ++c)
      shifted[i + size_t(c)] = src[i + size_t((c + 1) % 4)];
  std::vector<uint8_t> rgba = before;
  fast_blur_rgba(shifted.data(), rgba.data(), w, h, w * 4, w * 4, 5, 9);
  for (size_t i = 0; i < src.size(); i += 4) {
    ASSERT_EQ(argb[i], before[i]) << i;
    ASSERT_EQ(rgba[i + 3], before[i + 3]) << i;
    for (int c = 1; c < 4; ++c) {
      ASSERT_EQ(argb[i + size_t(c)], reference[i + size_t(c)]) << i;
      // Byte c of the reference belongs at c - 1 here, which lets one reference serve both orders.
      ASSERT_EQ(rgba[i + size_t(c) - 1], reference[i + size_t(c)]) << i;
    }
  }
}
