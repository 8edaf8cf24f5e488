/*
 * Renders one row of a comic look, eight pixels per step. renderRow spreads the settings over
 * vector lanes once, then forEachEightPixels hands each group of words to comicWords, which
 * unpacks the colours, pulls them halfway to their luminance, darkens them by the quantised edge,
 * applies contrast and packs bytes again. Values stay unclamped floats until that packing. Where
 * the build is not for x86-64, renderRow is an empty body.
 */
#include "effects/lanes/ComicsRowAvx2.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#if defined(__x86_64__)
#include "effects/lanes/EightPixelRowLoop.h"

namespace comics_avx2 {
namespace {

using namespace avx2_words;

struct Constants {
  __m256 levels, contrast;
  bool grey;
};

LUMI_AVX2_INLINE __m256 channelOf(__m256i words, int shift) {
  // The shift count travels in a register, so it need not be a compile-time constant.
  const __m256i bytes =
      _mm256_and_si256(_mm256_srl_epi32(words, _mm_cvtsi32_si128(shift)), _mm256_set1_epi32(0xff));
  return _mm256_mul_ps(_mm256_cvtepi32_ps(bytes), _mm256_set1_ps(1.0f / 255.0f));
}

// float((0.33 r + 0.59 g) + 0.11 b) of four lanes in double.
LUMI_AVX2_INLINE __m256d luminance(__m256d r, __m256d g, __m256d b) {
  return _mm256_add_pd(
      _mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(0.33), r), _mm256_mul_pd(_mm256_set1_pd(0.59), g)),
      _mm256_mul_pd(_mm256_set1_pd(0.11), b));
}

// channelByte in eight lanes: max answers 0 for NaN, min then cannot meet one.
LUMI_AVX2_INLINE __m256i channelBytes(__m256 v) {
  const __m256 clamped = _mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), _mm256_set1_ps(1.0f));
  return _mm256_cvttps_epi32(_mm256_mul_ps(clamped, _mm256_set1_ps(255.0f)));
}

LUMI_AVX2_INLINE __m256i comicWords(__m256i words, __m256 edges, const Constants& c) {
  const __m256 rgb[3] = {channelOf(words, 8), channelOf(words, 16), channelOf(words, 24)};
  const __m256 L =
      floatsOf(luminance(lowDoubles(rgb[0]), lowDoubles(rgb[1]), lowDoubles(rgb[2])),
               luminance(highDoubles(rgb[0]), highDoubles(rgb[1]), highDoubles(rgb[2])));
  const __m256 scaled = _mm256_mul_ps(_mm256_sub_ps(_mm256_set1_ps(1.0f), edges), c.levels);
  // Truncation makes the bands: with 4 levels an edge of 0.3 gives 0.7 × 4 = 2.8, cut to 2, so the
  // colour is multiplied by 0.5.
  const __m256 edge = _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_cvttps_epi32(scaled)), c.levels);
  const __m256 half = _mm256_set1_ps(0.5f);
  __m256 out[3];
  for (int channel = 0; channel < 3; ++channel) {
    const __m256 s = _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(rgb[channel], L), half), L);
    out[channel] =
        _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(_mm256_mul_ps(s, edge), half), c.contrast), half);
  }
  if (c.grey) {
    // Averages the unclamped channels: 1.2, 0.6 and 0.3 give 0.7, where clamping first would give
    // about 0.63.
    const __m256 mean =
        _mm256_div_ps(_mm256_add_ps(_mm256_add_ps(out[0], out[1]), out[2]), _mm256_set1_ps(3.0f));
    out[0] = out[1] = out[2] = mean;
  }
  __m256i result = _mm256_and_si256(words, _mm256_set1_epi32(0xff));
  // Must be compared while result holds the alpha byte alone; once colour is merged in, a
  // transparent lane would no longer equal 0.
  const __m256i transparent = _mm256_cmpeq_epi32(result, _mm256_setzero_si256());
  for (int channel = 0; channel < 3; ++channel)
    result = _mm256_or_si256(
        result, _mm256_sll_epi32(channelBytes(out[channel]), _mm_cvtsi32_si128(8 * channel + 8)));
  return _mm256_andnot_si256(transparent, result);
}

} // namespace

LUMI_AVX2 void renderRow(const GridRow& row, const float* edges, int steps, float contrast,
                         bool grey) {
  // At least one level, since comicWords divides by it.
  const Constants c{_mm256_set1_ps(float(std::max(steps, 1))), _mm256_set1_ps(contrast), grey};
  forEachEightPixels(row, [edges, &c](__m256i words, int32_t n, int32_t lanes) LUMI_AVX2_LAMBDA {
    if (lanes == 8) return comicWords(words, _mm256_loadu_ps(edges + n), c);
    // A short group copies just its own edges, so nothing is read past the row's last one.
    alignas(32) float restEdges[8] = {};
    std::memcpy(restEdges, edges + n, size_t(lanes) * sizeof(float));
    return comicWords(words, _mm256_load_ps(restEdges), c);
  });
}

} // namespace comics_avx2

#else

namespace comics_avx2 {

void renderRow(const GridRow&, const float*, int, float, bool) {}

} // namespace comics_avx2

#endif
