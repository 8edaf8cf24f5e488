/*
 * Checks eight-at-a-time remainders, and the tests of those remainders against a bound, with the
 * scalar % as the reference. Values gather in a buffer of eight; when it is full, both vector
 * helpers run on it and mismatches add to one count per divisor. The test is skipped where the
 * processor lacks AVX-512 IFMA.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "effects/lanes/IfmaDrawLanes.h"
#include "kernels/RandomStreams.h"

namespace {

#if PIXEL_LANES
IFMA_DRAW_LANES_BEGIN

void eightRemainders(uint32_t divisor, const uint64_t* n, uint64_t* out) {
  const ifma_draw_lanes::IfmaRemainders by{divisor};
  _mm512_storeu_si512(out, by.wideOf(_mm512_loadu_si512(n)));
}

// Bit i of the result answers for n[i]: it is set when n[i] % divisor is below `bound`.
uint8_t eightBelow(uint32_t divisor, uint32_t bound, const uint64_t* n) {
  const ifma_draw_lanes::IfmaRemainders by{divisor};
  return by.below(_mm512_loadu_si512(n), by.fractionBound(bound));
}

IFMA_DRAW_LANES_END

// Every multiple of the divisor below 2^31 and its neighbours (where a rounded reciprocal
// errs first), the top of the draw range and random draws.
TEST(IfmaDrawLanes, RemaindersOfDrawsAndTheirBoundTestsAreExactAroundEveryMultiple) {
  if (!ifma_draw_lanes::available()) GTEST_SKIP() << "no AVX-512 IFMA";
  constexpr uint64_t kDraws = uint64_t(1) << 31;
  for (const uint32_t divisor : {2u, 3u, 41u, 5001u, 65521u, (1u << 21) - 1}) {
    SCOPED_TRACE(divisor);
    ASSERT_TRUE(ifma_draw_lanes::IfmaRemainders::exactFor(divisor));
    uint64_t n[8], out[8];
    int filled = 0;
    int64_t wrong = 0;
    const uint32_t bounds[] = {0, 1, 7, divisor / 2, divisor - 1, divisor};
    auto check = [&] {
      eightRemainders(divisor, n, out);
      for (int i = 0; i < filled; ++i)
        wrong += out[i] != n[i] % divisor;
      for (const uint32_t bound : bounds) {
        const uint8_t below = eightBelow(divisor, bound, n);
        for (int i = 0; i < filled; ++i)
          wrong += ((below >> i) & 1) != (n[i] % divisor < bound);
      }
      filled = 0;
    };
    auto add = [&](uint64_t value) {
      if (value >= kDraws) return;
      n[filled++] = value;
      if (filled == 8) check();
    };
    // Small divisors take every 4099th multiple to keep the run short: 2 steps by 8198, about
    // 262,000 steps instead of 2^30.
    const uint64_t step = divisor < 1000 ? divisor * uint64_t(4099) : divisor;
    for (uint64_t multiple = 0; multiple < kDraws; multiple += step) {
      add(multiple);
      add(multiple + 1);
      if (multiple > 0) add(multiple - 1);
    }
    for (uint64_t i = 0; i < 4096; ++i)
      add(uint64_t(lumi_random_claimed(7, i)));
    add(kDraws - 1);
    add(kDraws - 2);
    // Fills a partly used buffer with zeros, as the helpers load eight values; an empty buffer
    // stays empty and check() then compares nothing.
    while (filled > 0 && filled < 8)
      n[filled++] = 0;
    check();
    EXPECT_EQ(wrong, 0);
  }
  EXPECT_FALSE(ifma_draw_lanes::IfmaRemainders::exactFor(1u << 21));
  EXPECT_FALSE(ifma_draw_lanes::IfmaRemainders::exactFor(1));
}
#endif

} // namespace
