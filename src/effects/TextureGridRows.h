#pragma once

#include "effects/SketchStrokes.h"

#include <cstddef>
#include <cstdint>
#include <emmintrin.h>
#include <vector>

namespace sketch {

// A whole image row of a TextureGrid's samples at once. Each sample blends two texture
// rows (along v), each blended across u first. Where the grid's u index follows the image
// row, those u blends are the same for every image row that falls between the same two
// texture rows, so they are kept (for the last few texture rows this holder was asked for)
// and only the blend across v is left per pixel. Where v follows the image row, the u
// blend of each texel along v is worked out once per row. Holds scratch memory: one holder
// per thread.
class TextureGridRows {
public:
  // The packed samples (channel 0 in bits 0-7, then 1 and 2; `channels` of them, 1 or 3,
  // the rest 0) of the grid's image row vIndex for u = 0 .. count - 1, into packed.
  void samplesOfRow(const TextureGrid& grid, int vIndex, int count, int channels, uint32_t* packed);
  // samplesOfRow of a grid row that takes every pixel of the grid's whole u axis, held
  // here until the next call; nullptr for any other row, left to TextureGrid::at.
  const uint32_t* samplesOfRow(const TextureGrid& grid, const GridRow& row, int channels);
  // Readies wordsAcross for a grid row that takes every pixel of the grid's whole v axis:
  // each texel along v blended across u at the row's u. False for any other row (and an
  // unusable grid), left to TextureGrid::wordsAt.
  bool prepareAcrossRow(const TextureGrid& grid, const GridRow& row);
  // TextureGrid::wordsAt(row.y, x) of the prepared row, its first three lanes.
  __m128i wordsAcross(int x) const {
    const __m128 ty = _mm_set1_ps(across_->vWeights_[size_t(x)]);
    const __m128 otherTy = _mm_set1_ps(1.0f - across_->vWeights_[size_t(x)]);
    const float* low = blendsAlongV_.data() + size_t(across_->vCells_[size_t(x)]) * 4;
    const __m128 value =
        _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(low + 4), ty), _mm_mul_ps(_mm_loadu_ps(low), otherTy));
    const __m128 clamped = _mm_min_ps(_mm_max_ps(value, _mm_setzero_ps()), _mm_set1_ps(255.0f));
    return _mm_cvttps_epi32(clamped);
  }

private:
  // The u blends of one texture row, channel by channel.
  struct Blends {
    uint64_t serial = 0;
    size_t rowOffset = 0;
    int count = 0;
    int channels = 0;
    uint64_t lastUse = 0;
    std::vector<float> values;
  };

  const Blends& blendsOf(const TextureGrid& grid, size_t rowOffset, int count, int channels);
  static void blendRow(const TextureGrid& grid, size_t rowOffset, int count, int channels,
                       float* values);

  static constexpr size_t kKeptRows = 4;
  Blends kept_[kKeptRows];
  uint64_t uses_ = 0;
  std::vector<uint32_t> samples_;
  const TextureGrid* across_ = nullptr;
  // The blends of prepareAcrossRow, four channels per texel along v.
  std::vector<float> blendsAlongV_;
};

} // namespace sketch
