#pragma once

#include "engine/GridRow.h"
#include "kernels/Pixel.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>

// The row loop of a look whose colour is float arithmetic on its pixel's source colour
// (and perhaps its position), four pixels at a time. The look's function gets the four
// source colours as sourcePixel scales them, in lanes, and the grid index of lane 0
// (lane i is column (index + i) × row.step); it answers the four result colours, which
// are stored as storePixel stores them: clamped to 0..1, NaN as 0, scaled to 255 and
// truncated, the alpha/skip byte copied, black where it is 0. The lanes round exactly as
// the scalar operations do, so a function doing the pixel function's operations in the
// same order gives its bytes.
struct ColourLanes {
  __m128 r, g, b;
};

namespace colourlanes {

// Pixel n of the four starts step bytes after pixel n - 1.
[[gnu::always_inline]] inline __m128i loadWords(const uint8_t* source, size_t step) {
  if (step == 4) return _mm_loadu_si128(reinterpret_cast<const __m128i*>(source));
  uint32_t w[4];
  for (int i = 0; i < 4; ++i)
    std::memcpy(&w[i], source + size_t(i) * step, 4);
  return _mm_set_epi32(int(w[3]), int(w[2]), int(w[1]), int(w[0]));
}

[[gnu::always_inline]] inline void storeWords(uint8_t* target, size_t step, __m128i words) {
  if (step == 4) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(target), words);
    return;
  }
  alignas(16) uint32_t w[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(w), words);
  for (int i = 0; i < 4; ++i)
    std::memcpy(target + size_t(i) * step, &w[i], 4);
}

// Byte `shift / 8` of each word as sourcePixel scales it.
[[gnu::always_inline]] inline __m128 channelOf(__m128i words, int shift) {
  const __m128i bytes =
      _mm_and_si128(_mm_srl_epi32(words, _mm_cvtsi32_si128(shift)), _mm_set1_epi32(0xff));
  return _mm_mul_ps(_mm_cvtepi32_ps(bytes), _mm_set1_ps(1.0f / 255.0f));
}

[[gnu::always_inline]] inline ColourLanes coloursOf(__m128i words) {
  return {channelOf(words, 8), channelOf(words, 16), channelOf(words, 24)};
}

// channelByte in four lanes: max answers 0 for NaN, min then cannot meet one.
[[gnu::always_inline]] inline __m128i channelBytes(__m128 v) {
  const __m128 clamped = _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(1.0f));
  return _mm_cvttps_epi32(_mm_mul_ps(clamped, _mm_set1_ps(255.0f)));
}

// The result words: the source's alpha/skip byte and the colour, or 0 where that byte is 0.
[[gnu::always_inline]] inline __m128i resultWords(__m128i source, const ColourLanes& colour) {
  const __m128i alpha = _mm_and_si128(source, _mm_set1_epi32(0xff));
  const __m128i rgb = _mm_or_si128(_mm_or_si128(_mm_slli_epi32(channelBytes(colour.r), 8),
                                                _mm_slli_epi32(channelBytes(colour.g), 16)),
                                   _mm_slli_epi32(channelBytes(colour.b), 24));
  const __m128i transparent = _mm_cmpeq_epi32(alpha, _mm_setzero_si128());
  return _mm_andnot_si128(transparent, _mm_or_si128(alpha, rgb));
}

} // namespace colourlanes

template <class ColourOf>
inline void renderColourLanesRow(const GridRow& row, ColourOf&& colourOf) {
  using namespace colourlanes;
  const size_t sourceStep = row.sourceStep, targetStep = row.targetStep;
  const int32_t count = row.count();
  int32_t n = 0;
  for (; n + 4 <= count; n += 4) {
    const __m128i words = loadWords(row.source + size_t(n) * sourceStep, sourceStep);
    storeWords(row.target + size_t(n) * targetStep, targetStep,
               resultWords(words, colourOf(coloursOf(words), n)));
  }
  if (n == count) return;
  // The last one to three pixels through a padded copy; the padding is transparent.
  const int32_t rest = count - n;
  uint8_t in[16] = {}, out[16];
  for (int32_t i = 0; i < rest; ++i)
    std::memcpy(in + 4 * i, row.source + size_t(n + i) * sourceStep, 4);
  const __m128i words = loadWords(in, 4);
  storeWords(out, 4, resultWords(words, colourOf(coloursOf(words), n)));
  for (int32_t i = 0; i < rest; ++i)
    std::memcpy(row.target + size_t(n + i) * targetStep, out + 4 * i, 4);
}

// The working-image columns x of the four lanes: (index + i) × step.
inline __m128i laneColumns(int32_t index, int32_t step) {
  return _mm_add_epi32(_mm_set1_epi32(index * step), _mm_set_epi32(3 * step, 2 * step, step, 0));
}

