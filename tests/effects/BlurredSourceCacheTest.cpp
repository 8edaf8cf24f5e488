/*
 * Checks a shared cache that blurs a picture once for each combination of content, radius and kind
 * of blur, and hands out shared pointers to the result. Each test clears the cache at its start
 * and end, because the one instance is common to them all. Cached bytes are compared with a direct
 * call of the blur routines, while pointer comparisons tell whether a blur was reused or made
 * again. Results a caller still holds stay valid after the cache evicts them; pages nobody holds
 * may be used for later blurs.
 */
#include "effects/caches/BlurredSourceCache.h"
#include "kernels/FastBlur.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace {

std::vector<uint8_t> grainyPicture(int width, int height, uint32_t seed) {
  std::vector<uint8_t> bytes(size_t(width) * size_t(height) * 4);
  for (size_t i = 0; i < bytes.size(); ++i) {
    // The sequence runs modulo 2^32, where the low bits repeat after short periods, so the top
    // byte is taken. The same seed always gives the same picture.
    seed = seed * 1664525u + 1013904223u;
    bytes[i] = uint8_t(seed >> 24);
  }
  return bytes;
}

TEST(BlurredSourceCache, GivesOneBlurPerPictureAndRadiusAndANewOneWhenAByteChanges) {
  constexpr int kW = 97, kH = 61;
  BlurredSourceCache& cache = BlurredSourceCache::shared();
  cache.clear();
  std::vector<uint8_t> picture = grainyPicture(kW, kH, 5);
  // Starts from zeros, because the blur does not write every byte; byte 0 of a box blur, for one,
  // keeps what was there.
  std::vector<uint8_t> expected(picture.size(), 0);
  fast_blur_argb(picture.data(), expected.data(), kW, kH, kW * 4, kW * 4, 6, 6);

  const auto first = cache.blurred(picture.data(), kW, kH, 6);
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), first.get()));
  const std::vector<uint8_t> copy = picture; // another buffer with the same bytes
  // Equal bytes at a different address must hit, so the lookup goes by content and not by pointer.
  EXPECT_EQ(cache.blurred(copy.data(), kW, kH, 6), first) << "made once";

  EXPECT_NE(cache.blurred(picture.data(), kW, kH, 3), first) << "another radius";
  // The buffer address and size stay the same here, so only a check of the content can notice the
  // change. The byte lies in row 30, in pixel 19 (77 / 4).
  picture[size_t(kW) * 4 * 30 + 77] ^= 1; // one byte of a new photo
  const auto changed = cache.blurred(picture.data(), kW, kH, 6);
  EXPECT_NE(changed, first);
  fast_blur_argb(picture.data(), expected.data(), kW, kH, kW * 4, kW * 4, 6, 6);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), changed.get()));
  const auto again = cache.blurred(copy.data(), kW, kH, 6);
  // Holding first keeps its memory in use, so a newly made blur cannot land at the same address
  // and the pointers must differ.
  EXPECT_NE(again, first) << "an evicted blur is made again";
  EXPECT_TRUE(std::equal(first.get(), first.get() + expected.size(), again.get()));

  // A null source or a zero width gives a null result.
  EXPECT_EQ(cache.blurred(nullptr, kW, kH, 6), nullptr);
  EXPECT_EQ(cache.blurred(picture.data(), 0, kH, 6), nullptr);
  cache.clear();
}

