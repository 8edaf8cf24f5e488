/*
 * Averages the three colour bytes of each pixel and ANDs the alphas. The wide loop takes whole
 * blocks of sixteen and returns how many pixels it did; the scalar loop does the rest, or
 * everything without AVX-512. For 40 pixels that is 32 and 8.
 */
#include "kernels/PixelGreys.h"
#include "kernels/ProcessorFeatures.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

uint8_t scalarGreys(const uint8_t* pixels, int64_t count, uint8_t* grey) {
  // 255 is neutral for AND, so an empty tail leaves the wide loop's result unchanged.
  uint8_t alphas = 255;
  for (int64_t i = 0; i < count; ++i, pixels += 4) {
    grey[i] = uint8_t((pixels[1] + pixels[2] + pixels[3]) / 3);
    alphas &= pixels[0];
  }
  return alphas;
}

#if defined(__x86_64__)
bool wideLanesAvailable() {
  return processor_features::hasAvx512BwVl();
}

// GCC 12's AVX-512 intrinsics start from a register it calls uninitialised.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
// Per pixel r + (g + b) by two multiply-adds, then the quotient by 3 as (sum × 0xAAAB) >> 17,
// exact for every sum below 2^16 (the sums here stay below 766).
[[gnu::target("avx512f,avx512bw")]] int64_t wideGreys(const uint8_t* pixels, int64_t count,
                                                      uint8_t* grey, uint8_t& alphas) {
  // The zero lowest byte drops alpha from the sum. Pair sums reach at most 510, well within the
  // signed 16-bit lanes.
  const __m512i colourBytes = _mm512_set1_epi32(0x01010100);
  const __m512i ones = _mm512_set1_epi16(1);
  const __m512i third = _mm512_set1_epi32(0xAAAB);
  __m512i alphaWords = _mm512_set1_epi32(-1);
  int64_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m512i words = _mm512_loadu_si512(pixels + i * 4);
    alphaWords = _mm512_and_si512(alphaWords, words);
    const __m512i sums = _mm512_madd_epi16(_mm512_maddubs_epi16(words, colourBytes), ones);
    // mulhi already shifts by 16, leaving one more: 765 × 43691 gives 510 in the high half, then
    // 255.
    const __m512i quotients = _mm512_srli_epi32(_mm512_mulhi_epu16(sums, third), 1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(grey + i), _mm512_cvtepi32_epi8(quotients));
  }
  // Only the lowest byte of each word is alpha; the mask discards the ANDed colours.
  alphas = uint8_t(_mm512_reduce_and_epi32(alphaWords) & 255);
  return i;
}
#pragma GCC diagnostic pop
#endif

} // namespace

uint8_t pixelGreys(const uint8_t* pixels, int64_t count, uint8_t* grey) {
  int64_t done = 0;
  uint8_t alphas = 255;
#if defined(__x86_64__)
  if (wideLanesAvailable()) done = wideGreys(pixels, count, grey, alphas);
#endif
  return alphas & scalarGreys(pixels + done * 4, count - done, grey + done);
}
