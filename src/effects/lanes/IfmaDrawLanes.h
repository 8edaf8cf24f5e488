#pragma once

// Remainders of claimed draws eight at a time on processors with AVX-512 IFMA as well as
// the AVX-512 of WideDrawLanes.h: two 52-bit multiply-adds per eight remainders in place of
// the quotient's products, shift and subtraction. Everything here is compiled for
// AVX-512 with IFMA and inlines only into functions compiled for it, between
// IFMA_DRAW_LANES_BEGIN and IFMA_DRAW_LANES_END; callers check ifma_draw_lanes::available().

#include "effects/lanes/WideDrawLanes.h"
#include "kernels/ProcessorFeatures.h"

#include <bit>
#include <cstdint>

#if PIXEL_LANES
#define IFMA_DRAW_LANES_BEGIN WIDE_DRAW_LANES_BEGIN _Pragma("GCC target(\"avx512ifma\")")
#define IFMA_DRAW_LANES_END WIDE_DRAW_LANES_END

namespace ifma_draw_lanes {

inline bool available() {
  return wide_draw_lanes::available() &&
         processor_features::has(processor_features::Feature::avx512ifma);
}

} // namespace ifma_draw_lanes

IFMA_DRAW_LANES_BEGIN

namespace ifma_draw_lanes {

// The draws (0 .. 2^31 - 1) of eight claimed counters, block + kGoldenGamma × (index + 1),
// mixed as lumi_random_claimed mixes them; for draws at indices no fixed spacing gives.
[[gnu::always_inline]] inline __m512i wideDrawsOf(__m512i counters) {
  __m512i z = counters;
  z = _mm512_mullo_epi64(_mm512_xor_si512(z, _mm512_srli_epi64(z, 30)),
                         _mm512_set1_epi64(int64_t(0xBF58476D1CE4E5B9ull)));
  z = _mm512_mullo_epi64(_mm512_xor_si512(z, _mm512_srli_epi64(z, 27)),
                         _mm512_set1_epi64(int64_t(0x94D049BB133111EBull)));
  // The mix's last step, z ^ (z >> 31), leaves the top 31 bits kept here as they are.
  return _mm512_srli_epi64(z, 33);
}

// n % divisor for draws n below 2^31 held in 64-bit lanes, by the direct remainder: with
// c = ceil(2^52 / divisor), n % divisor = ((c × n mod 2^52) × divisor) >> 52, exact for
// every n below 2^31 where 2^52 >= 2^31 × 2^bit_width(divisor) (Lemire, Kaser and Kurz,
// "Faster remainder by direct computation", theorem 1), i.e. for divisors below 2^21.
class IfmaRemainders {
public:
  static constexpr bool exactFor(uint32_t divisor) {
    return divisor >= 2 && std::bit_width(divisor) <= 21;
  }

  explicit IfmaRemainders(uint32_t divisor)
      : reciprocal_(_mm512_set1_epi64(int64_t(((uint64_t(1) << 52) + divisor - 1) / divisor))),
        divisorLanes_(_mm512_set1_epi64(int64_t(divisor))), divisor_(divisor) {}

  [[gnu::always_inline]] __m512i wideOf(__m512i n) const {
    const __m512i fraction = _mm512_madd52lo_epu64(_mm512_setzero_si512(), n, reciprocal_);
    return _mm512_madd52hi_epu64(_mm512_setzero_si512(), fraction, divisorLanes_);
  }

  // Whether n % divisor < bound (bound at most the divisor) for each lane, in one multiply:
  // the remainder is (fraction × divisor) >> 52, which is below bound exactly where
  // fraction × divisor < bound × 2^52, that is where fraction < ceil(bound × 2^52 / divisor).
  [[gnu::always_inline]] __mmask8 below(__m512i n, const __m512i& fractionBound) const {
    return _mm512_cmplt_epu64_mask(_mm512_madd52lo_epu64(_mm512_setzero_si512(), n, reciprocal_),
                                   fractionBound);
  }
  // below()'s second operand for `bound`.
  __m512i fractionBound(uint32_t bound) const {
    const unsigned __int128 scaled = static_cast<unsigned __int128>(bound) << 52;
    return _mm512_set1_epi64(int64_t((scaled + divisor_ - 1) / divisor_));
  }

private:
  __m512i reciprocal_, divisorLanes_;
  uint64_t divisor_;
};

} // namespace ifma_draw_lanes

IFMA_DRAW_LANES_END
#endif