// float(op(double(v))) in four lanes, op taking and answering two doubles.
template <class Op> [[gnu::always_inline]] inline __m128 throughDouble(__m128 v, Op&& op) {
  const __m128d low = op(_mm_cvtps_pd(v));
  const __m128d high = op(_mm_cvtps_pd(_mm_movehl_ps(v, v)));
  return _mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high));
}

// float(double(v) × factor) in four lanes.
[[gnu::always_inline]] inline __m128 timesInDouble(__m128 v, double factor) {
  const __m128d k = _mm_set1_pd(factor);
  return throughDouble(v, [k](__m128d d) { return _mm_mul_pd(d, k); });
}

// float((wr r + wg g) + wb b), the sum taken in double.
[[gnu::always_inline]] inline __m128 weightedSum4(const ColourLanes& p, double wr, double wg,
                                                  double wb) {
  auto half = [=](__m128d r, __m128d g, __m128d b) {
    return _mm_add_pd(_mm_add_pd(_mm_mul_pd(_mm_set1_pd(wr), r), _mm_mul_pd(_mm_set1_pd(wg), g)),
                      _mm_mul_pd(_mm_set1_pd(wb), b));
  };
  auto high = [](__m128 v) { return _mm_cvtps_pd(_mm_movehl_ps(v, v)); };
  const __m128d low = half(_mm_cvtps_pd(p.r), _mm_cvtps_pd(p.g), _mm_cvtps_pd(p.b));
  const __m128d top = half(high(p.r), high(p.g), high(p.b));
  return _mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(top));
}

[[gnu::always_inline]] inline __m128 selected4(__m128 mask, __m128 whereSet, __m128 otherwise) {
  return _mm_or_ps(_mm_and_ps(mask, whereSet), _mm_andnot_ps(mask, otherwise));
}

// do_saturation (kernels/Neighbourhood.h) in four lanes.
[[gnu::always_inline]] inline ColourLanes saturated4(const ColourLanes& c, float s) {
  const __m128 grey = weightedSum4(c, 0.33, 0.59, 0.11);
  const __m128 k = _mm_set1_ps(s);
  auto channel = [&](__m128 v) { return _mm_add_ps(_mm_mul_ps(_mm_sub_ps(v, grey), k), grey); };
  return {channel(c.r), channel(c.g), channel(c.b)};
}

// contrastAroundMidGrey (effects/ToneMath.h) in four lanes.
[[gnu::always_inline]] inline __m128 contrastAroundMidGrey4(__m128 v, __m128 k) {
  const __m128 half = _mm_set1_ps(0.5f);
  return _mm_add_ps(_mm_mul_ps(_mm_sub_ps(v, half), k), half);
}

[[gnu::always_inline]] inline ColourLanes contrastAroundMidGrey4(const ColourLanes& c, float k) {
  const __m128 lanes = _mm_set1_ps(k);
  return {contrastAroundMidGrey4(c.r, lanes), contrastAroundMidGrey4(c.g, lanes),
          contrastAroundMidGrey4(c.b, lanes)};
}

// tritoneMap (effects/ToneMath.h) in four lanes, from the three colours as (r, g, b).
[[gnu::always_inline]] inline ColourLanes tritoneMap4(const ColourLanes& t,
                                                      const float (&shadow)[3],
                                                      const float (&mid)[3],
                                                      const float (&highlight)[3]) {
  const __m128 L = _mm_div_ps(_mm_add_ps(_mm_add_ps(t.r, t.g), t.b), _mm_set1_ps(3.0f));
  const __m128 dark = _mm_cmple_ps(L, _mm_set1_ps(0.5f));
  const __m128 light = throughDouble(
      L, [](__m128d d) { return _mm_mul_pd(_mm_set1_pd(2.0), _mm_sub_pd(d, _mm_set1_pd(0.5))); });
  const __m128 f = selected4(dark, _mm_add_ps(L, L), light);
  auto channel = [&](int c) {
    const __m128 from = selected4(dark, _mm_set1_ps(shadow[c]), _mm_set1_ps(mid[c]));
    const __m128 to = selected4(dark, _mm_set1_ps(mid[c]), _mm_set1_ps(highlight[c]));
    return _mm_add_ps(from, _mm_mul_ps(_mm_sub_ps(to, from), f));
  };
  return {channel(0), channel(1), channel(2)};
}

// The tritone looks' row: contrast around mid-grey, then the tritone map.
inline void renderTritoneRow(const GridRow& row, float contrast, pixel_t shadow, pixel_t mid,
                             pixel_t highlight) {
  const float shadowLanes[3] = {shadow.r, shadow.g, shadow.b};
  const float midLanes[3] = {mid.r, mid.g, mid.b};
  const float highlightLanes[3] = {highlight.r, highlight.g, highlight.b};
  renderColourLanesRow(row, [&](const ColourLanes& p, int32_t) {
    return tritoneMap4(contrastAroundMidGrey4(p, contrast), shadowLanes, midLanes, highlightLanes);
  });
}

#endif
