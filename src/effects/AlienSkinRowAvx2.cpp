#include "effects/AlienSkinRowAvx2.h"

#include "kernels/ColorBlend.h"

#include <cstddef>
#include <cstring>

#if defined(__x86_64__)
#include "effects/HslAvx2.h"

namespace alien_skin_avx2 {
namespace {

using namespace hsl_avx2;

// (v − 0.5) × contrast + 0.5 in float, plus the glow in double, for four lanes of eight.
LUMI_AVX2_INLINE __m256 stretched(__m256 v, __m256 contrast, __m256d glowLow, __m256d glowHigh) {
  const __m256 half = _mm256_set1_ps(0.5f);
  const __m256 t = _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(v, half), contrast), half);
  return floatsOf(_mm256_add_pd(lowDoubles(t), glowLow), _mm256_add_pd(highDoubles(t), glowHigh));
}

// channelByte in eight lanes: max answers 0 for NaN, min then cannot meet one.
LUMI_AVX2_INLINE __m256i channelBytes(__m256 v) {
  const __m256 inRange = _mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), _mm256_set1_ps(1.0f));
  return _mm256_cvttps_epi32(_mm256_mul_ps(inRange, _mm256_set1_ps(255.0f)));
}

// Eight source words and their glows to result words: the hue turned half round, the
// saturation raised by 1.3, stretched by the contrast and lit by the glow.
LUMI_AVX2_INLINE __m256i alienSkinWords(__m256i words, const double* glow, const double* sixths,
                                        __m256 contrast) {
  const HslLanes8 hsl = hslOfBytes(byteOf(words, 8), byteOf(words, 16), byteOf(words, 24), sixths);
  const __m256d raise = _mm256_set1_pd(1.3);
  const __m256 s =
      floatsOf(_mm256_mul_pd(lowDoubles(hsl.s), raise), _mm256_mul_pd(highDoubles(hsl.s), raise));
  const RgbLanes8 q = rgbOfHsl(wrappedHue(_mm256_add_ps(hsl.h, _mm256_set1_ps(0.5f))), s, hsl.l);
  const __m256d glowLow = _mm256_loadu_pd(glow), glowHigh = _mm256_loadu_pd(glow + 4);
  const __m256i rgb = _mm256_or_si256(
      _mm256_or_si256(
          _mm256_slli_epi32(channelBytes(stretched(q.r, contrast, glowLow, glowHigh)), 8),
          _mm256_slli_epi32(channelBytes(stretched(q.g, contrast, glowLow, glowHigh)), 16)),
      _mm256_slli_epi32(channelBytes(stretched(q.b, contrast, glowLow, glowHigh)), 24));
  const __m256i alpha = _mm256_and_si256(words, _mm256_set1_epi32(0xff));
  const __m256i transparent = _mm256_cmpeq_epi32(alpha, _mm256_setzero_si256());
  return _mm256_andnot_si256(transparent, _mm256_or_si256(alpha, rgb));
}

} // namespace

LUMI_AVX2 void renderRow(const GridRow& row, const double* glow, float contrast) {
  const double* sixths = byteDifferenceSixths();
  const __m256 k = _mm256_set1_ps(contrast);
  const size_t sourceStep = row.sourceStep, targetStep = row.targetStep;
  const int32_t count = row.count();
  int32_t n = 0;
  for (; n + 8 <= count; n += 8) {
    const __m256i words = loadWords(row.source + size_t(n) * sourceStep, sourceStep);
    storeWords(row.target + size_t(n) * targetStep, targetStep,
               alienSkinWords(words, glow + n, sixths, k));
  }
  if (n == count) return;
  // The last one to seven pixels through padded copies; the padding is transparent.
  const int32_t rest = count - n;
  alignas(32) uint8_t in[32] = {}, out[32];
  double glows[8] = {};
  for (int32_t i = 0; i < rest; ++i) {
    std::memcpy(in + 4 * i, row.source + size_t(n + i) * sourceStep, 4);
    glows[i] = glow[n + i];
  }
  storeWords(out, 4, alienSkinWords(loadWords(in, 4), glows, sixths, k));
  for (int32_t i = 0; i < rest; ++i)
    std::memcpy(row.target + size_t(n + i) * targetStep, out + 4 * i, 4);
}

} // namespace alien_skin_avx2

#else

namespace alien_skin_avx2 {

void renderRow(const GridRow&, const double*, float) {}

} // namespace alien_skin_avx2

#endif
