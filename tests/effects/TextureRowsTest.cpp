/*
 * Renders rows of a random picture through renderTextureRow and compares each stored byte with a
 * result worked out separately from the source and the texels. A GridRow carries the row's
 * position, the grid step and the source and target pointers with their byte strides, and its
 * count() sets how many pixels are checked.
 */
#include "effects/TextureRows.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> randomBytes(size_t count, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> bytes(count);
  for (uint8_t& b : bytes)
    b = uint8_t(random());
  return bytes;
}

// Every grid row of a width × height picture read back from a texture of each size: each
// pixel stores the source's byte 0 and the colour of the texel it maps onto, black where
// byte 0 is 0 (one pixel in four here).
TEST(TextureRows, EveryPixelStoresItsTexelAtEveryTextureSizeAndStep) {
  constexpr int32_t width = 37, height = 9;
  std::vector<uint8_t> source = randomBytes(size_t(width) * height * 4, 1);
  for (size_t n = 0; n < source.size() / 4; n += 4)
    source[n * 4] = 0;
  struct Size {
    int32_t width, height;
  };
  // The texture is full size, short, narrow, or both, so scaling on each axis is tried alone and
  // together.
  const Size textureSizes[] = {{width, height}, {width, 4}, {18, height}, {18, 4}};
  const std::array<uint8_t, 256>& stored = storedTexelBytes();
  for (const Size size : textureSizes) {
    std::vector<uint8_t> texels = randomBytes(size_t(size.width) * size.height * 4, 2);
    const tex_t texture{texels.data(), size.width, size.height, 4};
    for (const int32_t step : {1, 3}) {
      for (int32_t y = 0; y < height; y += step) {
        SCOPED_TRACE("texture " + std::to_string(size.width) + "x" + std::to_string(size.height) +
                     " step " + std::to_string(step) + " row " + std::to_string(y));
        GridRow row;
        row.y = y;
        row.width = width;
        row.step = step;
        row.source = source.data() + size_t(y) * width * 4;
        row.sourceStep = size_t(step) * 4;
        // The 8 spare bytes past the row keep 0xa5 unless the renderer overruns it.
        std::vector<uint8_t> target(size_t(row.count()) * 4 + 8, 0xa5);
        row.target = target.data();
        row.targetStep = 4;
        renderTextureRow(&texture, width, height, row);
        // Integer division picks the texel and stays inside the texture: with height 4, row 8
        // gives 8 × 4 / 9 = 3, and with width 18, x = 36 gives 36 × 18 / 37 = 17, both the last.
        const int32_t ty = y * size.height / height;
        for (int32_t n = 0; n < row.count(); ++n) {
          const int32_t x = n * step, tx = x * size.width / width;
          const uint8_t* s = row.source + size_t(n) * row.sourceStep;
          const uint8_t* texel = texels.data() + (size_t(ty) * size.width + tx) * 4;
          ASSERT_EQ(target[size_t(n) * 4], s[0]) << "pixel " << n;
          for (int c = 1; c <= 3; ++c)
            ASSERT_EQ(target[size_t(n) * 4 + c], s[0] == 0 ? 0 : stored[texel[c]])
                << "pixel " << n << " channel " << c;
        }
        for (size_t i = size_t(row.count()) * 4; i < target.size(); ++i)
          ASSERT_EQ(target[i], 0xa5) << "written past the row";
      }
    }
  }
}

} // namespace
