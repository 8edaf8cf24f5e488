/*
 * Renders one row of a lo-fi look eight pixels at a time. renderRow picks a loop compiled for the
 * blend, and for each group resultWords gathers the three channel stages from the tables, applies
 * saturation if there is any, and blends each channel with its overlay byte. The blend itself runs
 * in double, four lanes at a time, and the two halves are joined again before they become bytes.
 * On processors other than x86-64 renderRow is empty and writes nothing.
 */
#include "effects/lanes/LoFiPiecesAvx2.h"

#include <cstddef>
#include <cstring>

#if defined(__x86_64__)
#include "effects/lanes/EightPixelRowLoop.h"

// GCC 12's gather intrinsics start from a register it calls uninitialised.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"

namespace lofi_pieces_avx2 {
namespace {

using namespace avx2_words;

// The shift count goes through a register because callers work it out from the channel: a shift of
// 16 takes 0x33 from the word 0x44332211.
LUMI_AVX2_INLINE __m256i byteIndices(__m256i words, int shift) {
  return _mm256_and_si256(_mm256_srl_epi32(words, _mm_cvtsi32_si128(shift)),
                          _mm256_set1_epi32(0xff));
}

// The overlay values of eight overlay bytes, float(byte) / 255 × gain as the table holds
// them: worked out in lanes, where gathering them would cost several times as much.
LUMI_AVX2_INLINE __m256 overlayValues(__m256i bytes, float gain) {
  const __m256 unit = _mm256_div_ps(_mm256_cvtepi32_ps(bytes), _mm256_set1_ps(255.0f));
  return _mm256_mul_ps(unit, _mm256_set1_ps(gain));
}

// clapmPixel: 0..1, NaN kept.
LUMI_AVX2_INLINE __m256 clamped(__m256 v) {
  // Min and max answer their second operand when one is NaN, so v stands second in both;
  // channelBytes uses the opposite order to turn NaN into 0.
  return _mm256_min_ps(_mm256_set1_ps(1.0f), _mm256_max_ps(_mm256_setzero_ps(), v));
}

// The comparison is ordered, so a NaN lane counts as not below and the blends take their light
// branch for it.
LUMI_AVX2_INLINE __m256d below(__m256d v, double limit) {
  return _mm256_cmp_pd(v, _mm256_set1_pd(limit), _CMP_LT_OQ);
}

// Both values are inverted, multiplied and inverted back: 0.5 with 0.5 gives 0.75.
LUMI_AVX2_INLINE __m256d screen(__m256d x, __m256d y) {
  const __m256d one = _mm256_set1_pd(1.0);
  return _mm256_sub_pd(one, _mm256_mul_pd(_mm256_sub_pd(one, x), _mm256_sub_pd(one, y)));
}

LUMI_AVX2_INLINE __m256d overlaid(__m256d x, __m256d y) {
  const __m256d one = _mm256_set1_pd(1.0), two = _mm256_set1_pd(2.0);
  const __m256d dark = _mm256_mul_pd(_mm256_mul_pd(two, x), y);
  const __m256d light = _mm256_sub_pd(
      one, _mm256_mul_pd(_mm256_mul_pd(two, _mm256_sub_pd(one, x)), _mm256_sub_pd(one, y)));
  return _mm256_blendv_pd(light, dark, below(x, 0.5));
}

// root must be the square root of y. Both branches equal y at x = 0.5, so the result does not jump
// where they meet; x = 0.75 with y = 0.25 takes light and gives 0.125 + 0.25 = 0.375.
LUMI_AVX2_INLINE __m256d hardLit(__m256d x, __m256d y, __m256d root) {
  const __m256d one = _mm256_set1_pd(1.0), two = _mm256_set1_pd(2.0);
  const __m256d twoX = _mm256_mul_pd(two, x);
  const __m256d dark = _mm256_add_pd(_mm256_mul_pd(_mm256_mul_pd(_mm256_sub_pd(one, twoX), y), y),
                                     _mm256_mul_pd(twoX, y));
  const __m256d light = _mm256_add_pd(_mm256_mul_pd(_mm256_mul_pd(two, y), _mm256_sub_pd(one, x)),
                                      _mm256_mul_pd(_mm256_sub_pd(twoX, one), root));
  return _mm256_blendv_pd(light, dark, below(x, 0.5));
}

// One half (four lanes) of a channel: the stage a and the overlay o, widened.
template <Blend B> LUMI_AVX2_INLINE __m256d blendedHalf(__m256d a, __m256d o, const Tables& t) {
  if constexpr (B == Blend::Screen) {
    return screen(a, o);
  } else if constexpr (B == Blend::HardLight) {
    return hardLit(a, o, _mm256_sqrt_pd(o));
  } else if constexpr (B == Blend::Overlay) {
    return overlaid(a, o);
  } else {
    // The screened value is rounded to float and widened again before the mix; keeping it in
    // double could change the last bits and so the stored byte.
    const __m256d screened = _mm256_cvtps_pd(_mm256_cvtpd_ps(screen(a, o)));
    return _mm256_add_pd(_mm256_mul_pd(a, _mm256_set1_pd(t.kept)),
                         _mm256_mul_pd(screened, _mm256_set1_pd(1.0 - t.kept)));
  }
}

// The value the blend starts from: the stage, clamped or contrasted as the look takes it.
template <Blend B> LUMI_AVX2_INLINE __m256 blendInput(__m256 d, const Tables& t) {
  // Saturation can push a stage outside 0..1, and these two blends clamp it first. Screen and
  // ScreenMix pass such values on, leaving the limit to channelBytes.
  if constexpr (B == Blend::HardLight || B == Blend::Overlay) {
    return clamped(d);
  } else if constexpr (B == Blend::ScreenMix) {
    const __m256 half = _mm256_set1_ps(0.5f);
    // Contrast pivots on 0.5: a gained stage of 0.7 with contrast 2 becomes 0.9, while 0.5 stays
    // put.
    return _mm256_add_ps(
        _mm256_mul_ps(_mm256_sub_ps(_mm256_mul_ps(d, _mm256_set1_ps(t.gain)), half),
                      _mm256_set1_ps(t.contrast)),
        half);
  } else {
    return d;
  }
}

// channelByte in eight lanes: max answers 0 for NaN, min then cannot meet one.
LUMI_AVX2_INLINE __m256i channelBytes(__m256 v) {
  const __m256 inRange = _mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), _mm256_set1_ps(1.0f));
  return _mm256_cvttps_epi32(_mm256_mul_ps(inRange, _mm256_set1_ps(255.0f)));
}

