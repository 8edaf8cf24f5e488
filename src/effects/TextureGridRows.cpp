/*
 * Samples a texture for a whole image row by splitting the bilinear blend into two passes. The
 * first pass blends neighbouring texels across u into floats, which a small cache keyed by grid
 * and texture row holds; the second blends two such rows across v and packs the clamped bytes into
 * words. A caller can take the packed words, or take the two float rows and pack single pixels
 * itself. For grids whose v axis follows the image row, a separate preparation step stores the u
 * blends that the inline readers of the class then use. The AVX2 routines handle groups of eight
 * and report how far they got, and the scalar loops finish the row.
 */
#include "effects/TextureGridRows.h"

#include "effects/lanes/Avx2Lanes.h"
#include "effects/lanes/Avx2Words.h"

#include <algorithm>

namespace sketch {

namespace {

// The scalar steps of TextureGrid::wordsAt for one channel: the blend across v of the two
// u blends, the clamp to 0 .. 255 and the truncation.
uint32_t blendedByte(float low, float high, float ty, float otherTy) {
  // With low = 100, high = 200 and ty = 0.25 this is 50 + 75 = 125. The clamp comes before the
  // conversion so that the result fits its eight bits when the callers shift it into a word.
  const float value = high * ty + low * otherTy;
  return uint32_t(int(std::min(std::max(value, 0.0f), 255.0f)));
}

#if defined(__x86_64__)
// The texel words at eight offsets and one texel on, picked out of the eight words from the
// first offset on where they all lie among them: gathers are slow.
LUMI_AVX2_INLINE bool neighbouringTexels(const uint8_t* row, size_t rowBytes, size_t uStride,
                                         int32_t first, __m256i offsets, __m256i& lefts,
                                         __m256i& rights) {
  // The permutes below pick whole 32-bit lanes, so texels must be 4 bytes apart, and the 32-byte
  // load has to end within the row.
  if (uStride != 4 || size_t(first) + 32 > rowBytes) return false;
  // Turns byte offsets into lane numbers: with first = 40, offset 52 is lane 3 and its right
  // neighbour lane 4. The shift is logical, so a negative difference becomes a large positive
  // number that the signed comparison below still rejects.
  const __m256i low = _mm256_srli_epi32(_mm256_sub_epi32(offsets, _mm256_set1_epi32(first)), 2);
  const __m256i high = _mm256_add_epi32(low, _mm256_set1_epi32(1));
  // Offsets below the first wrap round to large numbers, caught here too.
  const __m256i outside = _mm256_cmpgt_epi32(high, _mm256_set1_epi32(7));
  if (!_mm256_testz_si256(outside, outside)) return false;
  const __m256i words = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + first));
  lefts = _mm256_permutevar8x32_epi32(words, low);
  rights = _mm256_permutevar8x32_epi32(words, high);
  return true;
}

// Writes channel by channel: channel c of pixel x lands at c × count + x, the layout that the
// packing code reads. done receives the number of pixels finished, a multiple of eight, and the
// caller blends the rest.
LUMI_AVX2 void blendRowInLanes(const uint8_t* row, size_t rowBytes, size_t uStride,
                               const int32_t* offsets, const float* weights, int count,
                               int channels, float* values, int& done) {
  const __m256 one = _mm256_set1_ps(1.0f);
  const __m256i byteMask = _mm256_set1_epi32(0xff);
  const int* left = reinterpret_cast<const int*>(row);
  const int* right = reinterpret_cast<const int*>(row + uStride);
  int x = 0;
  for (; x + 8 <= count; x += 8) {
    const __m256i at = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(offsets + x));
    const __m256 tx = _mm256_loadu_ps(weights + x);
    const __m256 otherTx = _mm256_sub_ps(one, tx);
    __m256i lefts, rights;
    // The first lane's offset serves as the base, so offsets that fall along the row, or spread
    // over more than eight texels, take the gathers instead.
    if (!neighbouringTexels(row, rowBytes, uStride, offsets[x], at, lefts, rights)) {
      // The offsets count bytes, hence the scale of 1. Each lane reads four bytes from its offset,
      // whatever the number of channels.
      lefts = _mm256_i32gather_epi32(left, at, 1);
      rights = _mm256_i32gather_epi32(right, at, 1);
    }
    for (int c = 0; c < channels; ++c) {
      const __m128i shift = _mm_cvtsi32_si128(8 * c);
      const __m256 l =
          _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srl_epi32(lefts, shift), byteMask));
      const __m256 r =
          _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srl_epi32(rights, shift), byteMask));
      _mm256_storeu_ps(values + size_t(c) * size_t(count) + size_t(x),
                       _mm256_add_ps(_mm256_mul_ps(r, tx), _mm256_mul_ps(l, otherTx)));
    }
  }
  done = x;
}

