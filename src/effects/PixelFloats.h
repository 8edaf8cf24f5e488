#pragma once

#include <cstdint>
#include <cstring>
#include <emmintrin.h>

// The four bytes of a pixel as floats, byte 0 in lane 0.
inline __m128 pixelFloats(const uint8_t* p) {
  int32_t bytes;
  std::memcpy(&bytes, p, 4);
  const __m128i zero = _mm_setzero_si128();
  return _mm_cvtepi32_ps(
      _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(bytes), zero), zero));
}

// Four floats clamped to 0 .. 1 (NaN to 0), scaled to 255 and truncated, as the bytes of a
// little-endian word, lane 0 in the low byte.
inline uint32_t unitFloatsToBytes(__m128 v) {
  const __m128 clamped = _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(1.0f));
  const __m128i words = _mm_cvttps_epi32(_mm_mul_ps(clamped, _mm_set1_ps(255.0f)));
  const __m128i halves = _mm_packs_epi32(words, words);
  return uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(halves, halves)));
}