// do_saturation's luminance of four lanes: (0.33 R + 0.59 G) + 0.11 B, each product in double.
LUMI_AVX2_INLINE __m256d luminance(__m256d r, __m256d g, __m256d b) {
  return _mm256_add_pd(
      _mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(0.33), r), _mm256_mul_pd(_mm256_set1_pd(0.59), g)),
      _mm256_mul_pd(_mm256_set1_pd(0.11), b));
}

template <Blend B>
LUMI_AVX2_INLINE __m256i resultWords(__m256i words, __m256i overlay, const Tables& t) {
  __m256 stage[3];
  // Byte 0 of a source word is alpha, so channel c sits at shift 8c + 8. Each stage table is
  // indexed by a whole byte and must hold 256 floats.
  for (int c = 0; c < 3; ++c)
    stage[c] = _mm256_i32gather_ps(t.stage[c], byteIndices(words, 8 * c + 8), 4);
  if (t.saturation > 0.0f) {
    // L is taken from all three stages before the loop below overwrites them. Each stage then
    // moves away from or towards L: stage 0.6 with L = 0.4 and amount 1.5 becomes 0.7.
    const __m256 L =
        floatsOf(luminance(lowDoubles(stage[0]), lowDoubles(stage[1]), lowDoubles(stage[2])),
                 luminance(highDoubles(stage[0]), highDoubles(stage[1]), highDoubles(stage[2])));
    const __m256 amount = _mm256_set1_ps(t.saturation);
    for (int c = 0; c < 3; ++c)
      stage[c] = _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(stage[c], L), amount), L);
  }
  __m256i result = _mm256_and_si256(words, _mm256_set1_epi32(0xff));
  const __m256i transparent = _mm256_cmpeq_epi32(result, _mm256_setzero_si256());
  for (int c = 0; c < 3; ++c) {
    // Overlay words have their colours from byte 0 on, one byte lower than the source words, hence
    // no extra 8 in this shift.
    const __m256i o = byteIndices(overlay, 8 * c);
    const __m256 values = overlayValues(o, t.overlayGain);
    const __m256 a = blendInput<B>(stage[c], t);
    const __m256 blended = floatsOf(blendedHalf<B>(lowDoubles(a), lowDoubles(values), t),
                                    blendedHalf<B>(highDoubles(a), highDoubles(values), t));
    result = _mm256_or_si256(result,
                             _mm256_sll_epi32(channelBytes(blended), _mm_cvtsi32_si128(8 * c + 8)));
  }
  // Colour was computed for lanes with alpha 0 as well; here their whole word is cleared.
  return _mm256_andnot_si256(transparent, result);
}

template <Blend B>
LUMI_AVX2 void renderRowOf(const GridRow& row, const uint8_t* overlayRow, const Tables& t) {
  forEachEightPixels(row, [overlayRow, &t](__m256i words, int32_t n, int32_t) LUMI_AVX2_LAMBDA {
    // Eight overlay words are read from pixel n on, whatever is left of the row, which is why the
    // overlay needs room past its last pixel.
    return resultWords<B>(words, loadWords(overlayRow + size_t(n) * 4, 4), t);
  });
}

} // namespace

// A blend outside the four named values matches no case and leaves the row unwritten.
void renderRow(const GridRow& row, const uint8_t* overlayRow, Blend blend, const Tables& tables) {
  switch (blend) {
  case Blend::Screen:
    return renderRowOf<Blend::Screen>(row, overlayRow, tables);
  case Blend::HardLight:
    return renderRowOf<Blend::HardLight>(row, overlayRow, tables);
  case Blend::Overlay:
    return renderRowOf<Blend::Overlay>(row, overlayRow, tables);
  case Blend::ScreenMix:
    return renderRowOf<Blend::ScreenMix>(row, overlayRow, tables);
  }
}

} // namespace lofi_pieces_avx2

#pragma GCC diagnostic pop

#else

namespace lofi_pieces_avx2 {

void renderRow(const GridRow&, const uint8_t*, Blend, const Tables&) {}

} // namespace lofi_pieces_avx2

#endif
