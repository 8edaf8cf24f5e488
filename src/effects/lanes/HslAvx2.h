#pragma once

// RGBToHSLOfBytes and HSLToRGB (kernels/ColorBlend.h) eight colours at a time in AVX2 lanes:
// each lane takes the very operations of the scalar forms, their branches taken by lane
// masks. Everything here inlines only into functions built for AVX2 (Avx2Words.h) and is
// called only where avx2_lanes::enabled().
#if defined(__x86_64__)
#include "effects/lanes/Avx2Words.h"

#include <cstdint>

namespace hsl_avx2 {

using namespace avx2_words;

LUMI_AVX2_INLINE __m256 selected(__m256 mask, __m256 whereSet, __m256 otherwise) {
  return _mm256_blendv_ps(otherwise, whereSet, mask);
}

LUMI_AVX2_INLINE __m256 lessThan(__m256 a, __m256 b) {
  return _mm256_cmp_ps(a, b, _CMP_LT_OQ);
}

// float(double(v) + offset) in eight lanes.
LUMI_AVX2_INLINE __m256 plusInDouble(__m256 v, double offset) {
  const __m256d add = _mm256_set1_pd(offset);
  return floatsOf(_mm256_add_pd(lowDoubles(v), add), _mm256_add_pd(highDoubles(v), add));
}

// p + (q - p) × (2/3 - h) × 6 in double, span = q - p in float.
LUMI_AVX2_INLINE __m256d falling(__m256d p, __m256d span, __m256d h) {
  const __m256d rest = _mm256_mul_pd(
      _mm256_mul_pd(span, _mm256_sub_pd(_mm256_set1_pd(2.0 / 3.0), h)), _mm256_set1_pd(6.0));
  return _mm256_add_pd(p, rest);
}

// HueToRGB in eight lanes, the same operations chosen by masks instead of branches.
LUMI_AVX2_INLINE __m256 hueToRgb(__m256 p, __m256 q, __m256 h) {
  const __m256 one = _mm256_set1_ps(1.0f);
  h = selected(lessThan(h, _mm256_setzero_ps()), _mm256_add_ps(h, one),
               selected(lessThan(one, h), _mm256_sub_ps(h, one), h));
  const __m256 span = _mm256_sub_ps(q, p);
  const __m256 rising =
      _mm256_add_ps(p, _mm256_mul_ps(_mm256_mul_ps(span, _mm256_set1_ps(6.0f)), h));
  const __m256 fall = floatsOf(falling(lowDoubles(p), lowDoubles(span), lowDoubles(h)),
                               falling(highDoubles(p), highDoubles(span), highDoubles(h)));
  __m256 out =
      selected(lessThan(_mm256_mul_ps(_mm256_set1_ps(3.0f), h), _mm256_set1_ps(2.0f)), fall, p);
  out = selected(lessThan(_mm256_mul_ps(_mm256_set1_ps(2.0f), h), one), q, out);
  return selected(lessThan(_mm256_mul_ps(_mm256_set1_ps(6.0f), h), one), rising, out);
}

// Byte `shift / 8` of each word.
LUMI_AVX2_INLINE __m256i byteOf(__m256i words, int shift) {
  return _mm256_and_si256(_mm256_srl_epi32(words, _mm_cvtsi32_si128(shift)),
                          _mm256_set1_epi32(0xff));
}

LUMI_AVX2_INLINE __m256 scaled(__m256i bytes) {
  return _mm256_mul_ps(_mm256_cvtepi32_ps(bytes), _mm256_set1_ps(1.0f / 255.0f));
}

// The 64-bit lanes 4 half .. 4 half + 3 of a 32-bit lane mask.
LUMI_AVX2_INLINE __m256d wideMask(__m256i mask, int half) {
  const __m128i part = half == 0 ? _mm256_castsi256_si128(mask) : _mm256_extracti128_si256(mask, 1);
  return _mm256_castsi256_pd(_mm256_cvtepi32_epi64(part));
}

// Lanes 4 half .. 4 half + 3 of the distance of the channels at `indices` (largest byte ×
// 256 + channel byte), rounded to float and widened again.
LUMI_AVX2_INLINE __m256d distance(const double* sixths, const int32_t* indices, int half, __m256d d,
                                  __m256d halfD) {
  const int32_t* i = indices + 4 * half;
  const __m256d six = _mm256_set_pd(sixths[i[3]], sixths[i[2]], sixths[i[1]], sixths[i[0]]);
  const __m256d quotient = _mm256_div_pd(_mm256_add_pd(six, halfD), d);
  return _mm256_cvtps_pd(_mm256_cvtpd_ps(quotient));
}

struct HslLanes8 {
  __m256 h, s, l;
};

// RGBToHSLOfBytes4 of ColorBlend.h in eight lanes. Per lane the two channels whose
// distances make the hue, and its offset: blue and green from 0 where red is largest, red
// and blue from 1/3 where green is, else green and red from 2/3.
LUMI_AVX2_INLINE HslLanes8 hslOfBytes(__m256i red, __m256i green, __m256i blue,
                                      const double* sixths) {
  const __m256 r = scaled(red), g = scaled(green), b = scaled(blue);
  const __m256 M = _mm256_max_ps(_mm256_max_ps(r, g), b);
  const __m256 m = _mm256_min_ps(_mm256_min_ps(r, g), b);
  const __m256 d = _mm256_sub_ps(M, m);
  const __m256 sum = _mm256_add_ps(M, m);
  // Halving by a product: the same correctly rounded half as the division.
  const __m256 l = _mm256_mul_ps(sum, _mm256_set1_ps(0.5f));
  const __m256 two = _mm256_set1_ps(2.0f);
  const __m256 s = _mm256_div_ps(
      d, selected(lessThan(l, _mm256_set1_ps(0.5f)), sum, _mm256_sub_ps(_mm256_sub_ps(two, M), m)));
  const __m256i largest = _mm256_max_epi32(_mm256_max_epi32(red, green), blue);
  const __m256i redLargest = _mm256_cmpeq_epi32(red, largest);
  const __m256i greenLargest = _mm256_andnot_si256(redLargest, _mm256_cmpeq_epi32(green, largest));
  const __m256i first =
      _mm256_blendv_epi8(_mm256_blendv_epi8(green, red, greenLargest), blue, redLargest);
  const __m256i second =
      _mm256_blendv_epi8(_mm256_blendv_epi8(red, blue, greenLargest), green, redLargest);
  const __m256i row = _mm256_slli_epi32(largest, 8);
  alignas(32) int32_t firstIndices[8], secondIndices[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(firstIndices), _mm256_add_epi32(row, first));
  _mm256_store_si256(reinterpret_cast<__m256i*>(secondIndices), _mm256_add_epi32(row, second));
  __m256d hues[2];
  for (int half = 0; half < 2; ++half) {
    const __m256d dHalf = half == 0 ? lowDoubles(d) : highDoubles(d);
    const __m256d halfD = _mm256_mul_pd(dHalf, _mm256_set1_pd(0.5));
    const __m256d offset =
        _mm256_blendv_pd(_mm256_blendv_pd(_mm256_set1_pd(2.0 / 3.0), _mm256_set1_pd(1.0 / 3.0),
                                          wideMask(greenLargest, half)),
                         _mm256_setzero_pd(), wideMask(redLargest, half));
    hues[half] =
        _mm256_sub_pd(_mm256_add_pd(offset, distance(sixths, firstIndices, half, dHalf, halfD)),
                      distance(sixths, secondIndices, half, dHalf, halfD));
  }
  __m256 h = floatsOf(hues[0], hues[1]);
  const __m256 one = _mm256_set1_ps(1.0f);
  h = selected(lessThan(h, _mm256_setzero_ps()), _mm256_add_ps(h, one), h);
  h = selected(lessThan(one, h), _mm256_sub_ps(h, one), h);
  const __m256 grey = _mm256_cmp_ps(d, _mm256_setzero_ps(), _CMP_EQ_OQ);
  return {_mm256_andnot_ps(grey, h), _mm256_andnot_ps(grey, s), l};
}

// A turned hue brought back: below −1 up by one, above 1 down by one.
LUMI_AVX2_INLINE __m256 wrappedHue(__m256 h) {
  const __m256 one = _mm256_set1_ps(1.0f);
  return selected(lessThan(h, _mm256_set1_ps(-1.0f)), _mm256_add_ps(h, one),
                  selected(lessThan(one, h), _mm256_sub_ps(h, one), h));
}

struct RgbLanes8 {
  __m256 r, g, b;
};

// HSLToRGB of hue, saturation and lightness in eight lanes.
LUMI_AVX2_INLINE RgbLanes8 rgbOfHsl(__m256 h, __m256 s, __m256 l) {
  const __m256 one = _mm256_set1_ps(1.0f);
  const __m256 q =
      selected(lessThan(l, _mm256_set1_ps(0.5f)), _mm256_mul_ps(l, _mm256_add_ps(one, s)),
               _mm256_sub_ps(_mm256_add_ps(l, s), _mm256_mul_ps(s, l)));
  const __m256 p = _mm256_sub_ps(_mm256_mul_ps(_mm256_set1_ps(2.0f), l), q);
  const __m256 grey = _mm256_cmp_ps(s, _mm256_setzero_ps(), _CMP_EQ_OQ);
  return {selected(grey, l, hueToRgb(p, q, plusInDouble(h, 1.0 / 3.0))),
          selected(grey, l, hueToRgb(p, q, h)),
          selected(grey, l, hueToRgb(p, q, plusInDouble(h, -1.0 / 3.0)))};
}

} // namespace hsl_avx2

#endif
