#include "effects/VividStrokeColours.h"

#include "kernels/ProcessorFeatures.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// 255 × the saturated level, times 100, clamped where the byte is 0 or 255 whatever the rest.
constexpr int32_t kHighest = 25599;

uint32_t channelByte(int32_t n) {
  return uint32_t(std::clamp(n, 0, kHighest) / 100);
}

#if defined(__x86_64__)
#define VIVID_AVX512 __attribute__((target("avx2,avx512f,avx512bw,avx512vl")))

// GCC 12's AVX-512 shifts start from a register it calls uninitialised.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

// Two signed 16-bit factors, low and high, for the multiply-adds of 16-bit pairs.
VIVID_AVX512 inline __m512i pairOf(int16_t low, int16_t high) {
  return _mm512_set1_epi32(int32_t(uint32_t(uint16_t(high)) << 16 | uint16_t(low)));
}

// floor(clamp(N) / 100) as (N × 5243) >> 19, exact below 43699; the clamped N fits the low
// 16 bits of its lane, so one multiply-add of 16-bit pairs forms the product.
VIVID_AVX512 inline __m512i channelBytes(__m512i n) {
  const __m512i clamped =
      _mm512_min_epi32(_mm512_max_epi32(n, _mm512_setzero_si512()), _mm512_set1_epi32(kHighest));
  return _mm512_srli_epi32(_mm512_madd_epi16(clamped, pairOf(5243, 0)), 19);
}

// Sixteen pixels at a time, the last few under a mask. Red and blue sit in the two 16-bit
// halves of one lane and green in the low half of another, so each sum of products is one
// multiply-add of 16-bit pairs.
VIVID_AVX512 void storeRowAvx512(const uint8_t* painted, const uint8_t* source, uint8_t* target,
                                 int32_t count) {
  const __m512i lowBytes = _mm512_set1_epi32(0x00FF00FF);
  for (int32_t i = 0; i < count; i += 16) {
    const __mmask16 inside = __mmask16((1u << std::min(count - i, 16)) - 1u);
    const __m512i words = _mm512_maskz_loadu_epi32(inside, painted + int64_t(i) * 4);
    const __m512i alpha = _mm512_and_si512(
        _mm512_maskz_loadu_epi32(inside, source + int64_t(i) * 4), _mm512_set1_epi32(255));
    const __m512i redBlue = _mm512_and_si512(_mm512_srli_epi32(words, 8), lowBytes);
    const __m512i green = _mm512_and_si512(_mm512_srli_epi32(words, 16), _mm512_set1_epi32(255));
    // N - 600 c, the same for the three channels.
    const __m512i shared =
        _mm512_add_epi32(_mm512_add_epi32(_mm512_madd_epi16(redBlue, pairOf(-132, -44)),
                                          _mm512_madd_epi16(green, pairOf(-236, 0))),
                         _mm512_set1_epi32(-11985));
    const __m512i red =
        channelBytes(_mm512_add_epi32(shared, _mm512_madd_epi16(redBlue, pairOf(600, 0))));
    const __m512i blue =
        channelBytes(_mm512_add_epi32(shared, _mm512_madd_epi16(redBlue, pairOf(0, 600))));
    const __m512i greenByte =
        channelBytes(_mm512_add_epi32(shared, _mm512_madd_epi16(green, pairOf(600, 0))));
    const __m512i pixel = _mm512_or_si512(
        _mm512_or_si512(alpha, _mm512_slli_epi32(red, 8)),
        _mm512_or_si512(_mm512_slli_epi32(greenByte, 16), _mm512_slli_epi32(blue, 24)));
    const __mmask16 shown = _mm512_test_epi32_mask(alpha, alpha);
    _mm512_mask_storeu_epi32(target + int64_t(i) * 4, inside, _mm512_maskz_mov_epi32(shown, pixel));
  }
}

#pragma GCC diagnostic pop
#endif

} // namespace

uint32_t VividStrokeColours::word(uint32_t painted, uint8_t alpha) {
  if (alpha == 0) return 0;
  const int32_t r = int32_t(painted >> 8 & 255u), g = int32_t(painted >> 16 & 255u),
                b = int32_t(painted >> 24);
  const int32_t shared = -132 * r - 236 * g - 44 * b - 11985;
  return uint32_t(alpha) | channelByte(shared + 600 * r) << 8 |
         channelByte(shared + 600 * g) << 16 | channelByte(shared + 600 * b) << 24;
}

void VividStrokeColours::storeRow(const uint8_t* painted, const uint8_t* source, uint8_t* target,
                                  int32_t count) {
#if defined(__x86_64__)
  if (processor_features::hasAvx512BwVl()) {
    storeRowAvx512(painted, source, target, count);
    return;
  }
#endif
  for (int32_t i = 0; i < count; ++i) {
    uint32_t colour;
    std::memcpy(&colour, painted + int64_t(i) * 4, 4);
    const uint32_t stored = word(colour, source[int64_t(i) * 4]);
    std::memcpy(target + int64_t(i) * 4, &stored, 4);
  }
}
