/*
 * Renders one row of a hue look eight pixels at a time. renderRow turns the run-time type into a
 * template argument, so the choice of hue step is settled before the loop starts. For each group
 * of eight source words hueTurnedWords converts the bytes to HSL, turns the hue, converts back and
 * moves the source colour towards the result by amount. On processors other than x86-64 renderRow
 * is empty and writes nothing to the row.
 */
#include "effects/lanes/HueRowAvx2.h"
#include "effects/HueType.h"

#include "kernels/ColorBlend.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#if defined(__x86_64__)
#include "effects/lanes/EightPixelRowLoop.h"
#include "effects/lanes/HslAvx2.h"

namespace hue_avx2 {
namespace {

using namespace hsl_avx2;

// turnedHueOf<Type> of PP_Hue in eight lanes.
template <int Type> LUMI_AVX2_INLINE __m256 turnedHue(__m256 h) {
  // 0.5 and 0.75 are exact in float, so those two sums stay in float; the other steps are not
  // exact and go through plusInDouble.
  if constexpr (Type == 0)
    h = plusInDouble(h, 0.6);
  else if constexpr (Type == 1)
    h = plusInDouble(h, 0.3);
  else if constexpr (Type == 2)
    h = plusInDouble(h, 0.9);
  else if constexpr (Type == 3)
    h = _mm256_add_ps(h, _mm256_set1_ps(0.5f));
  else if constexpr (Type == 4)
    h = _mm256_add_ps(h, _mm256_set1_ps(0.75f));
  else if constexpr (Type == 5)
    h = plusInDouble(h, 0.15);
  else if constexpr (Type == 6)
    h = plusInDouble(h, -0.05);
  // The sum can leave 0..1 at either end: hue 0.7 gives 1.3 for type 0, and hue 0.02 gives -0.03
  // for type 6.
  return wrappedHue(h);
}

// channelByte of p + (n - p) × amount in eight lanes: max answers 0 for NaN, as there.
LUMI_AVX2_INLINE __m256i mixedBytes(__m256 p, __m256 n, __m256 amount) {
  const __m256 v = _mm256_add_ps(p, _mm256_mul_ps(_mm256_sub_ps(n, p), amount));
  // Zero has to stay the second operand of max: swapped, a NaN would reach min and come out as 1,
  // that is byte 255.
  const __m256 clamped = _mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), _mm256_set1_ps(1.0f));
  return _mm256_cvttps_epi32(_mm256_mul_ps(clamped, _mm256_set1_ps(255.0f)));
}

// Eight source words (alpha/skip byte, red, green, blue) turned and moved by amount, as
// result words: the alpha byte and the colour, or 0 where that byte is 0.
template <int Type>
LUMI_AVX2_INLINE __m256i hueTurnedWords(__m256i words, const double* sixths, float amount) {
  const __m256i red = byteOf(words, 8), green = byteOf(words, 16), blue = byteOf(words, 24);
  const HslLanes8 hsl = hslOfBytes(red, green, blue, sixths);
  const RgbLanes8 n = rgbOfHsl(turnedHue<Type>(hsl.h), hsl.s, hsl.l);
  const __m256 k = _mm256_set1_ps(amount);
  const __m256i rgb =
      _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi32(mixedBytes(scaled(red), n.r, k), 8),
                                      _mm256_slli_epi32(mixedBytes(scaled(green), n.g, k), 16)),
                      _mm256_slli_epi32(mixedBytes(scaled(blue), n.b, k), 24));
  const __m256i alpha = _mm256_and_si256(words, _mm256_set1_epi32(0xff));
  const __m256i transparent = _mm256_cmpeq_epi32(alpha, _mm256_setzero_si256());
  return _mm256_andnot_si256(transparent, _mm256_or_si256(alpha, rgb));
}

template <int Type> LUMI_AVX2 void renderRowOf(const GridRow& row, float amount) {
  const double* sixths = byteDifferenceSixths();
  forEachEightPixels(row, [sixths, amount](__m256i words, int32_t, int32_t) LUMI_AVX2_LAMBDA {
    return hueTurnedWords<Type>(words, sixths, amount);
  });
}

} // namespace

void renderRow(const GridRow& row, int type, float amount) {
  withHueType(type, [&](auto hueType) { renderRowOf<decltype(hueType)::value>(row, amount); });
}

} // namespace hue_avx2

#else

namespace hue_avx2 {

void renderRow(const GridRow&, int, float) {}

} // namespace hue_avx2

#endif
