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
