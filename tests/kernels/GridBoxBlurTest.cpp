/*
 * Checks that grid_box_blur, which works out blurred pixels only at each step-th column and row,
 * gives the same bytes as blurring the whole picture and picking those pixels afterwards. For
 * four-byte pixels the two helpers run one path each and return flat lists of colour bytes in the
 * same row order, so the lists compare directly. The one-byte case compares against the mono blur
 * pixel by pixel. The first test repeats its cases over thread counts and processor levels, and it
 * has to put the level cap back at its end.
 */
#include <gtest/gtest.h>

#include <vector>

#include "KernelTestSupport.h"
#include "kernels/FastBlur.h"
#include "kernels/GridBoxBlur.h"
#include "kernels/ProcessorFeatures.h"

namespace {

using kerneltest::noiseBytes;
using kerneltest::ScopedKernelThreads;
using processor_features::Level;

// The grid's pixels as the full-size box blur gives them, bytes 1..3 of each.
std::vector<uint8_t> fullBlurAtGrid(const std::vector<uint8_t>& src, int w, int h, int ry, int rx,
                                    int step) {
  std::vector<uint8_t> full(src.size(), 0);
  fast_blur_argb(src.data(), full.data(), w, h, w * 4, w * 4, ry, rx);
  std::vector<uint8_t> grid;
  // Sampling starts at pixel 0 in both directions: width 97 with step 10 takes columns 0, 10 and
  // so on to 90, ten in all. grid_count has to agree with this or the compared lists differ in
  // length.
  for (int y = 0; y < h; y += step)
    for (int x = 0; x < w; x += step)
      for (int c = 1; c < 4; ++c)
        grid.push_back(full[(size_t(y) * w + x) * 4 + c]);
  return grid;
}

std::vector<uint8_t> gridBlur(const std::vector<uint8_t>& src, int w, int h, int ry, int rx,
                              int step) {
  const int gw = grid_count(w, step), gh = grid_count(h, step);
  std::vector<uint8_t> out(size_t(gw) * gh * 4, 0);
  grid_box_blur(src.data(), w, h, w * 4, 4, ry, rx, step, out.data(), gw * 4);
  // Byte 0 of each output pixel is dropped because the reference list leaves it out too.
  std::vector<uint8_t> colours;
  for (size_t i = 0; i < out.size(); i += 4)
    colours.insert(colours.end(), out.begin() + i + 1, out.begin() + i + 4);
  return colours;
}

TEST(GridBoxBlur, GivesTheFullBlursBytesAtTheGridsPixels) {
  struct Case {
    int w, h, ry, rx, step;
  } cases[] = {{97, 61, 12, 12, 10}, // windows overlapping between grid rows: one walk
               {97, 61, 2, 2, 10},   // windows apart: each summed on its own
               {97, 61, 0, 7, 3},     {97, 61, 7, 0, 3},     {40, 30, 100, 90, 7},
               {13, 11, 4, 4, 1},     {5, 9, 3, 2, 20},      {1, 40, 5, 3, 4},
               {40, 1, 3, 5, 4},      {64, 48, 30, 30, 9},   {2, 1, 1999, 2000, 1},
               {2, 1, 2000, 2000, 1}, {700, 500, 40, 33, 10}}; // large enough to split between
                                                               // threads
  for (const auto& c : cases) {
    const std::vector<uint8_t> src = noiseBytes(size_t(c.w) * c.h * 4, c.w * 31 + c.ry);
    // The cap is set before either blur runs, so the grid and its reference are computed under the
    // same level.
    for (int threads : {1, 4})
      for (Level level : {Level::avx512, Level::avx2, Level::sse}) {
        ScopedKernelThreads scoped(threads);
        processor_features::setLevelCap(level);
        EXPECT_EQ(gridBlur(src, c.w, c.h, c.ry, c.rx, c.step),
                  fullBlurAtGrid(src, c.w, c.h, c.ry, c.rx, c.step))
            << c.w << "x" << c.h << " r " << c.ry << "," << c.rx << " step " << c.step
            << " threads " << threads << " level " << int(level);
      }
  }
  // The loop ends on Level::sse, which would otherwise stay in force for later tests.
  processor_features::setLevelCap(Level::avx512);
}

TEST(GridBoxBlur, BlursOneBytePlanesAsTheMonoBlurDoes) {
  const int w = 300, h = 200, r = 25, step = 10;
  const std::vector<uint8_t> src = noiseBytes(size_t(w) * h, 7);
  std::vector<uint8_t> full(src.size());
  fast_blur_mono(src.data(), full.data(), w, h, w, w, r, r);
  const int gw = grid_count(w, step), gh = grid_count(h, step);
  std::vector<uint8_t> grid(size_t(gw) * gh);
  grid_box_blur(src.data(), w, h, w, 1, r, r, step, grid.data(), gw);
  // Grid pixel (2, 1) is compared with full[1 * 10 * 300 + 2 * 10], index 3020.
  for (int j = 0; j < gh; ++j)
    for (int i = 0; i < gw; ++i)
      ASSERT_EQ(grid[size_t(j) * gw + i], full[size_t(j) * step * w + size_t(i) * step])
          << i << "," << j;
}

} // namespace
