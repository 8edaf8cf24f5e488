#include "effects/lanes/AlienSkinRowAvx2.h"

#include "kernels/ColorBlend.h"

#include <cstddef>
#include <cstring>

#if defined(__x86_64__)
#include "effects/lanes/HslAvx2.h"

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

// The hue turned half round and the saturation raised by 1.3, back in RGB.
LUMI_AVX2_INLINE RgbLanes8 turned(const HslLanes8& hsl) {
  const __m256d raise = _mm256_set1_pd(1.3);
  const __m256 s =
      floatsOf(_mm256_mul_pd(lowDoubles(hsl.s), raise), _mm256_mul_pd(highDoubles(hsl.s), raise));
  return rgbOfHsl(wrappedHue(_mm256_add_ps(hsl.h, _mm256_set1_ps(0.5f))), s, hsl.l);
}

// Eight source words and their glows to result words: the hue turned half round, the
// saturation raised by 1.3, stretched by the contrast and lit by the glow.
LUMI_AVX2_INLINE __m256i alienSkinWords(__m256i words, const double* glow, const double* sixths,
                                        __m256 contrast) {
  const HslLanes8 hsl = hslOfBytes(byteOf(words, 8), byteOf(words, 16), byteOf(words, 24), sixths);
  const RgbLanes8 q = turned(hsl);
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

// The turn, the stretch and the glow of alienSkinWords in exact arithmetic: half way round
// the hue circle with the saturation raised by 1.3 takes channel c of a colour of lightness
// l = (max + min) / 2 to exactly 2.3 l - 1.3 c, so channel byte c before truncation is
//   V = k (1.15 (max + min) - 1.3 c) + 127.5 (1 - k) + 255 glow      (bytes, k the contrast).
// The reference value R (alienSkinWords' float and double steps, × 255) stays within
//   E = 255 (k kTurnError + u (6 k + 2)) + u (|V| + 256) + 1e-6,   u = 2^-24, of V:
// kTurnError bounds the reference turn's distance from the exact one (a test checks every
// colour); (q - 0.5), × k and + 0.5 in float add at most u (1.81 k + 1.81 k + 4.12) with
// |q| <= 2.3 and k <= 2; the glow sum rounded to float adds u |V|; the float × 255 after
// the clamp 255 u; V in double is off by far less than 1e-6. The clamp and the truncation
// are monotone, so where V - E and V + E give the same byte that byte is the reference's.
struct VerifiedTerms {
  __m256d perSum, perChannel, offset, slack;
};

LUMI_AVX2_INLINE VerifiedTerms verifiedTerms(float contrast) {
  const double k = double(contrast), u = 0x1p-24;
  const double slack = 255.0 * (k * kTurnError + u * (6.0 * k + 2.0)) + 256.0 * u + 1e-6;
  return {_mm256_set1_pd(1.15 * k), _mm256_set1_pd(1.3 * k), _mm256_set1_pd(127.5 * (1.0 - k)),
          _mm256_set1_pd(slack)};
}

// Lanes 4 half .. 4 half + 3 of eight 32-bit integers, as doubles.
LUMI_AVX2_INLINE __m256d doublesOf(__m256i values, int half) {
  return _mm256_cvtepi32_pd(half == 0 ? _mm256_castsi256_si128(values)
                                      : _mm256_extracti128_si256(values, 1));
}

// The byte of V for four lanes; lanes where V ± E disagree on it (or V is not a sane
// finite value) are cleared in `decided`.
LUMI_AVX2_INLINE __m128i verifiedBytes(__m256d v, __m256d slack, __m128i& decided) {
  const __m256d magnitude = _mm256_andnot_pd(_mm256_set1_pd(-0.0), v);
  const __m256d e = _mm256_add_pd(slack, _mm256_mul_pd(magnitude, _mm256_set1_pd(0x1p-24)));
  const __m256d zero = _mm256_setzero_pd(), full = _mm256_set1_pd(255.0);
  const __m128i low =
      _mm256_cvttpd_epi32(_mm256_min_pd(_mm256_max_pd(_mm256_sub_pd(v, e), zero), full));
  const __m128i high =
      _mm256_cvttpd_epi32(_mm256_min_pd(_mm256_max_pd(_mm256_add_pd(v, e), zero), full));
  const __m256d sane = _mm256_cmp_pd(magnitude, _mm256_set1_pd(1e6), _CMP_LT_OQ);
  const __m128i saneLanes = _mm256_cvtpd_epi32(_mm256_and_pd(sane, _mm256_set1_pd(-1.0)));
  decided = _mm_and_si128(decided, _mm_and_si128(_mm_cmpeq_epi32(low, high), saneLanes));
  return low;
}

// alienSkinWords through V where every channel of the eight colours is decided by it;
// false (and nothing stored) when one is not.
LUMI_AVX2_INLINE bool verifiedWords(__m256i words, const double* glow, const VerifiedTerms& terms,
                                    __m256i& out) {
  const __m256i channels[3] = {byteOf(words, 8), byteOf(words, 16), byteOf(words, 24)};
  const __m256i sum =
      _mm256_add_epi32(_mm256_max_epi32(_mm256_max_epi32(channels[0], channels[1]), channels[2]),
                       _mm256_min_epi32(_mm256_min_epi32(channels[0], channels[1]), channels[2]));
  __m128i bytes[3][2];
  __m128i decided = _mm_set1_epi32(-1);
  for (int half = 0; half < 2; ++half) {
    const __m256d base = _mm256_add_pd(
        _mm256_add_pd(_mm256_mul_pd(terms.perSum, doublesOf(sum, half)), terms.offset),
        _mm256_mul_pd(_mm256_set1_pd(255.0), _mm256_loadu_pd(glow + 4 * half)));
    for (int c = 0; c < 3; ++c)
      bytes[c][half] = verifiedBytes(
          _mm256_sub_pd(base, _mm256_mul_pd(terms.perChannel, doublesOf(channels[c], half))),
          terms.slack, decided);
  }
  if (_mm_movemask_epi8(decided) != 0xFFFF) return false;
  const __m256i rgb = _mm256_or_si256(
      _mm256_or_si256(_mm256_slli_epi32(_mm256_set_m128i(bytes[0][1], bytes[0][0]), 8),
                      _mm256_slli_epi32(_mm256_set_m128i(bytes[1][1], bytes[1][0]), 16)),
      _mm256_slli_epi32(_mm256_set_m128i(bytes[2][1], bytes[2][0]), 24));
  const __m256i alpha = _mm256_and_si256(words, _mm256_set1_epi32(0xff));
  const __m256i transparent = _mm256_cmpeq_epi32(alpha, _mm256_setzero_si256());
  out = _mm256_andnot_si256(transparent, _mm256_or_si256(alpha, rgb));
  return true;
}

// Eight result words: through V where it decides every byte, else by the reference steps.
template <bool Verified>
LUMI_AVX2_INLINE __m256i resultWords(__m256i words, const double* glow, const double* sixths,
                                     __m256 contrast, const VerifiedTerms& terms) {
  __m256i out;
  if (Verified && verifiedWords(words, glow, terms, out)) return out;
  return alienSkinWords(words, glow, sixths, contrast);
}

template <bool Verified>
LUMI_AVX2_INLINE void renderRowWith(const GridRow& row, const double* glow, float contrast) {
  const double* sixths = byteDifferenceSixths();
  const __m256 k = _mm256_set1_ps(contrast);
  const VerifiedTerms terms = verifiedTerms(contrast);
  const size_t sourceStep = row.sourceStep, targetStep = row.targetStep;
  const int32_t count = row.count();
  int32_t n = 0;
  for (; n + 8 <= count; n += 8) {
    const __m256i source = loadWords(row.source + size_t(n) * sourceStep, sourceStep);
    storeWords(row.target + size_t(n) * targetStep, targetStep,
               resultWords<Verified>(source, glow + n, sixths, k, terms));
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
  storeWords(out, 4, resultWords<Verified>(loadWords(in, 4), glows, sixths, k, terms));
  for (int32_t i = 0; i < rest; ++i)
    std::memcpy(row.target + size_t(n + i) * targetStep, out + 4 * i, 4);
}

} // namespace

LUMI_AVX2 void renderRow(const GridRow& row, const double* glow, float contrast) {
  renderRowWith<true>(row, glow, contrast);
}

LUMI_AVX2 void renderRowByReference(const GridRow& row, const double* glow, float contrast) {
  renderRowWith<false>(row, glow, contrast);
}

LUMI_AVX2 void turnedChannels(const uint32_t* words, float* red, float* green, float* blue) {
  const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words));
  const HslLanes8 hsl =
      hslOfBytes(byteOf(w, 8), byteOf(w, 16), byteOf(w, 24), byteDifferenceSixths());
  const RgbLanes8 q = turned(hsl);
  _mm256_storeu_ps(red, q.r);
  _mm256_storeu_ps(green, q.g);
  _mm256_storeu_ps(blue, q.b);
}

} // namespace alien_skin_avx2

#else

namespace alien_skin_avx2 {

void renderRow(const GridRow&, const double*, float) {}
void renderRowByReference(const GridRow&, const double*, float) {}
void turnedChannels(const uint32_t*, float*, float*, float*) {}

} // namespace alien_skin_avx2

#endif
