/*
 * Splits pixel rows into float channel arrays, then derives a faint grey glow for each column from
 * neighbours three rows and three columns away. channelsOf has to run on all three rows before
 * innerGlow can read them. Both work in blocks of eight and leave the remaining columns to the
 * caller.
 */
#include "effects/lanes/SoftGlowRowAvx2.h"

#if defined(__x86_64__)
#include "effects/lanes/Avx2Words.h"

namespace soft_glow_avx2 {
namespace {

using namespace avx2_words;

LUMI_AVX2_INLINE __m256 byteChannel(__m256i words, int shift) {
  const __m256i bytes =
      _mm256_and_si256(_mm256_srl_epi32(words, _mm_cvtsi32_si128(shift)), _mm256_set1_epi32(0xff));
  return _mm256_mul_ps(_mm256_cvtepi32_ps(bytes), _mm256_set1_ps(1.0f / 255.0f));
}

LUMI_AVX2_INLINE __m256 at(const float* p, int x) {
  return _mm256_loadu_ps(p + x);
}

// The mean of the eight neighbours at distance 3, summed in neighbour order.
LUMI_AVX2_INLINE __m256 mean(const float* a, const float* l, const float* b, int x) {
  __m256 sum = at(a, x - 3);
  sum = _mm256_add_ps(sum, at(a, x));
  sum = _mm256_add_ps(sum, at(a, x + 3));
  sum = _mm256_add_ps(sum, at(l, x - 3));
  sum = _mm256_add_ps(sum, at(l, x + 3));
  sum = _mm256_add_ps(sum, at(b, x - 3));
  sum = _mm256_add_ps(sum, at(b, x));
  sum = _mm256_add_ps(sum, at(b, x + 3));
  return _mm256_mul_ps(sum, _mm256_set1_ps(1.0f / 8.0f));
}

// Stretches contrast around 0.5 without clamping: 0.7 becomes 0.8, while 0 becomes -0.25 and 1
// becomes 1.25.
LUMI_AVX2_INLINE __m256 raised(__m256 v) {
  const __m256 half = _mm256_set1_ps(0.5f);
  return _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(v, half), _mm256_set1_ps(1.5f)), half);
}

} // namespace

LUMI_AVX2 int channelsOf(const uint8_t* row, int width, float* const out[3]) {
  int x = 0;
  for (; x + 8 <= width; x += 8) {
    const __m256i words = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + size_t(x) * 4));
    _mm256_storeu_ps(out[0] + x, byteChannel(words, 8));
    _mm256_storeu_ps(out[1] + x, byteChannel(words, 16));
    _mm256_storeu_ps(out[2] + x, byteChannel(words, 24));
  }
  return x;
}

LUMI_AVX2 int innerGlow(const float* const above[3], const float* const level[3],
                        const float* const below[3], int width, double* glow) {
  int x = 3;
  // The last lane, x + 7, reads column x + 10, which must lie inside the row. Width 14 allows one
  // block and returns 11; anything narrower returns 3.
  for (; x + 8 + 3 <= width; x += 8) {
    const __m256 r = raised(mean(above[0], level[0], below[0], x));
    const __m256 g = raised(mean(above[1], level[1], below[1], x));
    const __m256 b = raised(mean(above[2], level[2], below[2], x));
    // The grey is rounded in float first and widened to double only for the product with 0.1;
    // another order could change the last bits.
    const __m256 grey = _mm256_div_ps(_mm256_add_ps(_mm256_add_ps(r, g), b), _mm256_set1_ps(3.0f));
    const __m256d tenth = _mm256_set1_pd(0.1);
    _mm256_storeu_pd(glow + x, _mm256_mul_pd(lowDoubles(grey), tenth));
    _mm256_storeu_pd(glow + x + 4, _mm256_mul_pd(highDoubles(grey), tenth));
  }
  return x;
}

} // namespace soft_glow_avx2

#else

namespace soft_glow_avx2 {

int channelsOf(const uint8_t*, int, float* const[3]) {
  return 0;
}

// The result is a column index, not a count, so 3 means nothing was done.
int innerGlow(const float* const[3], const float* const[3], const float* const[3], int, double*) {
  return 3;
}

} // namespace soft_glow_avx2

#endif
