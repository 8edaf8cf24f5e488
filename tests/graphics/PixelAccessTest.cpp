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
  const bool alphaFirst = layout == PixelLayout::ARGB8;
  for (int i = 0; i < count; ++i) {
    uint8_t* p = row.data() + size_t(i) * size_t(step);
    const uint32_t kind = random() % 4;
    const int a = kind == 0 ? 0 : kind == 1 ? 255 : int(random() % 256);
    for (int c = 0; c < step; ++c)
      p[c] = uint8_t(a == 0 ? 0 : random() % uint32_t(a + 1));
    if (graphics::hasAlpha(layout)) p[alphaFirst ? 0 : 3] = uint8_t(a);
  }
  return row;
}

TEST(PixelAccess, BlendRowWritesWhatBlendPixelWritesForEveryEightBitPair) {
  const PixelLayout layouts[] = {PixelLayout::XRGB8, PixelLayout::ARGB8, PixelLayout::RGBX8,
                                 PixelLayout::BGRX8, PixelLayout::RGBA8, PixelLayout::Gray8};
  std::mt19937 random(5);
  constexpr int kCount = 4000;
  for (PixelLayout from : layouts)
    for (PixelLayout to : layouts) {
      SCOPED_TRACE(testing::Message() << int(from) << " onto " << int(to));
      const std::vector<uint8_t> source = premultipliedRow(from, kCount, random);
      std::vector<uint8_t> rowWise = premultipliedRow(to, kCount, random);
      std::vector<uint8_t> pixelWise = rowWise;
      ASSERT_TRUE(detail::blendRow(from, source.data(), to, rowWise.data(), kCount));
      const int in = graphics::bytesPerPixel(from), out = graphics::bytesPerPixel(to);
      for (int i = 0; i < kCount; ++i)
        detail::blendPixel(to, pixelWise.data() + size_t(i) * out,
                           detail::readPixel(from, source.data() + size_t(i) * in), false);
      EXPECT_EQ(rowWise, pixelWise);
    }
  uint8_t wide[8] = {}, narrow[4] = {};
  EXPECT_FALSE(detail::blendRow(PixelLayout::RGBA16, wide, PixelLayout::RGBA8, narrow, 1));
}

} // namespace
