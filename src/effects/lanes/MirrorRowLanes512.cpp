#include "effects/lanes/MirrorRowLanes512.h"

#include "effects/lanes/WideDrawLanes.h"

#include <algorithm>
#include <cstring>

namespace mirror_row_lanes512 {

bool available() {
#if PIXEL_LANES
  return wide_draw_lanes::available();
#else
  return false;
#endif
}

} // namespace mirror_row_lanes512

#if PIXEL_LANES
WIDE_DRAW_LANES_BEGIN

namespace mirror_row_lanes512 {

namespace {

constexpr int kLanes = 16;

[[gnu::always_inline]] inline __m256i lowHalf(__m512i v) {
  return _mm512_castsi512_si256(v);
}

[[gnu::always_inline]] inline __m256i highHalf(__m512i v) {
  return _mm512_extracti64x4_epi64(v, 1);
}

[[gnu::always_inline]] inline __m512 narrow(__m512d low, __m512d high) {
  return _mm512_insertf32x8(_mm512_castps256_ps512(_mm512_cvtpd_ps(low)), _mm512_cvtpd_ps(high), 1);
}

// The sixteen columns' terms of one table: one load each half where they are side by side.
struct ColumnTerms {
  __m512d low, high;
};

[[gnu::always_inline]] inline ColumnTerms termsOf(const double* column, __m512i xs, int firstColumn,
                                                  bool adjacent) {
  if (adjacent)
    return {_mm512_loadu_pd(column + firstColumn), _mm512_loadu_pd(column + firstColumn + 8)};
  return {_mm512_i32gather_pd(lowHalf(xs), column, 8),
          _mm512_i32gather_pd(highHalf(xs), column, 8)};
}

// fold(): mirrored once at the nearer edge.
[[gnu::always_inline]] inline __m512 foldLanes(__m512 s, int size) {
  s = _mm512_abs_ps(s);
  const __m512 folded =
      _mm512_sub_ps(_mm512_sub_ps(_mm512_set1_ps(float(2 * size)), s), _mm512_set1_ps(1.0f));
  return _mm512_mask_blend_ps(_mm512_cmp_ps_mask(s, _mm512_set1_ps(float(size)), _CMP_GE_OQ), s,
                              folded);
}

// clampInto(): NaN and negatives to 0, then min answers its first operand only where it is
// the smaller, as std::min(s, size - 1) does.
[[gnu::always_inline]] inline __m512 clampIntoLanes(__m512 s, int size) {
  s = _mm512_maskz_mov_ps(_mm512_cmp_ps_mask(s, _mm512_setzero_ps(), _CMP_GE_OQ), s);
  return _mm512_min_ps(_mm512_set1_ps(float(size - 1)), s);
}

// The dotted ripple: sx = x + 2A × (row cos × column cos), kept only inside the look.
[[gnu::always_inline]] inline void dottedPositions(const MirrorRow& in, __m512i xs, int firstColumn,
                                                   bool adjacent, __m512& sx, __m512& sy) {
  const __m512 cosines = adjacent ? _mm512_loadu_ps(in.columnCos + firstColumn)
                                  : _mm512_i32gather_ps(xs, in.columnCos, 4);
  const __m512 c = _mm512_mul_ps(_mm512_set1_ps(in.rowCos), cosines);
  const __m512d twiceA = _mm512_set1_pd(in.twiceA);
  auto moved = [&](__m256i x, __m256 product) {
    return _mm512_add_pd(_mm512_cvtepi32_pd(x), _mm512_mul_pd(twiceA, _mm512_cvtps_pd(product)));
  };
  sx = narrow(moved(lowHalf(xs), _mm512_castps512_ps256(c)),
              moved(highHalf(xs), _mm512_extractf32x8_ps(c, 1)));
  const __mmask16 inside = _mm512_cmp_ps_mask(sx, _mm512_setzero_ps(), _CMP_GE_OQ) &
                           _mm512_cmp_ps_mask(sx, _mm512_set1_ps(float(in.foldWidth)), _CMP_LT_OQ);
  sx = _mm512_mask_blend_ps(inside, _mm512_cvtepi32_ps(xs), sx);
  sy = _mm512_set1_ps(float(in.y));
}

// The other types: x + (column term + row term) and y - (column term + row term) in
// double, then folded.
[[gnu::always_inline]] inline void summedPositions(const MirrorRow& in, __m512i xs, int firstColumn,
                                                   bool adjacent, __m512& sx, __m512& sy) {
  const ColumnTerms tx = termsOf(in.columnX, xs, firstColumn, adjacent);
  const ColumnTerms ty = termsOf(in.columnY, xs, firstColumn, adjacent);
  const __m512d rowX = _mm512_set1_pd(in.rowX), rowY = _mm512_set1_pd(in.rowY);
  const __m512d y = _mm512_set1_pd(double(in.y));
  sx = narrow(_mm512_add_pd(_mm512_cvtepi32_pd(lowHalf(xs)), _mm512_add_pd(tx.low, rowX)),
              _mm512_add_pd(_mm512_cvtepi32_pd(highHalf(xs)), _mm512_add_pd(tx.high, rowX)));
  sy = narrow(_mm512_sub_pd(y, _mm512_add_pd(ty.low, rowY)),
              _mm512_sub_pd(y, _mm512_add_pd(ty.high, rowY)));
  if (in.foldY) sy = foldLanes(sy, in.foldHeight);
  if (in.foldX) sx = foldLanes(sx, in.foldWidth);
}

// Where the bilinear sample reads sixteen positions: the byte offsets of their top left and
// bottom left corners, and their weights. On a picture at least two pixels wide and high the
// lowered indices keep both corners of each pair inside it, the right ones just after the
// left.
struct LanePoints {
  __m512i top, bottom;
  __m512 wx, wy;
};

[[gnu::always_inline]] inline LanePoints locateLanes(const MirrorRow& in, __m512 sx, __m512 sy) {
  sx = clampIntoLanes(sx, in.width);
  sy = clampIntoLanes(sy, in.height);
  const __m512i one = _mm512_set1_epi32(1);
  __m512i ix = _mm512_cvttps_epi32(sx);
  __m512i iy = _mm512_cvttps_epi32(sy);
  iy = _mm512_mask_sub_epi32(
      iy, _mm512_cmpgt_epi32_mask(_mm512_add_epi32(iy, one), _mm512_set1_epi32(in.height - 1)), iy,
      one);
  ix = _mm512_mask_sub_epi32(
      ix, _mm512_cmpgt_epi32_mask(_mm512_add_epi32(ix, one), _mm512_set1_epi32(in.width - 1)), ix,
      one);
  const __m512i top = _mm512_slli_epi32(
      _mm512_add_epi32(_mm512_mullo_epi32(iy, _mm512_set1_epi32(in.width)), ix), 2);
  return {top, _mm512_add_epi32(top, _mm512_set1_epi32(in.width * 4)),
          _mm512_sub_ps(sx, _mm512_cvtepi32_ps(ix)), _mm512_sub_ps(sy, _mm512_cvtepi32_ps(iy))};
}

// The left and right pixels of sixteen side-by-side pairs, each pair one eight-byte read.
[[gnu::always_inline]] inline void gatherPairs(const uint8_t* data, __m512i offsets, __m512i& left,
                                               __m512i& right) {
  const __m512i low = _mm512_i32gather_epi64(lowHalf(offsets), data, 1);
  const __m512i high = _mm512_i32gather_epi64(highHalf(offsets), data, 1);
  const __m512i even = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
  left = _mm512_permutex2var_epi32(low, even, high);
  right = _mm512_permutex2var_epi32(low, _mm512_add_epi32(even, _mm512_set1_epi32(1)), high);
}

// Byte `Index` (1 .. 3) of each word, as float.
template <int Index> [[gnu::always_inline]] inline __m512 byteOf(__m512i words) {
  if constexpr (Index == 3) {
    return _mm512_cvtepi32_ps(_mm512_srli_epi32(words, 24));
  } else {
    // Per word: its byte Index, then three zero bytes (a set top bit picks zero).
    const __m512i pick =
        _mm512_add_epi32(_mm512_set1_epi32(int32_t(0x80808000u | Index)),
                         _mm512_setr_epi32(0, 4, 8, 12, 0, 4, 8, 12, 0, 4, 8, 12, 0, 4, 8, 12));
    return _mm512_cvtepi32_ps(_mm512_shuffle_epi8(words, pick));
  }
}

// The stored byte of one channel of the bilinear blend: the blend lies in 0 .. 255 and its
// truncation is the byte the scaled colour stores.
template <int Index>
[[gnu::always_inline]] inline __m512i blendByte(const __m512i (&corner)[4], __m512 wx, __m512 wy) {
  const __m512 one = _mm512_set1_ps(1.0f);
  const __m512 restX = _mm512_sub_ps(one, wx), restY = _mm512_sub_ps(one, wy);
  const __m512 top = _mm512_add_ps(_mm512_mul_ps(byteOf<Index>(corner[0]), restX),
                                   _mm512_mul_ps(byteOf<Index>(corner[1]), wx));
  const __m512 bottom = _mm512_add_ps(_mm512_mul_ps(byteOf<Index>(corner[2]), restX),
                                      _mm512_mul_ps(byteOf<Index>(corner[3]), wx));
  const __m512 v = _mm512_add_ps(_mm512_mul_ps(top, restY), _mm512_mul_ps(bottom, wy));
  return _mm512_min_epi32(_mm512_max_epi32(_mm512_cvttps_epi32(v), _mm512_setzero_si512()),
                          _mm512_set1_epi32(255));
}

// storePixel of the bilinear samples at the located positions for grid pixels first ..
// first + count - 1 (count at most kLanes) of the row.
void storeSamples(const GridRow& row, int32_t first, int count, const uint8_t* data,
                  const LanePoints& points) {
  __m512i corner[4];
  gatherPairs(data, points.top, corner[0], corner[1]);
  gatherPairs(data, points.bottom, corner[2], corner[3]);
  const __m512i r = blendByte<1>(corner, points.wx, points.wy);
  const __m512i g = blendByte<2>(corner, points.wx, points.wy);
  const __m512i b = blendByte<3>(corner, points.wx, points.wy);
  const __mmask16 lanes = __mmask16((1u << count) - 1u);
  const uint8_t* source = row.source + size_t(first) * row.sourceStep;
  const __m512i words = row.sourceStep == 4
                            ? _mm512_maskz_loadu_epi32(lanes, source)
                            : _mm512_mask_i32gather_epi32(
                                  _mm512_setzero_si512(), lanes,
                                  _mm512_mullo_epi32(_mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9,
                                                                       10, 11, 12, 13, 14, 15),
                                                     _mm512_set1_epi32(int32_t(row.sourceStep))),
                                  source, 1);
  const __m512i alpha = _mm512_and_si512(words, _mm512_set1_epi32(255));
  const __m512i pixel =
      _mm512_or_si512(_mm512_or_si512(alpha, _mm512_slli_epi32(r, 8)),
                      _mm512_or_si512(_mm512_slli_epi32(g, 16), _mm512_slli_epi32(b, 24)));
  // A transparent pixel stores as all zero bytes.
  const __m512i stored = _mm512_maskz_mov_epi32(_mm512_test_epi32_mask(alpha, alpha), pixel);
  uint8_t* target = row.target + size_t(first) * row.targetStep;
  if (row.targetStep == 4) {
    _mm512_mask_storeu_epi32(target, lanes, stored);
    return;
  }
  uint32_t out[kLanes];
  _mm512_storeu_si512(out, stored);
  for (int i = 0; i < count; ++i)
    std::memcpy(target + size_t(i) * row.targetStep, &out[i], 4);
}

// Asks for the rows the first and last lane read.
[[gnu::always_inline]] inline void prefetchLanes(const uint8_t* data, const LanePoints& points) {
  alignas(64) uint32_t top[kLanes], bottom[kLanes];
  _mm512_store_si512(top, points.top);
  _mm512_store_si512(bottom, points.bottom);
  const char* base = reinterpret_cast<const char*>(data);
  _mm_prefetch(base + top[0], _MM_HINT_T0);
  _mm_prefetch(base + bottom[0], _MM_HINT_T0);
  _mm_prefetch(base + top[kLanes - 1], _MM_HINT_T0);
  _mm_prefetch(base + bottom[kLanes - 1], _MM_HINT_T0);
}

} // namespace