LUMI_AVX2 void packRowInLanes(const float* low, const float* high, float ty, float otherTy,
                              int count, int channels, uint32_t* packed, int& done) {
  const __m256 t = _mm256_set1_ps(ty), otherT = _mm256_set1_ps(otherTy);
  const __m256 zero = _mm256_setzero_ps(), full = _mm256_set1_ps(255.0f);
  int x = 0;
  for (; x + 8 <= count; x += 8) {
    __m256i words = _mm256_setzero_si256();
    for (int c = 0; c < channels; ++c) {
      const size_t at = size_t(c) * size_t(count) + size_t(x);
      const __m256 value = _mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(high + at), t),
                                         _mm256_mul_ps(_mm256_loadu_ps(low + at), otherT));
      // Truncates like the scalar blendedByte, so 125.9 gives 125. After the clamp each lane holds
      // at most 255, which lets the shifted channels be joined with OR without touching each
      // other.
      const __m256i bytes = _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(value, zero), full));
      words = _mm256_or_si256(words, _mm256_sll_epi32(bytes, _mm_cvtsi32_si128(8 * c)));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(packed + x), words);
  }
  done = x;
}

#endif

} // namespace

void TextureGridRows::samplesOfRow(const TextureGrid& grid, int vIndex, int count, int channels,
                                   uint32_t* packed) {
  if (!grid.usable()) {
    std::fill_n(packed, std::max(count, 0), 0u);
    return;
  }
  // vIndex is not checked here and must lie within byV_; the overload taking a GridRow checks it
  // before calling.
  const TextureGrid::Axis& v = grid.byV_[size_t(vIndex)];
  // low stays valid through the second blendsOf call: the first call marks its entry as the most
  // recently used, so a miss in the second replaces one of the other three.
  const float* low = blendsOf(grid, v.offset, count, channels).values.data();
  const float* high = blendsOf(grid, v.offset + grid.vStride_, count, channels).values.data();
  const float ty = v.weight, otherTy = 1.0f - v.weight;
  int x = 0;
#if defined(__x86_64__)
  // x is passed by reference and comes back as the first pixel not yet packed; without AVX2 it
  // stays 0 and the loop below does the whole row.
  if (avx2_lanes::enabled()) packRowInLanes(low, high, ty, otherTy, count, channels, packed, x);
#endif
  for (; x < count; ++x) {
    uint32_t word = 0;
    for (int c = 0; c < channels; ++c) {
      const size_t at = size_t(c) * size_t(count) + size_t(x);
      word |= blendedByte(low[at], high[at], ty, otherTy) << (8 * c);
    }
    packed[x] = word;
  }
}

const uint32_t* TextureGridRows::samplesOfRow(const TextureGrid& grid, const GridRow& row,
                                              int channels) {
  // Pixel x must match entry x of the u axis, hence the step of 1 and the equal widths. A negative
  // row.y turns into a huge size_t and fails the last test.
  if (row.step != 1 || row.sourceStep != 4 || row.width <= 0 ||
      size_t(row.width) != grid.byU_.size() || size_t(row.y) >= grid.byV_.size())
    return nullptr;
  samples_.resize(size_t(row.width));
  samplesOfRow(grid, row.y, row.width, channels, samples_.data());
  return samples_.data();
}

TextureGridRows::RowBlends TextureGridRows::blendsOfRow(const TextureGrid& grid, const GridRow& row,
                                                        int channels) {
  RowBlends blends;
  if (row.step != 1 || row.sourceStep != 4 || row.width <= 0 ||
      size_t(row.width) != grid.byU_.size() || size_t(row.y) >= grid.byV_.size() || !grid.usable())
    return blends;
  const TextureGrid::Axis& v = grid.byV_[size_t(row.y)];
  // Both pointers lead into kept_, so they hold only until later requests on this holder replace
  // those entries. Use them before asking for many other rows.
  blends.low = blendsOf(grid, v.offset, row.width, channels).values.data();
  blends.high = blendsOf(grid, v.offset + grid.vStride_, row.width, channels).values.data();
  blends.ty = v.weight;
  blends.otherTy = 1.0f - v.weight;
  blends.count = row.width;
  blends.usable = true;
  return blends;
}

// channels must not exceed the number given to blendsOfRow, because the kept values hold just
// count × channels floats.
uint32_t TextureGridRows::packedAt(const RowBlends& blends, int x, int channels) {
  uint32_t word = 0;
  for (int c = 0; c < channels; ++c) {
    const size_t at = size_t(c) * size_t(blends.count) + size_t(x);
    word |= blendedByte(blends.low[at], blends.high[at], blends.ty, blends.otherTy) << (8 * c);
  }
  return word;
}

