/*
 * Checks VividStrokeColours against a reference that takes the same pixel through do_saturation
 * and storePixel. pixelPathWord builds the expected word. The first test compares it with storeRow
 * and word for all 2^24 colours at full source alpha; the second varies the source alpha and
 * renders a row onto itself.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "effects/VividStrokeColours.h"
#include "engine/PixelStore.h"
#include "kernels/Neighbourhood.h"

namespace {

// The vivid look's pixel path: each painted byte's level (contrast 2, in double, stored as
// float), saturated by 3, stored.
uint32_t pixelPathWord(uint32_t painted, uint8_t alpha) {
  auto level = [](uint32_t v) { return float((v * (1.0 / 255.0) - 0.5) * 2.0 + 0.5); };
  // The low byte is the painted alpha, which is not read. Levels are not clamped here: byte 0
  // gives -0.5 and byte 255 gives 1.5.
  const pixel_t levels = {level(painted >> 8 & 255u), level(painted >> 16 & 255u),
                          level(painted >> 24)};
  uint8_t out[4];
  storePixel(out, alpha, do_saturation(levels, 3.0f));
  uint32_t word;
  std::memcpy(&word, out, 4);
  return word;
}

TEST(VividStrokeColours, EveryPaintedColourGivesThePixelPathsBytes) {
  // Rows of 4093 pixels (tails of every length show up), the painted alpha byte varying.
  constexpr uint32_t kRow = 4093;
  std::vector<uint32_t> painted(kRow), stored(kRow);
  std::vector<uint8_t> source(size_t(kRow) * 4, 255);
  for (uint32_t first = 0; first < (1u << 24); first += kRow) {
    // 4093 does not divide 2^24, so the last row holds the remaining 9 pixels.
    const uint32_t count = std::min(kRow, (1u << 24) - first);
    for (uint32_t i = 0; i < count; ++i)
      painted[i] = (first + i) << 8 | (i & 255u);
    VividStrokeColours::storeRow(reinterpret_cast<const uint8_t*>(painted.data()), source.data(),
                                 reinterpret_cast<uint8_t*>(stored.data()), int32_t(count));
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t expected = pixelPathWord(painted[i], 255);
      // A fatal check, so a wrong formula stops at its first colour instead of logging millions of
      // failures.
      ASSERT_EQ(stored[i], expected) << std::hex << painted[i];
      ASSERT_EQ(VividStrokeColours::word(painted[i], 255), expected) << std::hex << painted[i];
    }
  }
}

TEST(VividStrokeColours, HiddenSourcePixelsStoreBlackAndRowsMayBeRenderedInPlace) {
  const std::array<uint8_t, 5> alphas = {0, 1, 128, 0, 255};
  std::vector<uint8_t> source(alphas.size() * 4, 9), row(alphas.size() * 4);
  for (size_t i = 0; i < alphas.size(); ++i) {
    source[i * 4] = alphas[i];
    const uint32_t colour = 0x80C01000u + uint32_t(i) * 0x01030500u;
    std::memcpy(&row[i * 4], &colour, 4);
  }
  std::vector<uint8_t> expected(row.size());
  // The expected bytes are computed before storeRow runs, because it overwrites the painted
  // colours in row.
  for (size_t i = 0; i < alphas.size(); ++i) {
    uint32_t colour;
    std::memcpy(&colour, &row[i * 4], 4);
    const uint32_t word = pixelPathWord(colour, alphas[i]);
    std::memcpy(&expected[i * 4], &word, 4);
    if (alphas[i] == 0) {
      EXPECT_EQ(word, 0u);
    }
  }
  VividStrokeColours::storeRow(row.data(), source.data(), row.data(), int32_t(alphas.size()));
  EXPECT_EQ(row, expected);
}

} // namespace
