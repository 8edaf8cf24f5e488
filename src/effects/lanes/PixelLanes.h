#pragma once

// Four pixels at a time for the row paths of the looks: reading and storing a span of grid
// pixels, and the channel formulas of the pixel forms (ColorBlend.h, do_saturation,
// storePixel, the overlay grid's samples) in AVX2 lanes, each lane taking exactly the IEEE
// operations, in the same order and precision, that the pixel form takes, each branch taken
// by a lane mask. Everything here is compiled
// for AVX2 and inlines only into functions compiled for it (within PIXEL_LANES_BEGIN ..
// PIXEL_LANES_END); callers check pixel_lanes::available() first.

#include "effects/OverlayGridSampler.h"
#include "engine/GridRow.h"
#include "kernels/ProcessorFeatures.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#define PIXEL_LANES 1
#define PIXEL_LANES_BEGIN _Pragma("GCC push_options") _Pragma("GCC target(\"avx2\")")
#define PIXEL_LANES_END _Pragma("GCC pop_options")
#else
#define PIXEL_LANES 0
#define PIXEL_LANES_BEGIN
#define PIXEL_LANES_END
#endif

namespace pixel_lanes {

inline bool available() {
#if PIXEL_LANES
  return processor_features::has(processor_features::Feature::avx2);
#else
  return false;
#endif
}

} // namespace pixel_lanes

#if PIXEL_LANES
PIXEL_LANES_BEGIN

namespace pixel_lanes {

constexpr int kLanes = 4;

struct Colours {
  __m128 r, g, b;
};

[[gnu::always_inline]] inline __m256d wide(__m128 v) {
  return _mm256_cvtps_pd(v);
}

[[gnu::always_inline]] inline __m128 narrow(__m256d v) {
  return _mm256_cvtpd_ps(v);
}

// do_saturation: the luminance in double, the mix in float.
[[gnu::always_inline]] inline Colours saturated(const Colours& c, float s) {
  const __m256d weighted =
      _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(0.33), wide(c.r)),
                                  _mm256_mul_pd(_mm256_set1_pd(0.59), wide(c.g))),
                    _mm256_mul_pd(_mm256_set1_pd(0.11), wide(c.b)));
  const __m128 L = narrow(weighted);
  const __m128 k = _mm_set1_ps(s);
  auto mix = [&](__m128 v) { return _mm_add_ps(_mm_mul_ps(_mm_sub_ps(v, L), k), L); };
  return {mix(c.r), mix(c.g), mix(c.b)};
}

// std::min(1.0, v) and std::max(0.0, v): the instructions answer their second operand for
// NaN, as the library forms answer the constant.
[[gnu::always_inline]] inline __m256d minOne(__m256d v) {
  return _mm256_min_pd(v, _mm256_set1_pd(1.0));
}
[[gnu::always_inline]] inline __m256d maxZero(__m256d v) {
  return _mm256_max_pd(v, _mm256_setzero_pd());
}

[[gnu::always_inline]] inline __m256d below(__m256d v, double limit) {
  return _mm256_cmp_pd(v, _mm256_set1_pd(limit), _CMP_LT_OQ);
}

// hardLightChannel, linearLightChannel, colorDodgeChannel and alphaChannel in lanes.
[[gnu::always_inline]] inline __m256d hardLight(__m256d a, __m256d b) {
  const __m256d one = _mm256_set1_pd(1.0), two = _mm256_set1_pd(2.0);
  const __m256d twoA = _mm256_mul_pd(two, a);
  const __m256d dark = _mm256_add_pd(_mm256_mul_pd(_mm256_mul_pd(_mm256_sub_pd(one, twoA), b), b),
                                     _mm256_mul_pd(twoA, b));
  const __m256d light = _mm256_add_pd(_mm256_mul_pd(_mm256_mul_pd(two, b), _mm256_sub_pd(one, a)),
                                      _mm256_mul_pd(_mm256_sub_pd(twoA, one), _mm256_sqrt_pd(b)));
  return _mm256_blendv_pd(light, dark, below(a, 0.5));
}
[[gnu::always_inline]] inline __m256d linearLight(__m256d a, __m256d b) {
  const __m256d two = _mm256_set1_pd(2.0);
  const __m256d dark =
      maxZero(_mm256_sub_pd(_mm256_add_pd(a, _mm256_mul_pd(two, b)), _mm256_set1_pd(1.0)));
  const __m256d light =
      minOne(_mm256_add_pd(a, _mm256_mul_pd(two, _mm256_sub_pd(b, _mm256_set1_pd(0.5)))));
  return _mm256_blendv_pd(light, dark, below(b, 0.5));
}
[[gnu::always_inline]] inline __m256d colorDodge(__m256d a, __m256d b) {
  const __m256d one = _mm256_set1_pd(1.0);
  const __m256d dodged = minOne(_mm256_div_pd(a, _mm256_sub_pd(one, b)));
  return _mm256_blendv_pd(dodged, one, _mm256_cmp_pd(b, one, _CMP_EQ_OQ));
}
[[gnu::always_inline]] inline __m256d alphaMix(__m256d a, __m256d b, double k) {
  return _mm256_add_pd(_mm256_mul_pd(a, _mm256_set1_pd(k)),
                       _mm256_mul_pd(b, _mm256_set1_pd(1.0 - k)));
}