// Here the axes swap roles: row.y selects one entry of the u axis, while the pixels of the row run
// along v. Clearing across_ first means a refused row leaves no earlier grid behind, and
// wordsAcross may be called only after a true result.
bool TextureGridRows::prepareAcrossRow(const TextureGrid& grid, const GridRow& row) {
  across_ = nullptr;
  if (!grid.usable() || row.step != 1 || row.sourceStep != 4 || row.width <= 0 ||
      size_t(row.width) != grid.byV_.size() || size_t(row.y) >= grid.byU_.size())
    return false;
  const TextureGrid::Axis& u = grid.byU_[size_t(row.y)];
  const __m128 tx = _mm_set1_ps(u.weight), otherTx = _mm_set1_ps(1.0f - u.weight);
  const size_t cellCount = size_t(grid.vSize_);
  blendsAlongV_.resize(4 * cellCount);
  const uint8_t* column = grid.texels_ + u.offset;
  for (size_t cell = 0; cell < cellCount; ++cell) {
    const uint8_t* low = column + cell * grid.vStride_;
    const __m128 blend = _mm_add_ps(_mm_mul_ps(TextureGrid::texel(low + grid.uStride_), tx),
                                    _mm_mul_ps(TextureGrid::texel(low), otherTx));
    _mm_storeu_ps(blendsAlongV_.data() + 4 * cell, blend);
  }
  // channelsAcross loads eight floats starting at any cell, so the padding keeps a load near the
  // end inside its channel. With 100 cells the stride is 108, and a load from cell 98 reads up to
  // index 105.
  planarStride_ = cellCount + 8;
  planarBlends_.assign(3 * planarStride_, 0.0f);
  for (size_t cell = 0; cell < cellCount; ++cell)
    for (size_t c = 0; c < 3; ++c)
      planarBlends_[c * planarStride_ + cell] = blendsAlongV_[4 * cell + c];
  // Only the pointer is kept, so the grid must stay alive and unchanged while the prepared row is
  // being read.
  across_ = &grid;
  return true;
}

// Returns the kept blends for this key, or recomputes them into the entry used longest ago. uses_
// is raised before the search, so real uses count from 1 and entries never filled, still at 0, are
// taken first. The reference points into kept_ and its contents change once that entry is reused.
const TextureGridRows::Blends& TextureGridRows::blendsOf(const TextureGrid& grid, size_t rowOffset,
                                                         int count, int channels) {
  ++uses_;
  Blends* oldest = &kept_[0];
  for (Blends& kept : kept_) {
    if (kept.serial == grid.serial_ && kept.rowOffset == rowOffset && kept.count == count &&
        kept.channels == channels) {
      kept.lastUse = uses_;
      return kept;
    }
    if (kept.lastUse < oldest->lastUse) oldest = &kept;
  }
  oldest->serial = grid.serial_;
  oldest->rowOffset = rowOffset;
  oldest->count = count;
  oldest->channels = channels;
  oldest->lastUse = uses_;
  // Resizing reuses the entry's memory where it is large enough; blendRow then overwrites all
  // count × channels values, so nothing of the former row remains.
  oldest->values.resize(size_t(count) * size_t(channels));
  blendRow(grid, rowOffset, count, channels, oldest->values.data());
  return *oldest;
}

void TextureGridRows::blendRow(const TextureGrid& grid, size_t rowOffset, int count, int channels,
                               float* values) {
  const uint8_t* row = grid.texels_ + rowOffset;
  int x = 0;
#if defined(__x86_64__)
  // vStride_, the distance from one texture row to the next, is passed as the row length that
  // bounds the eight-texel load.
  if (avx2_lanes::enabled())
    blendRowInLanes(row, grid.vStride_, grid.uStride_, grid.uOffsets_.data(), grid.uWeights_.data(),
                    count, channels, values, x);
#endif
  for (; x < count; ++x) {
    const uint8_t* left = row + grid.uOffsets_[size_t(x)];
    const uint8_t* right = left + grid.uStride_;
    // With left = 80, right = 120 and tx = 0.25 the blend is 30 + 60 = 90. It stays a float here,
    // and rounding down happens once, after the blend across v.
    const float tx = grid.uWeights_[size_t(x)], otherTx = 1.0f - tx;
    for (int c = 0; c < channels; ++c)
      values[size_t(c) * size_t(count) + size_t(x)] =
          float(right[c]) * tx + float(left[c]) * otherTx;
  }
}

} // namespace sketch
