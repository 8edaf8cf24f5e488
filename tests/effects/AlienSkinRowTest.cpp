// Alien Skin's eight-lane row takes its bytes from the exact colour turn wherever a proven
// bound decides them: these check the bound's premise for every colour and the bytes
// against the reference steps where they are hardest to decide.

#include "effects/lanes/AlienSkinRowAvx2.h"
#include "effects/lanes/Avx2Lanes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

uint32_t wordOf(uint32_t alpha, uint32_t r, uint32_t g, uint32_t b) {
  return alpha | r << 8 | g << 16 | b << 24;
}

// 2.3 l - 1.3 c of the channel, l = (max + min) / 2 of the colour, in 0..1 units.
double exactTurn(int maxPlusMin, int channel) {
  return (1.15 * maxPlusMin - 1.3 * channel) / 255.0;
}

TEST(AlienSkinRow, TheReferenceTurnOfEveryColourLiesWithinItsBound) {
  if (!avx2_lanes::enabled()) GTEST_SKIP() << "no AVX2";
  double worst = 0.0;
  uint32_t words[8];
  float turned[3][8];
  for (uint32_t colour = 0; colour < (1u << 24); colour += 8) {
    for (uint32_t i = 0; i < 8; ++i)
      words[i] = (colour + i) << 8 | 0xff;
    alien_skin_avx2::turnedChannels(words, turned[0], turned[1], turned[2]);
    for (uint32_t i = 0; i < 8; ++i) {
      const int c[3] = {int(words[i] >> 8 & 0xff), int(words[i] >> 16 & 0xff), int(words[i] >> 24)};
      const int sum = std::max({c[0], c[1], c[2]}) + std::min({c[0], c[1], c[2]});
      for (int k = 0; k < 3; ++k)
        worst = std::max(worst, std::fabs(double(turned[k][i]) - exactTurn(sum, c[k])));
    }
  }
  EXPECT_LE(worst, alien_skin_avx2::kTurnError);
  // The bound is not so loose that most bytes must take the reference steps.
  EXPECT_GT(worst, alien_skin_avx2::kTurnError / 4);
}

// Every colour, each with a glow that puts one of its channels within a few millionths of
// a byte boundary (on either side, or on it), plus transparent pixels and a short tail.
TEST(AlienSkinRow, BytesNextToEveryBoundaryMatchTheReferenceSteps) {
  if (!avx2_lanes::enabled()) GTEST_SKIP() << "no AVX2";
  const double nudges[] = {0.0, 1e-9, -1e-9, 3e-7, -3e-7, 2e-6, -2e-6, 3e-5, -3e-5, 0.37};
  constexpr int32_t kWidth = 4099;
  std::vector<uint32_t> source(kWidth), fast(kWidth), reference(kWidth);
  std::vector<double> glow(kWidth);
  GridRow row;
  row.width = kWidth;
  for (const float contrast : {1.1f, 1.35f, 2.0f}) {
    size_t mismatches = 0, pixel = 0;
    for (uint32_t first = 0; first < (1u << 24); first += kWidth) {
      for (int32_t x = 0; x < kWidth; ++x, ++pixel) {
        const uint32_t colour = (first + uint32_t(x)) & 0xffffff;
        const uint32_t alpha = pixel % 97 == 0 ? 0 : 255;
        source[size_t(x)] = wordOf(alpha, colour & 0xff, colour >> 8 & 0xff, colour >> 16);
        const int c[3] = {int(colour & 0xff), int(colour >> 8 & 0xff), int(colour >> 16)};
        const int sum = std::max({c[0], c[1], c[2]}) + std::min({c[0], c[1], c[2]});
        const double turned = contrast * (exactTurn(sum, c[pixel % 3]) - 0.5) + 0.5;
        const double boundary = double(pixel * 7 % 257) / 255.0;
        glow[size_t(x)] = boundary - turned + nudges[pixel % 10] / 255.0;
      }
      row.source = reinterpret_cast<const uint8_t*>(source.data());
      row.target = reinterpret_cast<uint8_t*>(fast.data());
      alien_skin_avx2::renderRow(row, glow.data(), contrast);
      row.target = reinterpret_cast<uint8_t*>(reference.data());
      alien_skin_avx2::renderRowByReference(row, glow.data(), contrast);
      mismatches +=
          size_t(std::mismatch(fast.begin(), fast.end(), reference.begin()).first != fast.end());
    }
    EXPECT_EQ(mismatches, 0u) << "contrast " << contrast;
  }
}

// Glows far outside 0..1 and not finite clamp as the reference clamps them.
TEST(AlienSkinRow, ClampedAndNonFiniteGlowsMatchTheReferenceSteps) {
  if (!avx2_lanes::enabled()) GTEST_SKIP() << "no AVX2";
  const double glows[] = {-3.0, -1.0, -1e-12, 1.0, 1e-12, 5.0, 1e300, -1e300, INFINITY, NAN};
  std::vector<uint32_t> source, fast, reference;
  std::vector<double> glow;
  for (const double g : glows)
    for (const uint32_t colour : {0x000000u, 0xffffffu, 0x80ff00u, 0x123456u, 0x7f7f7fu}) {
      source.push_back(wordOf(255, colour & 0xff, colour >> 8 & 0xff, colour >> 16));
      glow.push_back(g);
    }
  fast.resize(source.size());
  reference.resize(source.size());
  GridRow row;
  row.width = int32_t(source.size());
  row.source = reinterpret_cast<const uint8_t*>(source.data());
  row.target = reinterpret_cast<uint8_t*>(fast.data());
  alien_skin_avx2::renderRow(row, glow.data(), 1.35f);
  row.target = reinterpret_cast<uint8_t*>(reference.data());
  alien_skin_avx2::renderRowByReference(row, glow.data(), 1.35f);
  EXPECT_EQ(fast, reference);
}

} // namespace
