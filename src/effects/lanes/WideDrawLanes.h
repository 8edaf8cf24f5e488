#pragma once

// Claimed random draws (lumi_random_claimed) and their remainders eight at a time, for
// processors with AVX-512 (F, DQ, VL, BW): the very values of the scalar forms and of
// DrawLanes.h, with each 64-bit product in one instruction. Everything here is compiled
// for AVX-512 and inlines only into functions compiled for it, between WIDE_DRAW_LANES_BEGIN
// and WIDE_DRAW_LANES_END; callers check wide_draw_lanes::available() first.

#include "effects/lanes/DrawLanes.h"
#include "effects/lanes/PixelLanes.h"
#include "kernels/ProcessorFeatures.h"
#include "kernels/RandomStreams.h"

#include <cstdint>

#if PIXEL_LANES
// GCC 12's AVX-512 shift and narrowing intrinsics start from a register it calls
// uninitialised; the warning is kept quiet in between.
#define WIDE_DRAW_LANES_BEGIN                                                                      \
  _Pragma("GCC push_options") _Pragma("GCC target(\"avx2,avx512f,avx512dq,avx512vl,avx512bw\")")   \
      _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wuninitialized\"")         \
          _Pragma("GCC diagnostic ignored \"-Wmaybe-uninitialized\"")
#define WIDE_DRAW_LANES_END _Pragma("GCC diagnostic pop") _Pragma("GCC pop_options")

namespace wide_draw_lanes {

inline bool available() {
  return processor_features::hasAvx512BwVlDq();
}

} // namespace wide_draw_lanes

WIDE_DRAW_LANES_BEGIN

namespace wide_draw_lanes {

// draw_lanes::ClaimedDraws eight at a time.
class WideClaimedDraws {
public:
  WideClaimedDraws(uint64_t block, uint64_t index, uint64_t spacing) {
    using random_streams::kGoldenGamma;
    const uint64_t step = kGoldenGamma * spacing;
    const uint64_t first = block + kGoldenGamma * (index + 1);
    counters_ = _mm512_add_epi64(_mm512_set1_epi64(int64_t(first)),
                                 _mm512_mullo_epi64(_mm512_set1_epi64(int64_t(step)),
                                                    _mm512_setr_epi64(0, 1, 2, 3, 4, 5, 6, 7)));
    advance_ = _mm512_set1_epi64(int64_t(8 * step));
  }
  // The current eight draws (0 .. 2^31 - 1), then moves on to the next eight.
  [[gnu::always_inline]] __m256i next() { return _mm512_cvtepi64_epi32(nextWide()); }
  // next() with each draw in a 64-bit lane.
  [[gnu::always_inline]] __m512i nextWide() {
    __m512i z = counters_;
    z = _mm512_mullo_epi64(_mm512_xor_si512(z, _mm512_srli_epi64(z, 30)),
                           _mm512_set1_epi64(int64_t(0xBF58476D1CE4E5B9ull)));
    z = _mm512_mullo_epi64(_mm512_xor_si512(z, _mm512_srli_epi64(z, 27)),
                           _mm512_set1_epi64(int64_t(0x94D049BB133111EBull)));
    // The mix's last step, z ^ (z >> 31), leaves the top 31 bits kept here as they are.
    counters_ = _mm512_add_epi64(counters_, advance_);
    return _mm512_srli_epi64(z, 33);
  }

private:
  __m512i counters_;
  __m512i advance_;
};

// draw_lanes::RemainderLanes eight at a time: n % divisor for draws (n below 2^31), by the
// 32-bit magic quotient where it is exact, else by the 64-bit reciprocal.
class WideRemainders {
public:
  explicit WideRemainders(uint32_t divisor)
      : quotient_(draw_lanes::DrawDivisor::of(divisor)),
        reciprocal_(_mm512_set1_epi64(int64_t(~uint64_t(0) / divisor + 1))),
        divisor_(_mm512_set1_epi64(int64_t(divisor))),
        magic512_(_mm512_set1_epi64(int64_t(quotient_.magic))),
        magic_(_mm256_set1_epi64x(int64_t(quotient_.magic))),
        shift_(_mm_cvtsi32_si128(quotient_.shift)),
        divisor32_(_mm256_set1_epi32(int32_t(divisor))) {}
  [[gnu::always_inline]] __m256i of(__m256i n) const {
    if (quotient_.exact) {
      // Even lanes' products, then odd lanes', each quotient below 2^31.
      const __m256i even = _mm256_srl_epi64(_mm256_mul_epu32(n, magic_), shift_);
      const __m256i odd =
          _mm256_srl_epi64(_mm256_mul_epu32(_mm256_srli_epi64(n, 32), magic_), shift_);
      const __m256i quotient = _mm256_blend_epi32(even, _mm256_slli_epi64(odd, 32), 0xAA);
      return _mm256_sub_epi32(n, _mm256_mullo_epi32(quotient, divisor32_));
    }
    return _mm512_cvtepi64_epi32(remainderByReciprocal(_mm512_cvtepu32_epi64(n)));
  }

  // of() for draws held in 64-bit lanes, which takes each product in one instruction.
  [[gnu::always_inline]] __m256i of(__m512i n) const { return _mm512_cvtepi64_epi32(wideOf(n)); }
  // of() for draws held in 64-bit lanes, the remainders left in them.
  [[gnu::always_inline]] __m512i wideOf(__m512i n) const {
    if (quotient_.exact) {
      const __m512i quotient = _mm512_srl_epi64(_mm512_mul_epu32(n, magic512_), shift_);
      return _mm512_sub_epi64(n, _mm512_mul_epu32(quotient, divisor_));
    }
    return remainderByReciprocal(n);
  }

private:
  [[gnu::always_inline]] __m512i remainderByReciprocal(__m512i n) const {
    const __m512i fraction = _mm512_mullo_epi64(n, reciprocal_);
    const __m512i low = _mm512_mul_epu32(fraction, divisor_);
    const __m512i high = _mm512_mul_epu32(_mm512_srli_epi64(fraction, 32), divisor_);
    return _mm512_srli_epi64(_mm512_add_epi64(high, _mm512_srli_epi64(low, 32)), 32);
  }

  draw_lanes::DrawDivisor quotient_;
  __m512i reciprocal_, divisor_, magic512_;
  __m256i magic_;
  __m128i shift_;
  __m256i divisor32_;
};

} // namespace wide_draw_lanes

WIDE_DRAW_LANES_END
#endif
