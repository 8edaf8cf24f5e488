/*
 * Checks the Gaussian weight tables and the blurs built on them, mostly by demanding the same
 * bytes from a slow route and a fast one. The whole-image convolution is held against a plain
 * reference written here. The two-pass blur is run pixel by pixel to get the expected bytes, then
 * again by row, by block of rows and through the combined call. In each route the first pass fills
 * a texture that the second pass reads, so the first must have covered the rows the second
 * reaches. Tests that lower the processor level cap set it back to avx512.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "KernelTestSupport.h"
#include "kernels/FastBlur.h"
#include "kernels/GaussianBlur.h"
#include "kernels/ProcessorFeatures.h"

namespace {

using kerneltest::noiseBytes;
using kerneltest::ScopedKernelThreads;

// The separable Gaussian written out as described: full-size zeroed intermediate,
// mirrored taps, float products summed in double. Valid while every mirrored tap lies
// inside the image (twice the radius times the step below both sides).
void referenceGaussian(const uint8_t* src, uint8_t* dst, int w, int h, const float* kernel, int n,
                       int srcStride, int dstStride, int s) {
  // n is odd, 2 * radius + 1, so taps run from -half to +half around the pixel.
  const int half = (n - 1) / 2;
  std::vector<uint8_t> mid(size_t(w) * h, 0);
  for (int y = 0; y < h; y += s)
    for (int x = 0; x < w; x += s) {
      double sum = 0;
      for (int k = 0; k < n; ++k) {
        int px = x + (k - half) * s;
        // The mirror is taken about the pixel itself, not about the image edge. With radius 3,
        // step 1 and x = 1, the tap at -2 is replaced by the one at 1 + 3 = 4.
        if (px < 0 || px > w - 1) px = x - (k - half) * s;
        // The product is rounded to float before it is widened. Multiplying in double could move a
        // sum across a whole number and change the truncated byte.
        sum += double(float(src[(y * w + px) * srcStride]) * kernel[k]);
      }
      // The first pass truncates to a byte, so the second works from already shortened values.
      // Keeping the fraction here would give other results than two byte passes do.
      mid[y * w + x] = uint8_t(int(sum));
    }
  for (int y = 0; y < h; y += s)
    for (int x = 0; x < w; x += s) {
      double sum = 0;
      for (int k = 0; k < n; ++k) {
        int py = y + (k - half) * s;
        // Taps move by whole steps from a grid row, and so does the mirror, so the rows read in
        // mid are ones the first pass filled, never the zeroed ones between them.
        if (py < 0 || py > h - 1) py = y - (k - half) * s;
        sum += double(float(mid[py * w + x]) * kernel[k]);
      }
      dst[(y * w + x) * dstStride] = uint8_t(int(sum));
    }
}

TEST(GaussianTable, RowsSumToOneAndAreSymmetric) {
  const uint64_t R = 40;
  std::unique_ptr<float[]> block(gaussianMatrixForRadius(R));
  for (uint64_t r = 1; r <= R; ++r) {
    // Rows all have the width of the largest radius, 2 * 40 + 1 = 81 floats. Radius 2 starts at
    // float 81 and uses five of them; the rest are padding.
    const float* row = block.get() + (r - 1) * (2 * R + 1);
    double sum = 0;
    for (uint64_t k = 0; k <= 2 * r; ++k) {
      sum += row[k];
      EXPECT_EQ(row[k], row[2 * r - k]);
      // Weights must rise strictly up to the centre at index r; symmetry then covers the falling
      // half.
      if (k < r) {
        EXPECT_LT(row[k], row[k + 1]);
      }
    }
    EXPECT_NEAR(sum, 1.0, 2e-6) << r;
    for (uint64_t k = 2 * r + 1; k < 2 * R + 1; ++k)
      EXPECT_EQ(row[k], 0.0f) << "block is zeroed past the row";
  }
  // Radius 0 has no rows, yet the caller still gets a pointer it can own and delete.
  std::unique_ptr<float[]> empty(gaussianMatrixForRadius(0));
  EXPECT_NE(empty, nullptr);
}

TEST(GaussianTable, CacheGrowsAndKeepsEarlierRowsValid) {
  GaussianKernelCache cache;
  EXPECT_EQ(cache.maxRadius(), 0u);
  const float* row12 = cache.gaussianMatrixForRadius(12);
  // A first request for 12 already builds 30 rows, while the later requests for 31 and 500 raise
  // the maximum to exactly those radii.
  EXPECT_EQ(cache.maxRadius(), 30u);
  // Copies the 2 * 12 + 1 = 25 weights by value, so a change made in place during growth would
  // show up later even if the pointer stayed the same.
  std::vector<float> before(row12, row12 + 25);
  EXPECT_EQ(cache.gaussianMatrixForRadius(30), cache.gaussianMatrixForRadius(30));
  const float* row31 = cache.gaussianMatrixForRadius(31);
  EXPECT_EQ(cache.maxRadius(), 31u);
  cache.gaussianMatrixForRadius(500);
  EXPECT_EQ(cache.maxRadius(), 500u);
  // Rows handed out before growing are still there, with the same weights.
  EXPECT_EQ(cache.gaussianMatrixForRadius(12), row12);
  EXPECT_EQ(std::vector<float>(row12, row12 + 25), before);
  // Callers may hold a row pointer across growth, so a larger request must neither move nor free
  // rows already handed out.
  EXPECT_EQ(cache.gaussianMatrixForRadius(31), row31);

  std::unique_ptr<float[]> block(gaussianMatrixForRadius(31));
  // In a block built for radius 31 the last row starts at 30 * 63 and fills all 63 floats. The
  // cache reached 31 by growing from 30, and must still hold the same bits as a table built in one
  // go.
  EXPECT_EQ(std::memcmp(row31, block.get() + 30 * 63, 63 * sizeof(float)), 0);
  // Radius 0 answers the identity kernel.
  EXPECT_EQ(cache.gaussianMatrixForRadius(0)[0], 1.0f);
}

TEST(GaussianTable, SharedInstanceStartsWithAHundredRows) {
  GaussianBlur& shared = GaussianBlur::sharedGaussianBlur();
  EXPECT_EQ(&shared, &GaussianBlur::sharedGaussianBlur());
  const float* row1 = shared.gaussianMatrixForRadius(1);
  EXPECT_EQ(row1[0], row1[2]);
  EXPECT_NEAR(double(row1[0]) + row1[1] + row1[2], 1.0, 1e-6);
}

TEST(GaussianConvolution, MatchesTheDescribedPassesOnEveryGrid) {
  // In each case both sides are larger than twice the radius times the step, as the reference
  // requires. For 23 by 21 with radius 5 and step 2 the limit is 20.
  struct Case {
    int w, h, radius, step;
  } cases[] = {{23, 17, 3, 1}, {23, 21, 5, 2}, {40, 31, 4, 3}, {20, 50, 2, 4}, {5, 5, 2, 1}};
  GaussianKernelCache cache;
  for (const auto& c : cases) {
    const float* kernel = cache.gaussianMatrixForRadius(c.radius);
    const int n = 2 * c.radius + 1;
    const std::vector<uint8_t> src = noiseBytes(size_t(c.w) * c.h * 4, c.w + c.step);
    // Both buffers start at 7 and are compared whole. The reference leaves byte 0 and the pixels
    // off the grid alone, so the blur has to leave them at 7 as well.
    std::vector<uint8_t> expected(src.size(), 7), actual(src.size(), 7);
    // Moving the start by ch with a stride of 4 makes the single-channel reference walk one
    // colour. Byte 0 of each pixel is skipped.
    for (int ch = 1; ch < 4; ++ch)
      referenceGaussian(src.data() + ch, expected.data() + ch, c.w, c.h, kernel, n, 4, 4, c.step);
    gaussianBlurARGB(src.data(), actual.data(), c.w, c.h, kernel, n, c.step);
    EXPECT_EQ(actual, expected) << c.w << "x" << c.h << " r" << c.radius << " s" << c.step;
  }
}

TEST(GaussianConvolution, ParallelEqualsSequentialAndUniformStaysUniform) {
  const int w = 700, h = 500;
  const float* kernel = GaussianBlur::sharedGaussianBlur().gaussianMatrixForRadius(30);
  const std::vector<uint8_t> src = noiseBytes(size_t(w) * h * 4, 21);
  for (int step : {1, 3}) {
    std::vector<uint8_t> one(src.size(), 0), many(src.size(), 0);
    {
      ScopedKernelThreads threads(1);
      gaussianBlurARGB(src.data(), one.data(), w, h, kernel, 61, step);
    }
    {
      ScopedKernelThreads threads(8);
      gaussianBlurARGB(src.data(), many.data(), w, h, kernel, 61, step);
    }
    EXPECT_EQ(one, many) << step;
  }
  std::vector<uint8_t> flat = kerneltest::uniformARGB(64, 48, 100, 200, 30);
  std::vector<uint8_t> out(flat.size(), 0);
  // A reach of 30 on 48 rows goes past both edges: from row 20 the tap at -10 mirrors to 50. The
  // reference does not cover that, so the flat image is checked by value instead.
  gaussianBlurARGB(flat.data(), out.data(), 64, 48, kernel, 61, 1);
  // Each of the two passes may truncate one step away.
  for (size_t i = 0; i < out.size(); i += 4) {
    ASSERT_NEAR(out[i + 1], 100, 2);
    ASSERT_NEAR(out[i + 2], 200, 2);
    ASSERT_NEAR(out[i + 3], 30, 2);
  }
}

TEST(GaussianConvolution, TapsWhoseMirrorIsOutsideStayInside) {
  // Radius 2 at step 4 over 9 columns: at x = 4 the tap at -4 mirrors to 12, past the
  // right edge; it is held at the last grid column. Likewise a kernel far wider than
  // the image. A uniform image shows any read from outside it.
  GaussianKernelCache cache;
  // The second case puts 41 taps over 3 columns and 2 rows, so most taps and their mirrors are
  // outside. The third reaches 9 pixels each way in a 7 by 5 image.
  struct Case {
    int w, h, radius, step;
  } cases[] = {{9, 9, 2, 4}, {3, 2, 20, 1}, {7, 5, 3, 3}};
  for (const auto& c : cases) {
    std::vector<uint8_t> src = kerneltest::uniformARGB(c.w, c.h, 80, 80, 80);
    std::vector<uint8_t> dst(src.size(), 0);
    gaussianBlurARGB(src.data(), dst.data(), c.w, c.h, cache.gaussianMatrixForRadius(c.radius),
                     2 * c.radius + 1, c.step);
    // Only grid pixels are checked. The destination started at 0, so a grid pixel that was never
    // written fails too.
    for (int y = 0; y < c.h; y += c.step)
      for (int x = 0; x < c.w; x += c.step)
        EXPECT_NEAR(dst[(y * c.w + x) * 4 + 1], 80, 2) << c.w << " " << x << "," << y;
  }
}

TEST(GaussianConvolution, BlurredEdgesWithGaussianAreGrey) {
  const int w = 30, h = 20;
  const std::vector<uint8_t> original = noiseBytes(size_t(w) * h * 4, 5);
  std::vector<uint8_t> src = original, dst(src.size(), 0);
  const float* kernel = GaussianBlur::sharedGaussianBlur().gaussianMatrixForRadius(3);
  // The kernel width 7 is 2 * 3 + 1 and must agree with the radius used to fetch the row.
  fast_blur_ed_argb_gaussian(src.data(), dst.data(), w, h, w * 4, w * 4, 0, 0, kernel, 7, 1);
  EXPECT_EQ(src, original);
  for (size_t i = 0; i < dst.size(); i += 4) {
    ASSERT_EQ(dst[i + 1], dst[i + 2]);
    ASSERT_EQ(dst[i + 1], dst[i + 3]);
  }
}

// Shared base for the two-pass tests: it owns the textures and provides the pixel-by-pixel run
// that the row versions are measured against.
class GaussianPasses : public ::testing::Test {
protected:
  // Textures come from tex_create_empty and have to go back through tex_free, so the default
  // delete of unique_ptr would not do.
  struct TexDeleter {
    void operator()(tex_t* t) const { tex_free(t); }
  };
  using TexPtr = std::unique_ptr<tex_t, TexDeleter>;

  // Pass 0 over the grid, then pass 1 over the grid, as an effect run does.
  std::vector<pixel_t> runPasses(const std::vector<uint8_t>& image, tex_t* texture, int radius,
                                 int step) {
    GaussianBlur& blur = GaussianBlur::sharedGaussianBlur();
    // The first pass has to finish the whole grid before the second starts, because a pixel in the
    // second pass reads texture rows below its own as well as above.
    for (int y = 0; y < texture->height; y += step)
      for (int x = 0; x < texture->width; x += step)
        blur.gaussianBlurFirstPassForData(image.data(), texture, radius, step, x, y);
    // Results are appended row by row with one entry per grid pixel, not per image pixel. Callers
    // walk them with a running index in that same order.
    std::vector<pixel_t> out;
    for (int y = 0; y < texture->height; y += step)
      for (int x = 0; x < texture->width; x += step)
        out.push_back(blur.gaussianBlurSecondPassForTexture(texture, radius, step, x, y));
    return out;
  }
};

TEST_F(GaussianPasses, UniformImageComesBackUniform) {
  std::vector<uint8_t> flat = kerneltest::uniformARGB(37, 29, 120, 40, 250);
  TexPtr texture(tex_create_empty(37, 29, 4));
  for (const pixel_t& p : runPasses(flat, texture.get(), 6, 1)) {
    // Channels are fractions of 1, so they are scaled back to bytes. The limit leaves room for one
    // lost byte step plus a little float rounding.
    ASSERT_NEAR(p.r * 255.0f, 120.0f, 1.01f);
    ASSERT_NEAR(p.g * 255.0f, 40.0f, 1.01f);
    ASSERT_NEAR(p.b * 255.0f, 250.0f, 1.01f);
  }
}

TEST_F(GaussianPasses, SecondPassReadsOnlyColumnsTheFirstPassWrote) {
  // Width 10, step 4: grid columns 0, 4, 8. Past the right edge the second pass reads
  // column 8, never 6 (width - step), which the first pass did not write.
  const int w = 10, h = 9, step = 4;
  std::vector<uint8_t> flat = kerneltest::uniformARGB(w, h, 60, 60, 60);
  TexPtr texture(tex_create_empty(w, h, 4));
  std::memset(texture->data, 255, size_t(w) * h * 4); // poison: unwritten pixels are white
  for (const pixel_t& p : runPasses(flat, texture.get(), 5, step))
    ASSERT_NEAR(p.r * 255.0f, 60.0f, 1.01f);
}

TEST_F(GaussianPasses, RadiusIsClampedToTheTable) {
  const std::vector<uint8_t> image = noiseBytes(16 * 12 * 4, 8);
  TexPtr a(tex_create_empty(16, 12, 4)), b(tex_create_empty(16, 12, 4));
  // Radius 5000 must act as the table's end, 100, and below that 0 must act as 1.
  const std::vector<pixel_t> big = runPasses(image, a.get(), 5000, 1);
  const std::vector<pixel_t> hundred = runPasses(image, b.get(), 100, 1);
  ASSERT_EQ(big.size(), hundred.size());
  for (size_t i = 0; i < big.size(); ++i)
    ASSERT_EQ(big[i].r, hundred[i].r);
  // The textures are used again without clearing. At step 1 the first pass writes the colour of
  // every pixel before the second pass reads any.
  const std::vector<pixel_t> zero = runPasses(image, a.get(), 0, 1);
  const std::vector<pixel_t> one = runPasses(image, b.get(), 1, 1);
  for (size_t i = 0; i < zero.size(); ++i)
    ASSERT_EQ(zero[i].g, one[i].g);
}

TEST_F(GaussianPasses, RowPassesGiveThePixelPassesBytes) {
  struct Case {
    int width, height, radius, step;
  };
  // Narrow and wide pictures, radii from 1 to the table's end, full grids and steps.
  const Case cases[] = {{53, 41, 1, 1},  {300, 37, 7, 1},  {300, 37, 100, 1},
                        {47, 90, 30, 1}, {301, 38, 12, 3}, {17, 11, 5, 4}};
  GaussianBlur& blur = GaussianBlur::sharedGaussianBlur();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.width << "x" << c.height << " r " << c.radius << " step " << c.step);
    const std::vector<uint8_t> image = noiseBytes(size_t(c.width) * c.height * 4, 11);
    TexPtr byPixel(tex_create_empty(c.width, c.height, 4));
    TexPtr byRow(tex_create_empty(c.width, c.height, 4));
    const std::vector<pixel_t> expected = runPasses(image, byPixel.get(), c.radius, c.step);
    for (int y = 0; y < c.height; y += c.step)
      blur.gaussianBlurFirstPassForRow(image.data(), byRow.get(), c.radius, c.step, y);
    TexPtr byBlock(tex_create_empty(c.width, c.height, 4));
    // Blocks hold four grid rows and the last may be shorter. For height 38 and step 3, the block
    // at y = 36 gets (37 - 36) / 3 + 1 = 1 row.
    for (int y = 0; y < c.height; y += 4 * c.step)
      blur.gaussianBlurFirstPassForRows(image.data(), byBlock.get(), c.radius, c.step, y,
                                        std::min(4, (c.height - 1 - y) / c.step + 1));
    for (int y = 0; y < c.height; y += c.step) // grid pixels' colour bytes
      for (int x = 0; x < c.width; x += c.step)
        for (int ch = 1; ch < 4; ++ch) {
          const size_t at = (size_t(y) * c.width + x) * 4 + ch;
          ASSERT_EQ(byPixel->data[at], byRow->data[at]) << x << "," << y;
          ASSERT_EQ(byPixel->data[at], byBlock->data[at]) << x << "," << y;
        }
    // Rounds up, since column 0 always counts: width 17 at step 4 gives 20 / 4 = 5 columns, at 0,
    // 4, 8, 12 and 16.
    const int columns = (c.width + c.step - 1) / c.step;
    std::vector<uint8_t> sums(size_t(columns) * 4);
    // Runs on across rows, because expected holds the whole grid while sums is overwritten for
    // each row.
    size_t i = 0;
    for (int y = 0; y < c.height; y += c.step) {
      blur.gaussianBlurSecondPassForRow(byRow.get(), c.radius, c.step, y, sums.data());
      for (int x = 0; x < columns; ++x, ++i) {
        const pixel_t p = expected[i];
        // The row pass gives bytes and the pixel pass floats. Dividing in double and then
        // narrowing lets the two be compared exactly, without a tolerance.
        ASSERT_EQ(float(sums[size_t(x) * 4 + 1] / 255.0), p.r);
        ASSERT_EQ(float(sums[size_t(x) * 4 + 2] / 255.0), p.g);
        ASSERT_EQ(float(sums[size_t(x) * 4 + 3] / 255.0), p.b);
      }
    }
  }
  processor_features::setLevelCap(processor_features::Level::avx512);
}

} // namespace

namespace {

TEST_F(GaussianPasses, RowPassesWithARadiusPerPixelGiveThePixelPassesBytes) {
  struct Case {
    int width, height, step;
    int run; // pixels per radius: 0, a new radius at every pixel; below 0, radius -run everywhere
    bool baseline;
  };
  // Radii change inside chunks and at row ends; 0 leaves a pixel alone in both passes. Radii
  // held over runs of pixels give chunks of two radii, summed together, as a radial blur's.
  const Case cases[] = {{301, 23, 1, 0, false},  {77, 19, 1, 0, false},   {250, 31, 3, 0, false},
                        {301, 23, 1, 11, false}, {250, 31, 3, 5, false},  {301, 23, 1, 11, true},
                        {250, 31, 3, 5, true},   {301, 23, 1, -9, false}, {301, 23, 1, -9, true},
                        {250, 31, 3, -4, false}, {301, 23, 1, 40, false}};
  GaussianBlur& blur = GaussianBlur::sharedGaussianBlur();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " step " << c.step << " run "
                                    << c.run << (c.baseline ? " baseline" : ""));
    // The cap stays for the whole case, so the pixel passes that give the expected values run
    // under it too.
    processor_features::setLevelCap(c.baseline ? processor_features::Level::sse
                                               : processor_features::Level::avx512);
    const std::vector<uint8_t> image = noiseBytes(size_t(c.width) * c.height * 4, 5);
    const int columns = (c.width + c.step - 1) / c.step;
    auto radiusAt = [&](int n, int y) {
      if (c.run < 0) return uint8_t(-c.run); // one radius: whole strips summed side by side
      // Zero radii come in stretches of seven columns that move with the row: columns 0 to 6 in
      // row 0, columns 56 to 62 in row 1.
      if ((n / 7 + y) % 9 == 0) return uint8_t(0);
      // With run 0 the radii go up to 129, so the row passes must also treat those above 100 as
      // the pixel passes do. With run 11, row 0 has radius 2 from column 11 to 21, apart from the
      // zero stretches.
      return uint8_t(c.run == 0 ? (n * 3 + y) % 130 : 1 + ((n + 2 * y) / c.run) % 60);
    };
    TexPtr byPixel(tex_create_empty(c.width, c.height, 4));
    TexPtr byRow(tex_create_empty(c.width, c.height, 4));
    // Filling the textures with 9 makes the full comparison cover bytes that should not be
    // written: pixels of radius 0, pixels off the grid and byte 0.
    std::memset(byPixel->data, 9, size_t(c.width) * c.height * 4);
    std::memset(byRow->data, 9, size_t(c.width) * c.height * 4);
    std::vector<uint8_t> radii(static_cast<size_t>(columns));
    for (int y = 0; y < c.height; y += c.step) {
      for (int n = 0; n < columns; ++n) {
        radii[size_t(n)] = radiusAt(n, y);
        // The pixel pass would blur at radius 0 as if it were 1, so the caller skips it. The row
        // pass is given the zeros and must skip them itself.
        if (radii[size_t(n)] != 0)
          blur.gaussianBlurFirstPassForData(image.data(), byPixel.get(), radii[size_t(n)], c.step,
                                            n * c.step, y);
      }
      blur.gaussianBlurFirstPassForRow(image.data(), byRow.get(), radii.data(), c.step, y);
    }
    ASSERT_EQ(0, std::memcmp(byPixel->data, byRow->data, size_t(c.width) * c.height * 4));
    // The same rows in blocks of three, radii row after row.
    TexPtr byBlock(tex_create_empty(c.width, c.height, 4));
    std::memset(byBlock->data, 9, size_t(c.width) * c.height * 4);
    std::vector<uint8_t> blockRadii(size_t(columns) * 3);
    for (int y = 0; y < c.height; y += 3 * c.step) {
      // For height 31 and step 3, the block at y = 27 has (30 - 27) / 3 + 1 = 2 rows, 27 and 30.
      const int rows = std::min(3, (c.height - 1 - y) / c.step + 1);
      for (int i = 0; i < rows; ++i)
        for (int n = 0; n < columns; ++n)
          blockRadii[size_t(i) * columns + n] = radiusAt(n, y + i * c.step);
      blur.gaussianBlurFirstPassForRows(image.data(), byBlock.get(), blockRadii.data(), c.step, y,
                                        rows);
    }
    ASSERT_EQ(0, std::memcmp(byPixel->data, byBlock->data, size_t(c.width) * c.height * 4));
    std::vector<uint8_t> sums(size_t(columns) * 4);
    for (int y = 0; y < c.height; y += c.step) {
      // Refilled for every row, so that a byte written for a pixel of radius 0 is seen and not
      // hidden by an earlier row's result.
      std::fill(sums.begin(), sums.end(), uint8_t(7));
      for (int n = 0; n < columns; ++n)
        radii[size_t(n)] = radiusAt(n, y);
      blur.gaussianBlurSecondPassForRow(byRow.get(), radii.data(), c.step, y, sums.data());
      for (int n = 0; n < columns; ++n) {
        const uint8_t* s = sums.data() + size_t(n) * 4;
        if (radii[size_t(n)] == 0) {
          ASSERT_TRUE(s[1] == 7 && s[2] == 7 && s[3] == 7) << n << "," << y;
          continue;
        }
        // Reads byPixel where the row call read byRow. The comparison above has shown the two
        // equal, so a difference here belongs to the second pass.
        const pixel_t p = blur.gaussianBlurSecondPassForTexture(byPixel.get(), radii[size_t(n)],
                                                                c.step, n * c.step, y);
        ASSERT_EQ(float(s[1] / 255.0), p.r) << n << "," << y;
        ASSERT_EQ(float(s[2] / 255.0), p.g) << n << "," << y;
        ASSERT_EQ(float(s[3] / 255.0), p.b) << n << "," << y;
      }
    }
  }
  processor_features::setLevelCap(processor_features::Level::avx512);
}

} // namespace

namespace {

// Sums near a whole number are where cheaper arithmetic could truncate the other way: flat
// windows of every byte value, steps, smooth ramps, noise; every radius from 1 to 100, rows of
// one radius and rows of several, on the vector paths and the baseline ones.
class GaussianRowsAgainstPixels : public GaussianPasses {
protected:
  using RadiusAt = std::function<uint8_t(int x, int y)>;

  // Both passes pixel by pixel: pixels of radius 0 keep their bytes in both.
  std::vector<uint8_t> byPixel(const std::vector<uint8_t>& image, int width, int height, int step,
                               const RadiusAt& radiusAt) {
    GaussianBlur& blur = GaussianBlur::sharedGaussianBlur();
    TexPtr texture(tex_create_empty(width, height, 4));
    // Starting from the image gives pixels of radius 0 their source bytes, which the second pass
    // of neighbouring pixels then reads.
    std::memcpy(texture->data, image.data(), image.size());
    for (int y = 0; y < height; y += step)
      for (int x = 0; x < width; x += step)
        if (radiusAt(x, y) != 0)
          blur.gaussianBlurFirstPassForData(image.data(), texture.get(), radiusAt(x, y), step, x,
                                            y);
    std::vector<uint8_t> out;
    for (int y = 0; y < height; y += step)
      for (int x = 0; x < width; x += step) {
        const uint8_t* source = image.data() + (size_t(y) * width + x) * 4;
        if (radiusAt(x, y) == 0) {
          out.insert(out.end(), source + 1, source + 4);
          continue;
        }
        const pixel_t p =
            blur.gaussianBlurSecondPassForTexture(texture.get(), radiusAt(x, y), step, x, y);
        // The channel is a byte divided by 255, and scaling back may land just under the whole
        // number. Rounding restores the byte where truncating could lose one.
        for (float channel : {p.r, p.g, p.b})
          out.push_back(uint8_t(std::lround(channel * 255.0f)));
      }
    return out;
  }

  // Both passes by gaussianBlurRows in blocks of `blockRows` grid rows.
  std::vector<uint8_t> byRows(const std::vector<uint8_t>& image, int width, int height, int step,
                              int blockRows, const RadiusAt& radiusAt) {
    const int columns = (width + step - 1) / step;
    std::vector<uint8_t> out;
    std::vector<uint8_t> radii;
    for (int y = 0; y < height; y += blockRows * step) {
      const int rows = std::min(blockRows, (height - 1 - y) / step + 1);
      // Radii lie row after row, one per grid column, so entry i * columns + n belongs to x = n *
      // step and y + i * step. A short last block shrinks the array to match.
      radii.assign(size_t(rows) * columns, 0);
      for (int i = 0; i < rows; ++i)
        for (int n = 0; n < columns; ++n)
          radii[size_t(i) * columns + n] = radiusAt(n * step, y + i * step);
      // The callback ignores its row number and simply appends, so rows must be delivered from top
      // to bottom for the output to line up with byPixel. Byte 0 of each sum is dropped, leaving
      // three bytes per pixel.
      GaussianBlur::sharedGaussianBlur().gaussianBlurRows(
          image.data(), width, height, radii.data(), step, y, rows, [&](int, const uint8_t* sums) {
            for (int n = 0; n < columns; ++n)
              out.insert(out.end(), sums + n * 4 + 1, sums + n * 4 + 4);
          });
    }
    return out;
  }

  void expectSameBytes(const std::vector<uint8_t>& image, int width, int height, int step,
                       const RadiusAt& radiusAt) {
    const std::vector<uint8_t> expected = byPixel(image, width, height, step, radiusAt);
    for (bool baseline : {false, true}) {
      SCOPED_TRACE(baseline ? "baseline" : "widest vectors");
      processor_features::setLevelCap(baseline ? processor_features::Level::sse
                                               : processor_features::Level::avx512);
      const std::vector<uint8_t> got = byRows(image, width, height, step, 7, radiusAt);
      // Set back before the assertions, because a failing ASSERT leaves the function at once and
      // would otherwise keep the baseline cap for later tests.
      processor_features::setLevelCap(processor_features::Level::avx512);
      ASSERT_EQ(expected.size(), got.size());
      // The casts to int make a failure print numbers; gtest shows uint8_t values as characters.
      for (size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(int(expected[i]), int(got[i])) << "byte " << i;
    }
  }

  // An image whose bytes depend on x and y through `valueAt(x, y, channel)`.
  static std::vector<uint8_t> imageOf(int width, int height,
                                      const std::function<uint8_t(int, int, int)>& valueAt) {
    std::vector<uint8_t> image(size_t(width) * height * 4);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        uint8_t* p = image.data() + (size_t(y) * width + x) * 4;
        p[0] = 255;
        for (int c = 1; c < 4; ++c)
          p[c] = valueAt(x, y, c);
      }
    return image;
  }
};

TEST_F(GaussianRowsAgainstPixels, FlatImagesOfEveryByteKeepTheReferenceBytes) {
  // Every window is flat: sums such as 255 x (a total a hair below 1) sit next to a whole number.
  for (int radius : {1, 9, 72, 100})
    for (int value = 0; value < 256; ++value) {
      SCOPED_TRACE(testing::Message() << "radius " << radius << " value " << value);
      // The three channels differ, and each takes all 256 values over the loop. The third wraps:
      // value 100 gives 703, which is 191 as a byte.
      const std::vector<uint8_t> image = kerneltest::uniformARGB(
          70, 3, uint8_t(value), uint8_t(255 - value), uint8_t(value * 7 + 3));
      const std::vector<uint8_t> got =
          byRows(image, 70, 3, 1, 3, [radius](int, int) { return uint8_t(radius); });
      // A flat image blurs to one byte per channel: that of the first pixel by the pixel passes.
      GaussianBlur& blur = GaussianBlur::sharedGaussianBlur();
      TexPtr texture(tex_create_empty(70, 3, 4));
      for (int x = 0; x < 70; ++x)
        blur.gaussianBlurFirstPassForData(image.data(), texture.get(), radius, 1, x, 0);
      // Only row 0 went through the first pass. In a flat image every row comes out the same, so
      // copying it to rows 1 and 2 completes the texture the second pass needs.
      std::memcpy(texture->data + 70 * 4, texture->data, 70 * 4);
      std::memcpy(texture->data + 140 * 4, texture->data, 70 * 4);
      const pixel_t p = blur.gaussianBlurSecondPassForTexture(texture.get(), radius, 1, 0, 0);
      const uint8_t bytes[3] = {uint8_t(std::lround(p.r * 255.0f)),
                                uint8_t(std::lround(p.g * 255.0f)),
                                uint8_t(std::lround(p.b * 255.0f))};
      ASSERT_EQ(size_t(70 * 3 * 3), got.size());
      for (size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(int(bytes[i % 3]), int(got[i])) << "byte " << i;
    }
}

TEST_F(GaussianRowsAgainstPixels, StepsRampsAndNoiseAtEveryRadius) {
  const int width = 300, height = 24;
  struct Picture {
    const char* name;
    std::function<uint8_t(int, int, int)> valueAt;
  };
  const Picture pictures[] = {
      // Columns of every byte value (flat windows down the columns), and rows of them.
      {"columns", [](int x, int, int c) { return uint8_t(x * c); }},
      {"rows", [](int, int y, int c) { return uint8_t(y * 11 * c); }},
      {"steps", [](int x, int y, int c) { return uint8_t(((x / 37 + y / 5 + c) % 2) * 255); }},
      // Flat stretches down the columns that end on other rows in each column.
      {"staggered", [](int x, int y, int c) { return uint8_t(((y + x % 11) / (3 + c)) * 40); }},
      {"ramp", [](int x, int y, int c) { return uint8_t((x + 2 * y) / 3 + c); }},
      {"noise", [](int x, int y, int c) {
         // Unsigned multiplication wraps around, and the top byte is kept because it depends on
         // all the lower bits. The picture is the same on every run.
         return uint8_t((uint32_t(x * 7919 + y * 104729 + c * 31) * 2654435761u) >> 24);
       }}};
  for (const Picture& picture : pictures) {
    const std::vector<uint8_t> image = imageOf(width, height, picture.valueAt);
    // Goes one by one up to 12, then by 11 through 23, 34 and so on, ending exactly at 100.
    for (int radius = 1; radius <= 100; radius += (radius < 12 ? 1 : 11)) {
      SCOPED_TRACE(testing::Message() << picture.name << " radius " << radius);
      expectSameBytes(image, width, height, 1, [radius](int, int) { return uint8_t(radius); });
    }
    SCOPED_TRACE(testing::Message() << picture.name << " mixed radii");
    // Every radius 1 .. 100 and 0, in runs and pixel by pixel, rows of one radius among them.
    expectSameBytes(image, width, height, 1, [](int x, int y) {
      // Row 2 has radius 27 throughout, row 4 changes radius at each pixel from 0 to 100 and over
      // again, and the other rows hold a radius for 20 pixels.
      if (y % 5 == 2) return uint8_t(1 + (y * 13) % 100);
      if (y % 5 == 4) return uint8_t(x % 101);
      return uint8_t((x / 20 + y * 7) % 101);
    });
    expectSameBytes(image, width, height, 3,
                    [](int x, int y) { return uint8_t(y % 2 == 0 ? 40 : (x / 9 + y) % 101); });
  }
}

TEST_F(GaussianRowsAgainstPixels, RowSumsOfMiddleRadiiKeepTheReferenceBytesOnOddWidths) {
  // Radii whose row sums share loads between neighbouring chunks, on widths that end in a part
  // strip: every tap offset of a strip is read, the part strip left to the plain sums.
  const std::function<uint8_t(int, int, int)> pictures[] = {
      [](int x, int y, int c) { return uint8_t(((x / 13 + y / 3 + c) % 2) * 255); },
      [](int x, int y, int c) { return uint8_t(x * 3 + y + c); },
      [](int x, int y, int c) {
        return uint8_t((uint32_t(x * 7919 + y * 104729 + c * 31) * 2654435761u) >> 24);
      }};
  // Neither width is a multiple of a vector length: 131 is 128 + 3 and 197 is 192 + 5, so pixels
  // remain at the end of every row.
  for (int width : {131, 197})
    for (const auto& valueAt : pictures) {
      const std::vector<uint8_t> image = imageOf(width, 9, valueAt);
      // From 14 up the radius exceeds the 9 rows, so every window down a column also runs past
      // both the top and the bottom edge.
      for (int radius = 14; radius <= 24; ++radius) {
        SCOPED_TRACE(testing::Message() << "width " << width << " radius " << radius);
        expectSameBytes(image, width, 9, 1, [radius](int, int) { return uint8_t(radius); });
      }
    }
}

} // namespace
