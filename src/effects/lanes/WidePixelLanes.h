#pragma once

// Eight pixels at a time: the pixel_lanes forms (PixelLanes.h) of do_saturation, the
// hard and linear light blends, the alpha mix, storePixel and the overlay grid's samples,
// with the float work in 256-bit lanes and the double work in 512-bit ones. Each lane
// takes the very IEEE operations, in the same order and precision, that the four-lane
// form takes, so it gives the same bytes. Compiled for AVX-512 and inlined only into
// functions within WIDE_DRAW_LANES_BEGIN .. WIDE_DRAW_LANES_END; callers check
// wide_draw_lanes::available() first.

#include "effects/lanes/PixelLanes.h"
#include "effects/lanes/WideDrawLanes.h"

#if PIXEL_LANES
WIDE_DRAW_LANES_BEGIN

namespace wide_pixel_lanes {

constexpr int kLanes = 8;

struct Colours {
  __m256 r, g, b;
};

[[gnu::always_inline]] inline __m512d wide(__m256 v) {
  return _mm512_cvtps_pd(v);
}

[[gnu::always_inline]] inline __m256 narrow(__m512d v) {
  return _mm512_cvtpd_ps(v);
}

[[gnu::always_inline]] inline __m256i words(const uint8_t* pixels) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels));
}

// do_saturation: the luminance in double, the mix in float.
[[gnu::always_inline]] inline Colours saturated(const Colours& c, float s) {
  const __m512d weighted =
      _mm512_add_pd(_mm512_add_pd(_mm512_mul_pd(_mm512_set1_pd(0.33), wide(c.r)),
                                  _mm512_mul_pd(_mm512_set1_pd(0.59), wide(c.g))),
                    _mm512_mul_pd(_mm512_set1_pd(0.11), wide(c.b)));
  const __m256 L = narrow(weighted);
  const __m256 k = _mm256_set1_ps(s);
  auto mix = [&](__m256 v) { return _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(v, L), k), L); };
  return {mix(c.r), mix(c.g), mix(c.b)};
}

// The instructions answer their second operand for NaN, as the library forms answer the
// constant.
[[gnu::always_inline]] inline __m512d minOne(__m512d v) {
  return _mm512_min_pd(v, _mm512_set1_pd(1.0));
}
[[gnu::always_inline]] inline __m512d maxZero(__m512d v) {
  return _mm512_max_pd(v, _mm512_setzero_pd());
}

[[gnu::always_inline]] inline __mmask8 below(__m512d v, double limit) {
  return _mm512_cmp_pd_mask(v, _mm512_set1_pd(limit), _CMP_LT_OQ);
}

[[gnu::always_inline]] inline __m512d hardLight(__m512d a, __m512d b) {
  const __m512d one = _mm512_set1_pd(1.0), two = _mm512_set1_pd(2.0);
  const __m512d twoA = _mm512_mul_pd(two, a);
  const __m512d dark = _mm512_add_pd(_mm512_mul_pd(_mm512_mul_pd(_mm512_sub_pd(one, twoA), b), b),
                                     _mm512_mul_pd(twoA, b));
  const __mmask8 darkLanes = below(a, 0.5);
  // The square roots are slow: skipped where no lane takes them.
  if (darkLanes == 0xff) return dark;
  const __m512d light = _mm512_add_pd(_mm512_mul_pd(_mm512_mul_pd(two, b), _mm512_sub_pd(one, a)),
                                      _mm512_mul_pd(_mm512_sub_pd(twoA, one), _mm512_sqrt_pd(b)));
  return _mm512_mask_blend_pd(darkLanes, light, dark);
}

[[gnu::always_inline]] inline __m512d linearLight(__m512d a, __m512d b) {
  const __m512d two = _mm512_set1_pd(2.0);
  const __m512d dark =
      maxZero(_mm512_sub_pd(_mm512_add_pd(a, _mm512_mul_pd(two, b)), _mm512_set1_pd(1.0)));
  const __m512d light =
      minOne(_mm512_add_pd(a, _mm512_mul_pd(two, _mm512_sub_pd(b, _mm512_set1_pd(0.5)))));
  return _mm512_mask_blend_pd(below(b, 0.5), light, dark);
}

[[gnu::always_inline]] inline __m512d alphaMix(__m512d a, __m512d b, double k) {
  return _mm512_add_pd(_mm512_mul_pd(a, _mm512_set1_pd(k)),
                       _mm512_mul_pd(b, _mm512_set1_pd(1.0 - k)));
}

