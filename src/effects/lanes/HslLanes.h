#pragma once

// RGBToHSL and HSLToRGB (ColorBlend.h) four colours at a time in AVX2 lanes: each lane takes
// the very operations of the scalar forms, their branches taken by lane masks. Like
// PixelLanes.h, everything here inlines only into functions compiled for AVX2.

#include "effects/lanes/PixelLanes.h"

#if PIXEL_LANES
PIXEL_LANES_BEGIN

namespace hsl_lanes {

using pixel_lanes::Colours;
using pixel_lanes::narrow;
using pixel_lanes::wide;

[[gnu::always_inline]] inline __m128 where(__m128 mask, __m128 whereSet, __m128 otherwise) {
  return _mm_blendv_ps(otherwise, whereSet, mask);
}

// RGBToHSL: hue, saturation and lightness in r, g and b.
[[gnu::always_inline]] inline Colours rgbToHsl(const Colours& c) {
  const __m128 M = _mm_max_ps(_mm_max_ps(c.r, c.g), c.b);
  const __m128 m = _mm_min_ps(_mm_min_ps(c.r, c.g), c.b);
  const __m128 d = _mm_sub_ps(M, m);
  // Halving by a product: exact, as the division by 2 is.
  const __m128 l = _mm_mul_ps(_mm_add_ps(M, m), _mm_set1_ps(0.5f));
  const __m128 s = _mm_div_ps(d, where(_mm_cmplt_ps(l, _mm_set1_ps(0.5f)), _mm_add_ps(M, m),
                                       _mm_sub_ps(_mm_sub_ps(_mm_set1_ps(2.0f), M), m)));
  const __m256d wideM = wide(M), wideD = wide(d);
  const __m256d halfD = _mm256_mul_pd(wideD, _mm256_set1_pd(0.5));
  auto delta = [&](__m128 channel) {
    const __m256d sixth = _mm256_div_pd(_mm256_sub_pd(wideM, wide(channel)), _mm256_set1_pd(6.0));
    return narrow(_mm256_div_pd(_mm256_add_pd(sixth, halfD), wideD));
  };
  const __m128 dR = delta(c.r), dG = delta(c.g), dB = delta(c.b);
  const __m128 fromRed = _mm_sub_ps(dB, dG);
  const __m128 fromGreen =
      narrow(_mm256_sub_pd(_mm256_add_pd(_mm256_set1_pd(1.0 / 3.0), wide(dR)), wide(dB)));
  const __m128 fromBlue =
      narrow(_mm256_sub_pd(_mm256_add_pd(_mm256_set1_pd(2.0 / 3.0), wide(dG)), wide(dR)));
  __m128 h = where(_mm_cmpeq_ps(c.r, M), fromRed, where(_mm_cmpeq_ps(c.g, M), fromGreen, fromBlue));
  const __m128 one = _mm_set1_ps(1.0f), zero = _mm_setzero_ps();
  h = where(_mm_cmplt_ps(h, zero), _mm_add_ps(h, one), h);
  h = where(_mm_cmpgt_ps(h, one), _mm_sub_ps(h, one), h);
  const __m128 grey = _mm_cmpeq_ps(d, zero);
  return {where(grey, zero, h), where(grey, zero, s), l};
}

// HueToRGB.
[[gnu::always_inline]] inline __m128 hueToRgb(__m128 p, __m128 q, __m128 h) {
  const __m128 one = _mm_set1_ps(1.0f);
  h = where(_mm_cmplt_ps(h, _mm_setzero_ps()), _mm_add_ps(h, one),
            where(_mm_cmpgt_ps(h, one), _mm_sub_ps(h, one), h));
  const __m128 span = _mm_sub_ps(q, p);
  const __m128 rising = _mm_add_ps(p, _mm_mul_ps(_mm_mul_ps(span, _mm_set1_ps(6.0f)), h));
  const __m256d rest =
      _mm256_mul_pd(_mm256_mul_pd(wide(span), _mm256_sub_pd(_mm256_set1_pd(2.0 / 3.0), wide(h))),
                    _mm256_set1_pd(6.0));
  const __m128 falling = narrow(_mm256_add_pd(wide(p), rest));
  __m128 out = where(_mm_cmplt_ps(_mm_mul_ps(_mm_set1_ps(3.0f), h), _mm_set1_ps(2.0f)), falling, p);
  out = where(_mm_cmplt_ps(_mm_mul_ps(_mm_set1_ps(2.0f), h), one), q, out);
  return where(_mm_cmplt_ps(_mm_mul_ps(_mm_set1_ps(6.0f), h), one), rising, out);
}

// HSLToRGB of hue, saturation and lightness in r, g and b.
[[gnu::always_inline]] inline Colours hslToRgb(const Colours& hsl) {
  const __m128 h = hsl.r, s = hsl.g, l = hsl.b;
  const __m128 q =
      where(_mm_cmplt_ps(l, _mm_set1_ps(0.5f)), _mm_mul_ps(l, _mm_add_ps(_mm_set1_ps(1.0f), s)),
            _mm_sub_ps(_mm_add_ps(l, s), _mm_mul_ps(s, l)));
  const __m128 p = _mm_sub_ps(_mm_mul_ps(_mm_set1_ps(2.0f), l), q);
  const __m128 ahead = narrow(_mm256_add_pd(wide(h), _mm256_set1_pd(1.0 / 3.0)));
  const __m128 behind = narrow(_mm256_sub_pd(wide(h), _mm256_set1_pd(1.0 / 3.0)));
  const __m128 grey = _mm_cmpeq_ps(s, _mm_setzero_ps());
  return {where(grey, l, hueToRgb(p, q, ahead)), where(grey, l, hueToRgb(p, q, h)),
          where(grey, l, hueToRgb(p, q, behind))};
}

} // namespace hsl_lanes

PIXEL_LANES_END
#endif
