#pragma once

// Claimed random draws (lumi_random_claimed) and their remainders four at a time, for the
// looks whose pixels each take draws at evenly spaced indices of a claimed block: the very
// values of the scalar forms, in AVX2 lanes. Like PixelLanes.h, everything here is
// compiled for AVX2 and inlines only into functions compiled for it.

#include "effects/lanes/PixelLanes.h"
#include "kernels/RandomStreams.h"

#include <bit>
#include <cstdint>

namespace draw_lanes {

// n / divisor as (n × magic) >> shift with a 32-bit magic, kept where that quotient is exact
// for every n below 2^31, as every draw is: where magic × divisor, the rounded-up 2^shift,
// exceeds 2^shift by less than 2^(shift − 31).
struct DrawDivisor {
  uint32_t magic = 0;
  int shift = 0;
  bool exact = false;

  static DrawDivisor of(uint32_t divisor) {
    DrawDivisor d;
    if (divisor < 3) return d;
    d.shift = 32 + std::bit_width(divisor) - 1;
    const uint64_t power = uint64_t(1) << d.shift;
    const uint64_t magic = (power + divisor - 1) / divisor;
    d.magic = uint32_t(magic);
    d.exact = magic <= 0xFFFFFFFFu && magic * divisor - power < (uint64_t(1) << (d.shift - 31));
    return d;
  }
};

} // namespace draw_lanes

#if PIXEL_LANES
PIXEL_LANES_BEGIN

namespace draw_lanes {

// The low 64 bits of each lane times c.
[[gnu::always_inline]] inline __m256i timesConstant(__m256i v, uint64_t c) {
  const __m256i low = _mm256_set1_epi64x(int64_t(c & 0xFFFFFFFFu));
  const __m256i high = _mm256_set1_epi64x(int64_t(c >> 32));
  const __m256i cross =
      _mm256_add_epi64(_mm256_mul_epu32(_mm256_srli_epi64(v, 32), low), _mm256_mul_epu32(v, high));
  return _mm256_add_epi64(_mm256_mul_epu32(v, low), _mm256_slli_epi64(cross, 32));
}

// The top 31 bits of the mixed counter, the draw: the mix's last step, z ^ (z >> 31),
// leaves them as they are, so it is skipped.
[[gnu::always_inline]] inline __m256i mixedDraw(__m256i z) {
  z = timesConstant(_mm256_xor_si256(z, _mm256_srli_epi64(z, 30)), 0xBF58476D1CE4E5B9ull);
  z = timesConstant(_mm256_xor_si256(z, _mm256_srli_epi64(z, 27)), 0x94D049BB133111EBull);
  return _mm256_srli_epi64(z, 33);
}

// The four 64-bit lanes' low halves as four 32-bit lanes.
[[gnu::always_inline]] inline __m128i lowHalves(__m256i v) {
  return _mm256_castsi256_si128(
      _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7)));
}

// Draws `index`, index + spacing, index + 2 spacing, index + 3 spacing of a claimed block,
// then the next four after those at each step.
class ClaimedDraws {
public:
  ClaimedDraws(uint64_t block, uint64_t index, uint64_t spacing) {
    using random_streams::kGoldenGamma;
    const uint64_t step = kGoldenGamma * spacing;
    const uint64_t first = block + kGoldenGamma * (index + 1);
    counters_ = _mm256_setr_epi64x(int64_t(first), int64_t(first + step), int64_t(first + 2 * step),
                                   int64_t(first + 3 * step));
    advance_ = _mm256_set1_epi64x(int64_t(4 * step));
  }
  // The current four draws (0 .. 2^31 − 1), then moves on to the next four.
  [[gnu::always_inline]] __m128i next() {
    const __m128i draws = lowHalves(mixedDraw(counters_));
    counters_ = _mm256_add_epi64(counters_, advance_);
    return draws;
  }

private:
  __m256i counters_;
  __m256i advance_;
};

// n % divisor for four draws (n below 2^31): by a 32-bit magic quotient where DrawDivisor
// finds one exact, else by the 64-bit reciprocal (Lemire).
class RemainderLanes {
public:
  explicit RemainderLanes(uint32_t divisor) : quotient_(DrawDivisor::of(divisor)) {
    const uint64_t reciprocal = ~uint64_t(0) / divisor + 1;
    reciprocalLow_ = _mm256_set1_epi64x(int64_t(reciprocal & 0xFFFFFFFFu));
    reciprocalHigh_ = _mm256_set1_epi64x(int64_t(reciprocal >> 32));
    divisor_ = _mm256_set1_epi64x(int64_t(divisor));
    magic_ = _mm256_set1_epi64x(int64_t(quotient_.magic));
    shift_ = _mm_cvtsi32_si128(quotient_.shift);
    divisor32_ = _mm_set1_epi32(int32_t(divisor));
  }
  [[gnu::always_inline]] __m128i of(__m128i n) const {
    const __m256i wide = _mm256_cvtepu32_epi64(n);
    if (quotient_.exact) {
      const __m256i quotient = _mm256_srl_epi64(_mm256_mul_epu32(wide, magic_), shift_);
      return _mm_sub_epi32(n, _mm_mullo_epi32(lowHalves(quotient), divisor32_));
    }
    const __m256i fraction =
        _mm256_add_epi64(_mm256_mul_epu32(wide, reciprocalLow_),
                         _mm256_slli_epi64(_mm256_mul_epu32(wide, reciprocalHigh_), 32));
    const __m256i low = _mm256_mul_epu32(fraction, divisor_);
    const __m256i high = _mm256_mul_epu32(_mm256_srli_epi64(fraction, 32), divisor_);
    return lowHalves(_mm256_srli_epi64(_mm256_add_epi64(high, _mm256_srli_epi64(low, 32)), 32));
  }

private:
  DrawDivisor quotient_;
  __m256i reciprocalLow_, reciprocalHigh_, divisor_, magic_;
  __m128i shift_, divisor32_;
};

// Draws first, first + 1, ... (count of them, a multiple of four) of a claimed block.
inline void consecutiveDrawsInLanes(uint64_t block, uint64_t first, int count, long* out) {
  ClaimedDraws draws(block, first, 1);
  for (int i = 0; i + 4 <= count; i += 4)
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_cvtepu32_epi64(draws.next()));
}

} // namespace draw_lanes

PIXEL_LANES_END
#endif

namespace draw_lanes {

// lumi_random_claimed(block, first + i) into out[i] for i = 0 .. count − 1.
inline void consecutiveDraws(uint64_t block, uint64_t first, int count, long* out) {
  int done = 0;
#if PIXEL_LANES
  if (pixel_lanes::available()) {
    done = count / 4 * 4;
    consecutiveDrawsInLanes(block, first, done, out);
  }
#endif
  for (int i = done; i < count; ++i)
    out[i] = lumi_random_claimed(block, first + uint64_t(i));
}

} // namespace draw_lanes