// The displaced reads wander over many rows: a run of spans is located first, its rows
// asked for, and then sampled, so the reads seldom wait.
void renderRow(const MirrorRow& in, const GridRow& row) {
  constexpr int32_t kRunSpans = 8;
  const int32_t count = row.count();
  const __m512i laneSteps =
      _mm512_mullo_epi32(_mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                         _mm512_set1_epi32(in.step));
  const __m512i lastColumn = _mm512_set1_epi32((count - 1) * in.step);
  LanePoints points[kRunSpans];
  for (int32_t run = 0; run < count; run += kRunSpans * kLanes) {
    const int32_t spans = std::min<int32_t>(kRunSpans, (count - run + kLanes - 1) / kLanes);
    for (int32_t j = 0; j < spans; ++j) {
      // Lanes past the row's end repeat its last column; their results are not stored.
      const int32_t first = run + j * kLanes;
      const int32_t firstColumn = first * in.step;
      const __m512i xs =
          _mm512_min_epi32(_mm512_add_epi32(_mm512_set1_epi32(firstColumn), laneSteps), lastColumn);
      const bool adjacent = in.step == 1 && first + kLanes <= count;
      __m512 sx, sy;
      if (in.dotted)
        dottedPositions(in, xs, firstColumn, adjacent, sx, sy);
      else
        summedPositions(in, xs, firstColumn, adjacent, sx, sy);
      points[j] = locateLanes(in, sx, sy);
      prefetchLanes(in.data, points[j]);
    }
    for (int32_t j = 0; j < spans; ++j) {
      const int32_t first = run + j * kLanes;
      storeSamples(row, first, std::min<int32_t>(kLanes, count - first), in.data, points[j]);
    }
  }
}

} // namespace mirror_row_lanes512

WIDE_DRAW_LANES_END
#endif
