/*
 * Checks the fast remainders for random draws against plain division. DrawDivisor::of turns a
 * divisor into a multiplier and a shift, and the first test compares their quotients wherever the
 * pair is marked exact. The second sends edge values and random draws through lanes of four and
 * eight and compares each with n % divisor. It is built only with PIXEL_LANES, and the processor
 * decides at run time which widths are tried.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "effects/lanes/DrawLanes.h"
#include "effects/lanes/WideDrawLanes.h"
#include "kernels/RandomStreams.h"

namespace {

using draw_lanes::DrawDivisor;

// Draws lie below 2^31: the top of that range and the edges of the quotient steps.
const uint32_t kEdges[] = {0u,          1u,          2u,         40u,         41u,
                           42u,         5000u,       5001u,      0x7FFFFFFFu, 0x7FFFFFFEu,
                           0x7FFFFFF0u, 2147481649u, 2147483606u};

TEST(DrawLanes, MagicQuotientsAreExactForDrawsOrLeftUnused) {
  for (const uint32_t divisor : {3u, 7u, 41u, 255u, 360u, 1000u, 5001u, 1000003u, 0x80003039u}) {
    SCOPED_TRACE(divisor);
    const DrawDivisor d = DrawDivisor::of(divisor);
    if (!d.exact) continue;
    for (const uint32_t n : kEdges) {
      // Quotients go wrong first where they step, so each edge adds the multiple below it and the
      // number before that: 5000 with divisor 41 adds 4961 and 4960.
      const uint64_t near[] = {n, uint64_t(n) / divisor * divisor,
                               uint64_t(n) / divisor * divisor - 1};
      // When the quotient is 0, the last entry is 0 - 1 and wraps to the largest 64-bit number;
      // the range check drops it.
      for (const uint64_t m : near)
        if (m < (uint64_t(1) << 31)) {
          EXPECT_EQ((m * d.magic) >> d.shift, m / divisor) << m;
        }
    }
  }
  // No 32-bit magic for these: the reciprocal serves.
  for (const uint32_t divisor : {0u, 1u, 2u, 64u})
    EXPECT_FALSE(DrawDivisor::of(divisor).exact) << divisor;
  // Inexact divisors are skipped above, so these two make sure that something was compared.
  EXPECT_TRUE(DrawDivisor::of(41).exact);
  EXPECT_TRUE(DrawDivisor::of(5001).exact);
}

#if PIXEL_LANES
PIXEL_LANES_BEGIN

void fourRemainders(uint32_t divisor, const uint32_t* n, uint32_t* out) {
  const draw_lanes::RemainderLanes by{divisor};
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                   by.of(_mm_loadu_si128(reinterpret_cast<const __m128i*>(n))));
}

PIXEL_LANES_END

WIDE_DRAW_LANES_BEGIN

void eightRemainders(uint32_t divisor, const uint32_t* n, uint32_t* out) {
  const wide_draw_lanes::WideRemainders by{divisor};
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                      by.of(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(n))));
}

WIDE_DRAW_LANES_END

TEST(DrawLanes, LaneRemaindersMatchTheScalarOnesWithAndWithoutMagic) {
  if (!pixel_lanes::available()) GTEST_SKIP() << "no AVX2";
  const bool wide = wide_draw_lanes::available();
  // 2 and 64 have no exact magic while 41 and 5001 do, so both routes run.
  for (const uint32_t divisor : {2u, 3u, 41u, 64u, 5001u, 1000003u}) {
    SCOPED_TRACE(divisor);
    for (uint64_t first = 0; first < 4096; first += 8) {
      uint32_t n[8], four[8], eight[8];
      // The first four rounds walk through the edge values, starting over after the last; later
      // rounds use repeatable draws.
      for (int i = 0; i < 8; ++i)
        n[i] = first < 32 ? kEdges[(first + i) % std::size(kEdges)]
                          : uint32_t(lumi_random_claimed(99, first + uint64_t(i)));
      fourRemainders(divisor, n, four);
      fourRemainders(divisor, n + 4, four + 4);
      if (wide) eightRemainders(divisor, n, eight);
      for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(four[i], n[i] % divisor) << n[i];
        if (wide) {
          EXPECT_EQ(eight[i], n[i] % divisor) << n[i];
        }
      }
    }
  }
}
#endif

} // namespace
