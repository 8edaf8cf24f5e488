#pragma once

#include "effects/SketchStrokes.h"
#include "effects/lanes/Avx2Words.h"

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
  // The u blends a whole row's samples come from: channel c of pixel x blends
  // low[c × count + x] and high[c × count + x] by ty (TextureGrid's steps); both nullptr
  // for any other row than samplesOfRow takes, and for an unusable grid, whose samples
  // are 0.
  struct RowBlends {
    const float* low = nullptr;
    const float* high = nullptr;
    float ty = 0.0f, otherTy = 0.0f;
    int count = 0;
    bool usable = false;
  };
  RowBlends blendsOfRow(const TextureGrid& grid, const GridRow& row, int channels);
  // The packed sample of pixel x of a row's blends (low and high set).
  static uint32_t packedAt(const RowBlends& blends, int x, int channels);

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

#if defined(__x86_64__)
  // wordsAcross of the eight pixels x .. x + 7, channel by channel in AVX2 lanes. Their
  // cells (mostly a few neighbouring ones) are picked out of eight loaded in a row.
  LUMI_AVX2_INLINE void channelsAcross(int x, __m256i channels[3]) const {
    const int32_t* cellsAt = across_->vCells_.data() + x;
    const __m256i cells = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cellsAt));
    const int32_t first = cellsAt[0];
    const __m256i low = _mm256_sub_epi32(cells, _mm256_set1_epi32(first));
    const __m256i high = _mm256_add_epi32(low, _mm256_set1_epi32(1));
    // Every lane's two cells within the eight loaded from the first lane's cell on.
    const __m256i outside = _mm256_or_si256(_mm256_cmpgt_epi32(_mm256_setzero_si256(), low),
                                            _mm256_cmpgt_epi32(high, _mm256_set1_epi32(7)));
    if (!_mm256_testz_si256(outside, outside)) {
      channelsAcrossOneByOne(x, channels);
      return;
    }
    const __m256 ty = _mm256_loadu_ps(across_->vWeights_.data() + x);
    const __m256 otherTy = _mm256_sub_ps(_mm256_set1_ps(1.0f), ty);
    const __m256 zero = _mm256_setzero_ps(), full = _mm256_set1_ps(255.0f);
    for (int c = 0; c < 3; ++c) {
      const __m256 loaded =
          _mm256_loadu_ps(planarBlends_.data() + size_t(c) * planarStride_ + size_t(first));
      const __m256 value =
          _mm256_add_ps(_mm256_mul_ps(_mm256_permutevar8x32_ps(loaded, high), ty),
                        _mm256_mul_ps(_mm256_permutevar8x32_ps(loaded, low), otherTy));
      channels[c] = _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(value, zero), full));
    }
  }
  // channelsAcross through wordsAcross pixel by pixel.
  LUMI_AVX2_INLINE void channelsAcrossOneByOne(int x, __m256i channels[3]) const {
    alignas(32) int32_t lanes[4][8];
    for (int i = 0; i < 8; ++i) {
      alignas(16) int32_t words[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(words), wordsAcross(x + i));
      for (int c = 0; c < 3; ++c)
        lanes[c][i] = words[c];
    }
    for (int c = 0; c < 3; ++c)
      channels[c] = _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes[c]));
  }
#endif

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
  // The same blends channel by channel, each channel's padded by eight for whole loads.
  std::vector<float> planarBlends_;
  size_t planarStride_ = 0;
};

} // namespace sketch