TEST(BlurredSourceCache, KeepsBoxBlursAndBlurredEdgesApartAndNeverServesAnotherPhoto) {
  constexpr int kW = 83, kH = 47;
  BlurredSourceCache& cache = BlurredSourceCache::shared();
  cache.clear();
  std::vector<uint8_t> picture = grainyPicture(kW, kH, 11);
  auto edgesOf = [&](const std::vector<uint8_t>& source) {
    std::vector<uint8_t> made(source.size(), 0);
    fast_blur_ed_argb(source.data(), made.data(), kW, kH, kW * 4, kW * 4, 4, 4);
    return made;
  };
  const auto edges = cache.blurredEdges(picture.data(), kW, kH, 4);
  auto box = cache.blurred(picture.data(), kW, kH, 4);
  ASSERT_NE(edges, nullptr);
  EXPECT_NE(edges, box) << "same radius, another kind";
  // Computed outside the cache, so a box blur returned by mistake for the edge request would show
  // up in the bytes.
  std::vector<uint8_t> expected = edgesOf(picture);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), edges.get()));
  EXPECT_EQ(cache.blurredEdges(picture.data(), kW, kH, 4), edges) << "both kinds kept";

  // Another photo of the same size, differing in its last byte only.
  picture.back() ^= 0x40;
  auto other = cache.blurredEdges(picture.data(), kW, kH, 4);
  EXPECT_NE(other, edges);
  expected = edgesOf(picture);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), other.get()));

  // Pages of evicted entries no render holds serve the next blurs, which must come out
  // as from zeros: byte 0 of a box blur stays 0 even where an edge map lay before.
  box.reset();
  // Only the address is kept, for comparison later; it is never read through once the reference
  // below is dropped.
  const void* otherPages = other.get();
  // Only when the last outside reference is gone may these pages be reused. The edges result stays
  // held, so its memory must not be.
  other.reset();
  for (int radius : {5, 6}) {
    SCOPED_TRACE(radius);
    std::vector<uint8_t> zeros(picture.size(), 0);
    fast_blur_argb(picture.data(), zeros.data(), kW, kH, kW * 4, kW * 4, radius, radius);
    const auto reused = cache.blurred(picture.data(), kW, kH, radius);
    EXPECT_TRUE(std::equal(zeros.begin(), zeros.end(), reused.get()));
    if (radius == 6) {
      // By the second new blur the pages of the dropped edge map must be back in use. The byte
      // comparison above then shows that nothing of the old content remains.
      EXPECT_EQ(static_cast<const void*>(reused.get()), otherPages);
    }
  }
  cache.clear();
}

TEST(BlurredSourceCache, GridsHoldTheFullSizeBytesAtTheirPixels) {
  constexpr int kW = 203, kH = 131;
  using Kind = BlurredSourceCache::Kind;
  BlurredSourceCache& cache = BlurredSourceCache::shared();
  cache.clear();
  std::vector<uint8_t> picture = grainyPicture(kW, kH, 23);
  for (Kind kind : {Kind::Box, Kind::BlurredEdges})
    for (int radius : {2, 9, 40})
      for (int step : {3, 7}) {
        SCOPED_TRACE(std::to_string(int(kind)) + " r " + std::to_string(radius) + " step " +
                     std::to_string(step));
        std::vector<uint8_t> full(picture.size(), 0);
        if (kind == Kind::Box)
          fast_blur_argb(picture.data(), full.data(), kW, kH, kW * 4, kW * 4, radius, radius);
        else
          fast_blur_ed_argb(picture.data(), full.data(), kW, kH, kW * 4, kW * 4, radius, radius);
        const BlurredPicture grid = cache.sampled(kind, picture.data(), kW, kH, radius, step);
        ASSERT_TRUE(grid);
        EXPECT_EQ(grid.step(), step);
        // A grid holds only pixels whose x and y are multiples of the step, but at() takes
        // full-size coordinates. With width 203 and step 3 the last column checked is 201.
        for (int y = 0; y < kH; y += step)
          for (int x = 0; x < kW; x += step)
            ASSERT_TRUE(std::equal(grid.at(x, y), grid.at(x, y) + 4,
                                   full.data() + (size_t(y) * kW + size_t(x)) * 4))
                << x << "," << y;
        EXPECT_EQ(cache.sampled(kind, picture.data(), kW, kH, radius, step).pixels(), grid.pixels())
            << "made once";
      }
  // A full-size blur already made serves any grid.
  const auto full = cache.blurred(picture.data(), kW, kH, 5);
  // Asks for step 4 but gets the full-size pixels back, with a step of 1. Callers therefore have
  // to go by the step() of the result, not by the one they asked for.
  const BlurredPicture served = cache.sampled(Kind::Box, picture.data(), kW, kH, 5, 4);
  EXPECT_EQ(served.pixels(), full);
  EXPECT_EQ(served.step(), 1);
  EXPECT_FALSE(cache.sampled(Kind::Box, nullptr, kW, kH, 5, 4));
  cache.clear();
}

TEST(BlurredSourceCache, ThreadsAskingForTheSameBlurShareOne) {
  constexpr int kW = 300, kH = 200;
  BlurredSourceCache& cache = BlurredSourceCache::shared();
  cache.clear();
  const std::vector<uint8_t> picture = grainyPicture(kW, kH, 9);
  // Sized before the threads start: each writes only its own element, so the vector needs no lock
  // and never reallocates.
  std::vector<BlurredSourceCache::Picture> results(6);
  {
    // The jthreads join when this block ends, so all the results are written before they are
    // compared.
    std::vector<std::jthread> threads;
    for (size_t i = 0; i < results.size(); ++i)
      threads.emplace_back([&, i] { results[i] = cache.blurred(picture.data(), kW, kH, 8); });
  }
  for (const auto& r : results)
    EXPECT_EQ(r, results[0]);
  cache.clear();
}

} // namespace