// channelByte in lanes: NaN and ≤ 0 give 0, above 1 gives 255, else v × 255 truncated.
[[gnu::always_inline]] inline __m128i channelBytes(__m128 v) {
  const __m128 clamped = _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(1.0f));
  return _mm_cvttps_epi32(_mm_mul_ps(clamped, _mm_set1_ps(255.0f)));
}

// Byte `Index` (0 lowest) of each word, as float.
template <int Index> [[gnu::always_inline]] inline __m128 byteOf(__m128i words) {
  return _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(words, 8 * Index), _mm_set1_epi32(255)));
}

// The first `count` pixels along a grid row: source pixel i at source + i × sourceStep,
// its result at target + i × targetStep.
struct RowSpan {
  const uint8_t* source;
  size_t sourceStep;
  uint8_t* target;
  size_t targetStep;
  int count;
};

// The up to kLanes pixels of `row` from column `first`.
inline RowSpan spanAt(const GridRow& row, int32_t first) {
  return {row.source + size_t(first) * row.sourceStep, row.sourceStep,
          row.target + size_t(first) * row.targetStep, row.targetStep,
          std::min<int32_t>(kLanes, row.count() - first)};
}

// The span's source pixels as little-endian words: byte 0 the alpha, 1..3 the colour.
[[gnu::always_inline]] inline __m128i sourceWords(const RowSpan& span) {
  if (span.count == kLanes && span.sourceStep == 4)
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(span.source));
  uint32_t words[kLanes] = {};
  for (int i = 0; i < span.count; ++i)
    std::memcpy(&words[i], span.source + size_t(i) * span.sourceStep, 4);
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(words));
}

// Writes the span's result pixels, given as little-endian words.
[[gnu::always_inline]] inline void storeWords(const RowSpan& span, __m128i stored) {
  if (span.count == kLanes && span.targetStep == 4) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(span.target), stored);
    return;
  }
  uint32_t words[kLanes];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(words), stored);
  for (int i = 0; i < span.count; ++i)
    std::memcpy(span.target + size_t(i) * span.targetStep, &words[i], 4);
}

// The first `count` (at most four) doubles from `values`, 0 after them.
[[gnu::always_inline]] inline __m256d firstDoubles(const double* values, int count) {
  if (count == kLanes) return _mm256_loadu_pd(values);
  auto at = [&](int i) { return i < count ? values[i] : 0.0; };
  return _mm256_setr_pd(at(0), at(1), at(2), at(3));
}

// storePixel for each pixel of the span, from its source words and the colour bytes
// (0 .. 255 in each lane) that channelByte makes of its colour.
[[gnu::always_inline]] inline void storeChannelBytes(const RowSpan& span, __m128i source, __m128i r,
                                                     __m128i g, __m128i b) {
  const __m128i alpha = _mm_and_si128(source, _mm_set1_epi32(255));
  const __m128i pixel = _mm_or_si128(_mm_or_si128(alpha, _mm_slli_epi32(r, 8)),
                                     _mm_or_si128(_mm_slli_epi32(g, 16), _mm_slli_epi32(b, 24)));
  storeWords(span, _mm_andnot_si128(_mm_cmpeq_epi32(alpha, _mm_setzero_si128()), pixel));
}

// storePixel for each pixel of the span, from its source words and colour.
[[gnu::always_inline]] inline void storeColours(const RowSpan& span, __m128i source,
                                                const Colours& c) {
  storeChannelBytes(span, source, channelBytes(c.r), channelBytes(c.g), channelBytes(c.b));
}

