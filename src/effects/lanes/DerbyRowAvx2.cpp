/*
 * Renders one Derby row, eight pixels per step, from source words and a parallel row of overlay
 * words. derbyWords unpacks both, halves the saturation and passes each channel through
 * derbyChannel, which scales, applies contrast and clamps, and then through mixedOverlay, which
 * tints and overlays. Arithmetic moves between float and double on purpose: each narrowing is a
 * rounding step that the result bytes depend on. Where the build is not for x86-64, renderRow is
 * an empty body.
 */
#include "effects/lanes/DerbyRowAvx2.h"

#include <cstddef>
#include <cstring>

#if defined(__x86_64__)
#include "effects/lanes/EightPixelRowLoop.h"

namespace derby_avx2 {
namespace {

using namespace avx2_words;

// Settings spread over lanes once per row; added is indexed by channel in the order r, g, b.
struct Constants {
  __m256 p1;
  __m256 added[3];
  __m256d k, rest; // k and 1 - k
};

// Leaves the byte at 0..255, because the source is multiplied by 1/255 and the overlay divided by
// 255, and the two can round differently.
LUMI_AVX2_INLINE __m256 channelOf(__m256i words, int shift) {
  return _mm256_cvtepi32_ps(
      _mm256_and_si256(_mm256_srl_epi32(words, _mm_cvtsi32_si128(shift)), _mm256_set1_epi32(0xff)));
}

// float((0.33 r + 0.59 g) + 0.11 b) of four lanes in double.
LUMI_AVX2_INLINE __m256d luminance(__m256d r, __m256d g, __m256d b) {
  return _mm256_add_pd(
      _mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(0.33), r), _mm256_mul_pd(_mm256_set1_pd(0.59), g)),
      _mm256_mul_pd(_mm256_set1_pd(0.11), b));
}

// blend_alpha of a over b by k in double, then blend_overlay of that over the overlay.
LUMI_AVX2_INLINE __m256d mixedOverlay(__m256d a, __m256d b, __m256d o, const Constants& c) {
  const __m256d one = _mm256_set1_pd(1.0), two = _mm256_set1_pd(2.0);
  // The mix goes down to float and back before the overlay step; staying in double would skip a
  // rounding and could change a byte.
  const __m256d mixed = _mm256_cvtps_pd(
      _mm256_cvtpd_ps(_mm256_add_pd(_mm256_mul_pd(a, c.k), _mm256_mul_pd(b, c.rest))));
  const __m256d dark = _mm256_mul_pd(_mm256_mul_pd(two, mixed), o);
  const __m256d light = _mm256_sub_pd(
      one, _mm256_mul_pd(_mm256_mul_pd(two, _mm256_sub_pd(one, mixed)), _mm256_sub_pd(one, o)));
  // With o = 0.6, a mix of 0.25 takes the dark side, 2 × 0.25 × 0.6 = 0.3, and 0.75 the light
  // side, 1 - 2 × 0.25 × 0.4 = 0.8. A NaN mix compares false, takes the light side and stays NaN
  // until channelBytes makes it 0.
  return _mm256_blendv_pd(light, dark, _mm256_cmp_pd(mixed, _mm256_set1_pd(0.5), _CMP_LT_OQ));
}

// One channel's result from its saturated value d and overlay value o.
LUMI_AVX2_INLINE __m256 derbyChannel(__m256 d, __m256 o, int channel, const Constants& c) {
  const __m256d stretch = _mm256_set1_pd(0.7);
  const __m256 stretched =
      floatsOf(_mm256_mul_pd(lowDoubles(d), stretch), _mm256_mul_pd(highDoubles(d), stretch));
  const __m256 half = _mm256_set1_ps(0.5f);
  const __m256 raised = _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(stretched, half), c.p1), half);
  // clapmPixel: 0..1, NaN kept.
  const __m256 a = _mm256_min_ps(_mm256_set1_ps(1.0f), _mm256_max_ps(_mm256_setzero_ps(), raised));
  // Not clamped again: a = 0.9 with 0.2 added enters the mix as 1.1, and the final clamp is left
  // to channelBytes.
  const __m256 b = _mm256_add_ps(a, c.added[channel]);
  return floatsOf(mixedOverlay(lowDoubles(a), lowDoubles(b), lowDoubles(o), c),
                  mixedOverlay(highDoubles(a), highDoubles(b), highDoubles(o), c));
}

// channelByte in eight lanes: max answers 0 for NaN, min then cannot meet one.
LUMI_AVX2_INLINE __m256i channelBytes(__m256 v) {
  const __m256 clamped = _mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), _mm256_set1_ps(1.0f));
  return _mm256_cvttps_epi32(_mm256_mul_ps(clamped, _mm256_set1_ps(255.0f)));
}

// Eight source words and their overlay words to result words.
LUMI_AVX2_INLINE __m256i derbyWords(__m256i words, __m256i overlay, const Constants& c) {
  const __m256 scale = _mm256_set1_ps(1.0f / 255.0f);
  const __m256 rgb[3] = {_mm256_mul_ps(channelOf(words, 8), scale),
                         _mm256_mul_ps(channelOf(words, 16), scale),
                         _mm256_mul_ps(channelOf(words, 24), scale)};
  const __m256 L =
      floatsOf(luminance(lowDoubles(rgb[0]), lowDoubles(rgb[1]), lowDoubles(rgb[2])),
               luminance(highDoubles(rgb[0]), highDoubles(rgb[1]), highDoubles(rgb[2])));
  const __m256 amount = _mm256_set1_ps(0.5f);
  __m256i result = _mm256_and_si256(words, _mm256_set1_epi32(0xff));
  const __m256i transparent = _mm256_cmpeq_epi32(result, _mm256_setzero_si256());
  for (int channel = 0; channel < 3; ++channel) {
    // The luminance weights sum to 1.03, so white has L = 1.03 and d = 1.015; d may therefore
    // exceed 1 here.
    const __m256 d = _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(rgb[channel], L), amount), L);
    // Overlay colour sits in bytes 0 to 2, one byte lower than in the source and result words,
    // hence no + 8 in this shift.
    const __m256 o = _mm256_div_ps(channelOf(overlay, 8 * channel), _mm256_set1_ps(255.0f));
    const __m256i bytes = channelBytes(derbyChannel(d, o, channel, c));
    result = _mm256_or_si256(result, _mm256_sll_epi32(bytes, _mm_cvtsi32_si128(8 * channel + 8)));
  }
  return _mm256_andnot_si256(transparent, result);
}

} // namespace

LUMI_AVX2 void renderRow(const GridRow& row, const uint8_t* overlayRow, float p1, pixel_t added,
                         double k) {
  const Constants c{_mm256_set1_ps(p1),
                    {_mm256_set1_ps(added.r), _mm256_set1_ps(added.g), _mm256_set1_ps(added.b)},
                    _mm256_set1_pd(k),
                    _mm256_set1_pd(1.0 - k)};
  // The lane count is ignored: even a short last group loads eight overlay words, which is why the
  // overlay row needs room past its end.
  forEachEightPixels(row, [overlayRow, &c](__m256i words, int32_t n, int32_t) LUMI_AVX2_LAMBDA {
    return derbyWords(words, loadWords(overlayRow + size_t(n) * 4, 4), c);
  });
}

} // namespace derby_avx2

#else

namespace derby_avx2 {

void renderRow(const GridRow&, const uint8_t*, float, pixel_t, double) {}

} // namespace derby_avx2

#endif
