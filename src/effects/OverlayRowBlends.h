#pragma once

// An upright overlay grid row's blends across its cells, kept for the image rows that fall
// between the same two overlay rows: a full-size image has several rows per overlay row,
// and each of them needs only the blend down left to do. The samples are the very floats
// overlayRun gives: the same steps on the same values. One holder per thread.

#include "effects/lanes/WidePixelLanes.h"

#include <cstdint>
#include <vector>

#if PIXEL_LANES
WIDE_DRAW_LANES_BEGIN

namespace wide_pixel_lanes {

class OverlayRowBlends {
public:
  // Whether the holder serves the row: an upright, non-empty overlay grid.
  static bool serves(const OverlayRow& row) { return !row.empty && !row.transposed; }

  // Readies the blends of the row's two overlay rows for the groups of eight pixels below
  // `count`, for the grid prepared under `serial` (a new grid never reuses older blends).
  void prepare(const OverlayRow& row, int count, uint64_t serial) {
    if (serial == serial_ && row.start == start_ && count <= count_) return;
    serial_ = serial;
    start_ = row.start;
    count_ = count;
    const size_t plane = size_t(count);
    values_.resize(plane * 6);
    float* top = values_.data();
    float* bottom = top + plane * 3;
    const __m256 one = _mm256_set1_ps(1.0f);
    for (int x = 0; x + kLanes <= count; x += kLanes) {
      const __m512i offsets = _mm512_loadu_si512(row.columnOffsets + x);
      const __m512i upper = _mm512_i64gather_epi64(offsets, row.start, 1);
      const __m512i lower = _mm512_i64gather_epi64(offsets, row.start + row.rowBytes, 1);
      const __m256i p00 = _mm512_cvtepi64_epi32(upper),
                    p10 = _mm512_cvtepi64_epi32(_mm512_srli_epi64(upper, 32)),
                    p01 = _mm512_cvtepi64_epi32(lower),
                    p11 = _mm512_cvtepi64_epi32(_mm512_srli_epi64(lower, 32));
      const __m256 tx = _mm256_loadu_ps(row.columnWeights + x);
      const __m256 restX = _mm256_sub_ps(one, tx);
      auto across = [&](__m256 left, __m256 right) {
        return _mm256_add_ps(_mm256_mul_ps(right, tx), _mm256_mul_ps(left, restX));
      };
      _mm256_storeu_ps(top + x, across(byteOf<0>(p00), byteOf<0>(p10)));
      _mm256_storeu_ps(top + plane + x, across(byteOf<1>(p00), byteOf<1>(p10)));
      _mm256_storeu_ps(top + 2 * plane + x, across(byteOf<2>(p00), byteOf<2>(p10)));
      _mm256_storeu_ps(bottom + x, across(byteOf<0>(p01), byteOf<0>(p11)));
      _mm256_storeu_ps(bottom + plane + x, across(byteOf<1>(p01), byteOf<1>(p11)));
      _mm256_storeu_ps(bottom + 2 * plane + x, across(byteOf<2>(p01), byteOf<2>(p11)));
    }
  }

  // overlayRun(row, x) of the prepared row, whose weight down is `rowWeight`.
  [[gnu::always_inline]] Colours at(int x, float rowWeight) const {
    const size_t plane = size_t(count_);
    const float* top = values_.data() + x;
    const float* bottom = top + plane * 3;
    const __m256 ty = _mm256_set1_ps(rowWeight);
    const __m256 restY = _mm256_sub_ps(_mm256_set1_ps(1.0f), ty);
    auto down = [&](size_t channel) {
      const __m256 upper = _mm256_loadu_ps(top + channel * plane);
      const __m256 lower = _mm256_loadu_ps(bottom + channel * plane);
      return _mm256_div_ps(_mm256_add_ps(_mm256_mul_ps(lower, ty), _mm256_mul_ps(upper, restY)),
                           _mm256_set1_ps(255.0f));
    };
    return {down(0), down(1), down(2)};
  }

private:
  uint64_t serial_ = 0;
  const uint8_t* start_ = nullptr;
  int count_ = 0;
  // Three channel planes across the upper overlay row, then three across the lower one.
  std::vector<float> values_;
};

} // namespace wide_pixel_lanes

WIDE_DRAW_LANES_END
#endif