// The four overlay pixels of each of four whole-row samples x .. x + 3 of row y, gathered from
// the grid's column offsets, with their weights.
[[gnu::always_inline]] inline void overlayRunCorners(const OverlayGridSampler& grid, int x, int y,
                                                     __m128i (&words)[4], __m128& tx, __m128& ty) {
  const uint8_t* start = grid.rowStart(y);
  const uint64_t rowBytes = grid.rowBytes();
  const __m256i offsets =
      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(grid.columnOffsets() + x));
  auto gathered = [&](uint64_t shift) {
    return _mm256_i64gather_epi32(reinterpret_cast<const int*>(start + shift), offsets, 1);
  };
  words[0] = gathered(0);
  words[1] = gathered(4);
  words[2] = gathered(rowBytes);
  words[3] = gathered(rowBytes + 4);
  const __m128 along = _mm_loadu_ps(grid.columnWeights() + x);
  const __m128 rowWeight = _mm_set1_ps(grid.rowWeight(y));
  tx = grid.transposed() ? rowWeight : along;
  ty = grid.transposed() ? along : rowWeight;
}

// The four overlay pixels of samples x, x + step, ... (count of them) of row y, one by one.
[[gnu::always_inline]] inline void overlaySpreadCorners(const OverlayGridSampler& grid, int x,
                                                        int step, int y, int count,
                                                        __m128i (&words)[4], __m128& tx,
                                                        __m128& ty) {
  // Built in registers: stores read back as one would stall the loads.
  const uint64_t rowBytes = grid.rowBytes();
  int32_t corner[4][kLanes] = {};
  float across[kLanes] = {}, down[kLanes] = {};
  for (int i = 0; i < kLanes; ++i) {
    if (i >= count) break;
    const OverlayGridSampler::Cell cell = grid.cellAt(x + i * step, y);
    std::memcpy(&corner[0][i], cell.topLeft, 4);
    std::memcpy(&corner[1][i], cell.topLeft + 4, 4);
    std::memcpy(&corner[2][i], cell.topLeft + rowBytes, 4);
    std::memcpy(&corner[3][i], cell.topLeft + rowBytes + 4, 4);
    across[i] = cell.tx;
    down[i] = cell.ty;
  }
  for (int k = 0; k < 4; ++k)
    words[k] = _mm_setr_epi32(corner[k][0], corner[k][1], corner[k][2], corner[k][3]);
  tx = _mm_setr_ps(across[0], across[1], across[2], across[3]);
  ty = _mm_setr_ps(down[0], down[1], down[2], down[3]);
}

// OverlayGridSampler::at for pixels x, x + step, ... (count of them) of row y.
[[gnu::always_inline]] inline Colours overlaySamples(const OverlayGridSampler& grid, int x,
                                                     int step, int y, int count) {
  if (grid.empty()) return {_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps()};
  // The four overlay pixels of each sample (top left, top right, bottom left, bottom right)
  // and its weights.
  __m128i words[4];
  __m128 tx, ty;
  if (step == 1 && count == kLanes)
    overlayRunCorners(grid, x, y, words, tx, ty);
  else
    overlaySpreadCorners(grid, x, step, y, count, words, tx, ty);
  const __m128 one = _mm_set1_ps(1.0f);
  const __m128 restX = _mm_sub_ps(one, tx), restY = _mm_sub_ps(one, ty);
  auto lerp = [&](__m128 p00, __m128 p10, __m128 p01, __m128 p11) {
    const __m128 top = _mm_add_ps(_mm_mul_ps(p10, tx), _mm_mul_ps(p00, restX));
    const __m128 bottom = _mm_add_ps(_mm_mul_ps(p11, tx), _mm_mul_ps(p01, restX));
    return _mm_div_ps(_mm_add_ps(_mm_mul_ps(bottom, ty), _mm_mul_ps(top, restY)),
                      _mm_set1_ps(255.0f));
  };
  return {lerp(byteOf<0>(words[0]), byteOf<0>(words[1]), byteOf<0>(words[2]), byteOf<0>(words[3])),
          lerp(byteOf<1>(words[0]), byteOf<1>(words[1]), byteOf<1>(words[2]), byteOf<1>(words[3])),
          lerp(byteOf<2>(words[0]), byteOf<2>(words[1]), byteOf<2>(words[2]), byteOf<2>(words[3]))};
}

} // namespace pixel_lanes

PIXEL_LANES_END
#endif
