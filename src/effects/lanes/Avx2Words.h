#pragma once

// Eight-lane helpers shared by the looks' AVX2 row loops. Every function is built for AVX2
// and only called where avx2_lanes::enabled(). A lambda in such code takes the target only
// when it names it: `[...](...) LUMI_AVX2_LAMBDA {...}`.
#if defined(__x86_64__)
#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#define LUMI_AVX2 __attribute__((target("avx2")))
#define LUMI_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline
#define LUMI_AVX2_LAMBDA __attribute__((target("avx2"), always_inline))

namespace avx2_words {

LUMI_AVX2_INLINE __m256d lowDoubles(__m256 v) {
  return _mm256_cvtps_pd(_mm256_castps256_ps128(v));
}

LUMI_AVX2_INLINE __m256d highDoubles(__m256 v) {
  return _mm256_cvtps_pd(_mm256_extractf128_ps(v, 1));
}

LUMI_AVX2_INLINE __m256 floatsOf(__m256d low, __m256d high) {
  return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm256_cvtpd_ps(low)), _mm256_cvtpd_ps(high),
                              1);
}

// Eight pixel words; pixel n starts `step` bytes after pixel n - 1.
LUMI_AVX2_INLINE __m256i loadWords(const uint8_t* source, size_t step) {
  if (step == 4) return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source));
  alignas(32) uint32_t w[8];
  for (size_t i = 0; i < 8; ++i)
    std::memcpy(&w[i], source + i * step, 4);
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(w));
}

LUMI_AVX2_INLINE void storeWords(uint8_t* target, size_t step, __m256i words) {
  if (step == 4) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(target), words);
    return;
  }
  alignas(32) uint32_t w[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(w), words);
  for (size_t i = 0; i < 8; ++i)
    std::memcpy(target + i * step, &w[i], 4);
}

// (r + g + b) / 3 of eight stored pixels' colour bytes (bytes 1 to 3 of each word), each
// byte first taken to [0, 1] in float: the scalar steps, lane by lane.
LUMI_AVX2_INLINE __m256 unitChannelMean(const uint8_t* pixels) {
  const __m256i words = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels));
  const __m256i byteMask = _mm256_set1_epi32(0xff);
  const __m256 k = _mm256_set1_ps(1.0f / 255.0f);
  const __m256 r =
      _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(words, 8), byteMask)), k);
  const __m256 g = _mm256_mul_ps(
      _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(words, 16), byteMask)), k);
  const __m256 b = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_srli_epi32(words, 24)), k);
  return _mm256_div_ps(_mm256_add_ps(_mm256_add_ps(r, g), b), _mm256_set1_ps(3.0f));
}

} // namespace avx2_words

#endif
