/*
 * Computes one channel of a directional relief from three padded rows. The 1-2-1 column sums are
 * stored for the whole padded row first; each group of eight pixels then adds the difference of
 * two of them, 2d apart, to the difference of the row sums above and below. Builds for other
 * processors get a stub that does no pixels.
 */
#include "effects/lanes/EngravingRowAvx2.h"

#if defined(__x86_64__)
#include "effects/lanes/Avx2Words.h"

namespace engraving_avx2 {
namespace {

using namespace avx2_words;

// Adds in the order (a + 2b) + c, like the scalar tail of fillVertical, so both round alike.
LUMI_AVX2_INLINE __m256d weightedHalf(__m256d a, __m256d b, __m256d c) {
  return _mm256_add_pd(_mm256_add_pd(a, _mm256_mul_pd(_mm256_set1_pd(2.0), b)), c);
}

// float(double(a) + 2.0 × b + c) in eight lanes.
LUMI_AVX2_INLINE __m256 weighted8(__m256 a, __m256 b, __m256 c) {
  return floatsOf(weightedHalf(lowDoubles(a), lowDoubles(b), lowDoubles(c)),
                  weightedHalf(highDoubles(a), highDoubles(b), highDoubles(c)));
}

LUMI_AVX2_INLINE __m256 weightedAt(const float* p, size_t x, size_t d1, size_t d2) {
  return weighted8(_mm256_loadu_ps(p + x), _mm256_loadu_ps(p + x + d1),
                   _mm256_loadu_ps(p + x + d2));
}

LUMI_AVX2 void fillVertical(const float* above, const float* level, const float* below,
                            float* vertical, size_t padded) {
  size_t i = 0;
  for (; i + 8 <= padded; i += 8)
    _mm256_storeu_ps(vertical + i, weighted8(_mm256_loadu_ps(above + i), _mm256_loadu_ps(level + i),
                                             _mm256_loadu_ps(below + i)));
  for (; i < padded; ++i)
    vertical[i] = float(double(above[i]) + 2.0 * level[i] + below[i]);
}

} // namespace

LUMI_AVX2 size_t channel(const float* above, const float* level, const float* below,
                         float* vertical, float* out, int width, int d, double background,
                         bool litPixel) {
  const size_t d1 = size_t(d), d2 = 2 * size_t(d);
  // Must come before the loop, whose last load ends at or before vertical[width + 2d - 1].
  fillVertical(above, level, below, vertical, size_t(width) + d2);
  const __m256d shade = _mm256_set1_pd(background);
  size_t x = 0;
  for (; x + 8 <= size_t(width); x += 8) {
    const __m256 top = weightedAt(above, x, d1, d2), bottom = weightedAt(below, x, d1, d2);
    const __m256 s = _mm256_add_ps(
        _mm256_sub_ps(_mm256_loadu_ps(vertical + x), _mm256_loadu_ps(vertical + x + d2)),
        _mm256_sub_ps(top, bottom));
    // Pixel x sits d columns into the padded row.
    const __m256 lit = _mm256_loadu_ps(level + x + d1);
    // The differences are rounded in float; only the background term is added in double.
    __m256d low = lowDoubles(s), high = highDoubles(s);
    if (litPixel) {
      low = _mm256_add_pd(low, _mm256_mul_pd(shade, lowDoubles(lit)));
      high = _mm256_add_pd(high, _mm256_mul_pd(shade, highDoubles(lit)));
    } else {
      low = _mm256_add_pd(low, shade);
      high = _mm256_add_pd(high, shade);
    }
    _mm256_storeu_ps(out + x, floatsOf(low, high));
  }
  // For width 20 this is 16, with vertical already complete for the other four.
  return x;
}

} // namespace engraving_avx2

#else

namespace engraving_avx2 {

// Zero pixels done, and vertical is left unfilled too.
size_t channel(const float*, const float*, const float*, float*, float*, int, int, double, bool) {
  return 0;
}

} // namespace engraving_avx2

#endif