// channelByte in lanes: NaN and ≤ 0 give 0, above 1 gives 255, else v × 255 truncated.
[[gnu::always_inline]] inline __m256i channelBytes(__m256 v) {
  const __m256 clamped = _mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), _mm256_set1_ps(1.0f));
  return _mm256_cvttps_epi32(_mm256_mul_ps(clamped, _mm256_set1_ps(255.0f)));
}

template <int Index> [[gnu::always_inline]] inline __m256 byteOf(__m256i words) {
  return _mm256_cvtepi32_ps(
      _mm256_and_si256(_mm256_srli_epi32(words, 8 * Index), _mm256_set1_epi32(255)));
}

// storePixel for eight whole pixels at `target`, from their source words and colour.
[[gnu::always_inline]] inline void storeColours(uint8_t* target, __m256i source, const Colours& c) {
  const __m256i alpha = _mm256_and_si256(source, _mm256_set1_epi32(255));
  const __m256i pixel =
      _mm256_or_si256(_mm256_or_si256(alpha, _mm256_slli_epi32(channelBytes(c.r), 8)),
                      _mm256_or_si256(_mm256_slli_epi32(channelBytes(c.g), 16),
                                      _mm256_slli_epi32(channelBytes(c.b), 24)));
  _mm256_storeu_si256(
      reinterpret_cast<__m256i*>(target),
      _mm256_andnot_si256(_mm256_cmpeq_epi32(alpha, _mm256_setzero_si256()), pixel));
}

// What the samples of one overlay grid row need, read once for the row.
struct OverlayRow {
  const uint8_t* start;
  uint64_t rowBytes;
  const int64_t* columnOffsets;
  const float* columnWeights;
  float rowWeight;
  bool transposed;
  bool empty;
};

inline OverlayRow overlayRowOf(const OverlayGridSampler& grid, int y) {
  if (grid.empty()) return {nullptr, 0, nullptr, nullptr, 0.0f, false, true};
  return {grid.rowStart(y),
          grid.rowBytes(),
          grid.columnOffsets(),
          grid.columnWeights(),
          grid.rowWeight(y),
          grid.transposed(),
          false};
}

// OverlayGridSampler::at for pixels x .. x + 7 of the row, all within it.
[[gnu::always_inline]] inline Colours overlayRun(const OverlayRow& grid, int x) {
  if (grid.empty) return {_mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps()};
  const __m512i offsets = _mm512_loadu_si512(grid.columnOffsets + x);
  // Each sample's left and right pixels side by side in one 64-bit gather.
  const __m512i top = _mm512_i64gather_epi64(offsets, grid.start, 1);
  const __m512i bottom = _mm512_i64gather_epi64(offsets, grid.start + grid.rowBytes, 1);
  const __m256i p00 = _mm512_cvtepi64_epi32(top),
                p10 = _mm512_cvtepi64_epi32(_mm512_srli_epi64(top, 32)),
                p01 = _mm512_cvtepi64_epi32(bottom),
                p11 = _mm512_cvtepi64_epi32(_mm512_srli_epi64(bottom, 32));
  const __m256 along = _mm256_loadu_ps(grid.columnWeights + x);
  const __m256 rowWeight = _mm256_set1_ps(grid.rowWeight);
  const __m256 tx = grid.transposed ? rowWeight : along;
  const __m256 ty = grid.transposed ? along : rowWeight;
  const __m256 one = _mm256_set1_ps(1.0f);
  const __m256 restX = _mm256_sub_ps(one, tx), restY = _mm256_sub_ps(one, ty);
  auto lerp = [&](__m256 c00, __m256 c10, __m256 c01, __m256 c11) {
    const __m256 top = _mm256_add_ps(_mm256_mul_ps(c10, tx), _mm256_mul_ps(c00, restX));
    const __m256 bottom = _mm256_add_ps(_mm256_mul_ps(c11, tx), _mm256_mul_ps(c01, restX));
    return _mm256_div_ps(_mm256_add_ps(_mm256_mul_ps(bottom, ty), _mm256_mul_ps(top, restY)),
                         _mm256_set1_ps(255.0f));
  };
  return {lerp(byteOf<0>(p00), byteOf<0>(p10), byteOf<0>(p01), byteOf<0>(p11)),
          lerp(byteOf<1>(p00), byteOf<1>(p10), byteOf<1>(p01), byteOf<1>(p11)),
          lerp(byteOf<2>(p00), byteOf<2>(p10), byteOf<2>(p01), byteOf<2>(p11))};
}

} // namespace wide_pixel_lanes

WIDE_DRAW_LANES_END
#endif
