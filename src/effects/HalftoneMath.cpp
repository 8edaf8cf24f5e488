/*
 * Darkens target pixels where the source is darker than the mean of its eight neighbours, and
 * supplies lookup tables and a level step for halftone looks. darkenEdges splits the picture into
 * row bands, and darkenEdgeRows splits each row into border columns, taken one by one with outside
 * neighbours left out, and an inner run taken sixteen, eight or four pixels at a time as the
 * processor allows. The lane functions repeat the arithmetic of edgeFactor and darken step by
 * step, so a change to either has to be made in every width. The tables are built on first use and
 * shared by later callers.
 */
#include "effects/HalftoneMath.h"

#include "kernels/ProcessorFeatures.h"
#include "platform/foundation/ParallelRows.h"

#include <array>
#include <immintrin.h>

// GCC 12's AVX-512 intrinsics start from a register it calls uninitialised.
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace halftone {

namespace {

// Bytes are truncated after scaling, so even a factor of 0.999995 would turn 255 into 254.9987 and
// store 254.
constexpr float kFlatTolerance = 1e-5f;
constexpr float kByteScale = 1.0f / 255.0f;
constexpr int kMinBandRows = 16;

// Top-left, top, top-right, left, right, bottom-left, bottom, bottom-right.
constexpr float kNeighbourX[8] = {-1, 0, 1, -1, 1, -1, 0, 1};
// Read in pairs with kNeighbourX by index. darkenInnerRun lists its offsets in this same order,
// because float sums can change with the order of addition.
constexpr float kNeighbourY[8] = {-1, -1, -1, 0, 0, 1, 1, 1};

// The edge factor of one pixel from its own bytes and the float sums of the channels of
// the `accepted` neighbours that lie inside the picture.
float edgeFactor(const uint8_t* s, float sumR, float sumG, float sumB, int accepted, float gain) {
  // If no neighbour lies inside, as in a one-pixel picture with a radius of 1, blur stays 0; with
  // a gain of 0 or more the factor is then 1 and the colours are kept.
  float blur = 0.0f;
  if (accepted > 0) {
    const float k = 1.0f / float(accepted);
    blur = sumR * k + sumG * k + sumB * k;
  }
  // Both lum and blur are sums of three channels, 0 to 3, and the third in the next step turns
  // their difference into a mean per channel. With source channels of 51 among neighbours of 102
  // and a gain of 1, lum is 0.6, blur 1.2 and e about -0.2, so the factor is about 0.8 and a
  // target byte of 201 becomes 160.
  const float lum = float(int(s[1]) + int(s[2]) + int(s[3])) / 255.0f;
  const float e = (lum - blur) * gain * 0.33333334f;
  // On flat areas lum and blur differ only by float rounding; a factor a hair below 1
  // would still cost a whole level after truncation.
  return e > -kFlatTolerance ? 1.0f : std::clamp(1.0f + e, 0.0f, 1.0f);
}

// Byte 0 is cleared rather than scaled, and the lane versions do the same by never filling it. A
// factor k within 0 to 1 keeps the products inside a byte.
void darken(uint8_t* t, float k) {
  t[0] = 0;
  for (int c = 1; c <= 3; ++c)
    t[c] = uint8_t(float(t[c]) * k);
}

// The neighbours of (x, y) at `radius`, sampled where they fall inside the picture, in
// neighbour order; `targetRow` is row y of the target.
void darkenPixel(const uint8_t* source, uint8_t* targetRow, int32_t width, int32_t height,
                 int32_t x, int32_t y, float radius, float gain) {
  float sumR = 0, sumG = 0, sumB = 0;
  int accepted = 0;
  for (int n = 0; n < 8; ++n) {
    // The conversion cuts towards zero, so a coordinate between -1 and 0 becomes 0 and counts as
    // inside: x = 0 with a radius of 0.5 samples column 0, not column -1.
    const int sx = int(float(x) + kNeighbourX[n] * radius);
    const int sy = int(float(y) + kNeighbourY[n] * radius);
    if (sx < 0 || sy < 0 || sx >= width || sy >= height) continue;
    const uint8_t* p = source + (int64_t(width) * sy + sx) * 4;
    sumR += p[1] * kByteScale;
    sumG += p[2] * kByteScale;
    sumB += p[3] * kByteScale;
    ++accepted;
  }
  // The source is indexed from the top of the picture but the target from its own row, which lets
  // the target be a buffer holding just a band.
  const size_t at = (size_t(y) * size_t(width) + size_t(x)) * 4;
  darken(targetRow + size_t(x) * 4, edgeFactor(source + at, sumR, sumG, sumB, accepted, gain));
}

// Channel C (1..3) of four pixels as floats.
template <int C> __m128 channelOf(__m128i pixels) {
  // Byte C sits at bit 8 × C of the little-endian word, and the mask leaves 0 to 255, which the
  // signed conversion turns into float exactly.
  return _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(pixels, 8 * C), _mm_set1_epi32(0xFF)));
}

// Channel C of four pixels darkened by four factors, in place in bytes C of an empty word.
template <int C> __m128i darkened(__m128i pixels, __m128 factor) {
  // The truncating conversion matches darken's cast to a byte. A factor of at most 1 keeps the
  // product below 256, so the shifted value cannot spill into the next channel.
  return _mm_slli_epi32(_mm_cvttps_epi32(_mm_mul_ps(channelOf<C>(pixels), factor)), 8 * C);
}

// darkenPixel for four neighbouring pixels whose eight neighbours lie inside the picture,
// one pixel per lane: each lane takes edgeFactor's and darken's single-precision steps in
// the same order.
void darkenFourInner(const uint8_t* s, uint8_t* t, const int64_t (&neighbours)[8], float gain) {
  const __m128 scale = _mm_set1_ps(kByteScale);
  __m128 sumR = _mm_setzero_ps(), sumG = _mm_setzero_ps(), sumB = _mm_setzero_ps();
  // Each n is a byte distance from s, so one unaligned load fetches the same neighbour of all four
  // pixels.
  for (int64_t n : neighbours) {
    const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + n));
    sumR = _mm_add_ps(sumR, _mm_mul_ps(channelOf<1>(pixels), scale));
    sumG = _mm_add_ps(sumG, _mm_mul_ps(channelOf<2>(pixels), scale));
    sumB = _mm_add_ps(sumB, _mm_mul_ps(channelOf<3>(pixels), scale));
  }
  // All eight neighbours are inside here, so the share is fixed at 1/8, the value edgeFactor would
  // compute for eight accepted ones.
  const __m128 k = _mm_set1_ps(1.0f / 8.0f), one = _mm_set1_ps(1.0f), zero = _mm_setzero_ps();
  const __m128 blur =
      _mm_add_ps(_mm_add_ps(_mm_mul_ps(sumR, k), _mm_mul_ps(sumG, k)), _mm_mul_ps(sumB, k));
  const __m128i own = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
  // Adding the channels as floats is exact for sums up to 765, so this equals edgeFactor's integer
  // sum before the division.
  const __m128 lum =
      _mm_div_ps(_mm_add_ps(_mm_add_ps(channelOf<1>(own), channelOf<2>(own)), channelOf<3>(own)),
                 _mm_set1_ps(255.0f));
  const __m128 e =
      _mm_mul_ps(_mm_mul_ps(_mm_sub_ps(lum, blur), _mm_set1_ps(gain)), _mm_set1_ps(0.33333334f));
  const __m128 flat = _mm_cmpgt_ps(e, _mm_set1_ps(-kFlatTolerance));
  const __m128 clamped = _mm_min_ps(_mm_max_ps(_mm_add_ps(one, e), zero), one);
  // Baseline SSE2 has no blend instruction, so the comparison mask picks 1 for flat lanes and the
  // clamped factor for the others.
  const __m128 factor = _mm_or_ps(_mm_and_ps(flat, one), _mm_andnot_ps(flat, clamped));
  const __m128i target = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t));
  const __m128i out =
      _mm_or_si128(_mm_or_si128(darkened<1>(target, factor), darkened<2>(target, factor)),
                   darkened<3>(target, factor));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(t), out);
}

// darkenFourInner for eight pixels, in AVX2 lanes: the same single-precision steps.
template <int C> __attribute__((target("avx2"))) __m256 channelOfEight(__m256i pixels) {
  return _mm256_cvtepi32_ps(
      _mm256_and_si256(_mm256_srli_epi32(pixels, 8 * C), _mm256_set1_epi32(0xFF)));
}

template <int C>
__attribute__((target("avx2"))) __m256i darkenedEight(__m256i pixels, __m256 factor) {
  return _mm256_slli_epi32(_mm256_cvttps_epi32(_mm256_mul_ps(channelOfEight<C>(pixels), factor)),
                           8 * C);
}

__attribute__((target("avx2"))) void darkenEightInner(const uint8_t* s, uint8_t* t,
                                                      const int64_t (&neighbours)[8], float gain) {
  // These instructions fault on a processor without AVX2, so the way in is through
  // darkenInnerRun's feature check.
  const __m256 scale = _mm256_set1_ps(kByteScale);
  __m256 sumR = _mm256_setzero_ps(), sumG = _mm256_setzero_ps(), sumB = _mm256_setzero_ps();
  for (int64_t n : neighbours) {
    const __m256i pixels = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + n));
    sumR = _mm256_add_ps(sumR, _mm256_mul_ps(channelOfEight<1>(pixels), scale));
    sumG = _mm256_add_ps(sumG, _mm256_mul_ps(channelOfEight<2>(pixels), scale));
    sumB = _mm256_add_ps(sumB, _mm256_mul_ps(channelOfEight<3>(pixels), scale));
  }
  const __m256 k = _mm256_set1_ps(1.0f / 8.0f), one = _mm256_set1_ps(1.0f),
               zero = _mm256_setzero_ps();
  const __m256 blur = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(sumR, k), _mm256_mul_ps(sumG, k)),
                                    _mm256_mul_ps(sumB, k));
  const __m256i own = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
  const __m256 lum =
      _mm256_div_ps(_mm256_add_ps(_mm256_add_ps(channelOfEight<1>(own), channelOfEight<2>(own)),
                                  channelOfEight<3>(own)),
                    _mm256_set1_ps(255.0f));
  const __m256 e = _mm256_mul_ps(_mm256_mul_ps(_mm256_sub_ps(lum, blur), _mm256_set1_ps(gain)),
                                 _mm256_set1_ps(0.33333334f));
  const __m256 flat = _mm256_cmp_ps(e, _mm256_set1_ps(-kFlatTolerance), _CMP_GT_OQ);
  const __m256 clamped = _mm256_min_ps(_mm256_max_ps(_mm256_add_ps(one, e), zero), one);
  // The blend takes its second operand where the mask is set, so flat lanes get 1.
  const __m256 factor = _mm256_blendv_ps(clamped, one, flat);
  const __m256i target = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t));
  const __m256i out = _mm256_or_si256(
      _mm256_or_si256(darkenedEight<1>(target, factor), darkenedEight<2>(target, factor)),
      darkenedEight<3>(target, factor));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(t), out);
}

// Eight pixels at a time while eight remain; returns the first column left.
__attribute__((target("avx2"))) int32_t darkenEightsInner(const uint8_t* s, uint8_t* t,
                                                          int32_t first, int32_t end,
                                                          const int64_t (&neighbours)[8],
                                                          float gain) {
  // The pointers belong to column first and move four bytes per pixel along with x. From first = 3
  // to end = 30 the steps start at 3, 11 and 19, and 27 is returned.
  int32_t x = first;
  for (; x + 8 <= end; x += 8, s += 32, t += 32)
    darkenEightInner(s, t, neighbours, gain);
  return x;
}

// darkenFourInner for sixteen pixels, in AVX-512 lanes: the same single-precision steps.
template <int C>
__attribute__((target("avx512f,avx512bw"))) __m512 channelOfSixteen(__m512i pixels) {
  return _mm512_cvtepi32_ps(
      _mm512_and_si512(_mm512_srli_epi32(pixels, 8 * C), _mm512_set1_epi32(0xFF)));
}

template <int C>
__attribute__((target("avx512f,avx512bw"))) __m512i darkenedSixteen(__m512i pixels, __m512 factor) {
  return _mm512_slli_epi32(_mm512_cvttps_epi32(_mm512_mul_ps(channelOfSixteen<C>(pixels), factor)),
                           8 * C);
}

__attribute__((target("avx512f,avx512bw"))) void
darkenSixteenInner(const uint8_t* s, uint8_t* t, const int64_t (&neighbours)[8], float gain) {
  const __m512 scale = _mm512_set1_ps(kByteScale);
  __m512 sumR = _mm512_setzero_ps(), sumG = _mm512_setzero_ps(), sumB = _mm512_setzero_ps();
  for (int64_t n : neighbours) {
    // The 64 bytes stay inside the neighbour's row, because the run ends `offset` columns before
    // the right border and starts `offset` columns after the left one.
    const __m512i pixels = _mm512_loadu_si512(s + n);
    sumR = _mm512_add_ps(sumR, _mm512_mul_ps(channelOfSixteen<1>(pixels), scale));
    sumG = _mm512_add_ps(sumG, _mm512_mul_ps(channelOfSixteen<2>(pixels), scale));
    sumB = _mm512_add_ps(sumB, _mm512_mul_ps(channelOfSixteen<3>(pixels), scale));
  }
  const __m512 k = _mm512_set1_ps(1.0f / 8.0f), one = _mm512_set1_ps(1.0f),
               zero = _mm512_setzero_ps();
  const __m512 blur = _mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(sumR, k), _mm512_mul_ps(sumG, k)),
                                    _mm512_mul_ps(sumB, k));
  const __m512i own = _mm512_loadu_si512(s);
  const __m512 lum =
      _mm512_div_ps(_mm512_add_ps(_mm512_add_ps(channelOfSixteen<1>(own), channelOfSixteen<2>(own)),
                                  channelOfSixteen<3>(own)),
                    _mm512_set1_ps(255.0f));
  const __m512 e = _mm512_mul_ps(_mm512_mul_ps(_mm512_sub_ps(lum, blur), _mm512_set1_ps(gain)),
                                 _mm512_set1_ps(0.33333334f));
  // AVX-512 comparisons give one bit per lane instead of a vector mask; a set bit makes the blend
  // below choose 1.
  const __mmask16 flat = _mm512_cmp_ps_mask(e, _mm512_set1_ps(-kFlatTolerance), _CMP_GT_OQ);
  const __m512 clamped = _mm512_min_ps(_mm512_max_ps(_mm512_add_ps(one, e), zero), one);
  const __m512 factor = _mm512_mask_blend_ps(flat, clamped, one);
  const __m512i target = _mm512_loadu_si512(t);
  const __m512i out = _mm512_or_si512(
      _mm512_or_si512(darkenedSixteen<1>(target, factor), darkenedSixteen<2>(target, factor)),
      darkenedSixteen<3>(target, factor));
  _mm512_storeu_si512(t, out);
}

// Sixteen pixels at a time while sixteen remain; returns the first column left.
__attribute__((target("avx512f,avx512bw"))) int32_t
darkenSixteensInner(const uint8_t* s, uint8_t* t, int32_t first, int32_t end,
                    const int64_t (&neighbours)[8], float gain) {
  int32_t x = first;
  for (; x + 16 <= end; x += 16, s += 64, t += 64)
    darkenSixteenInner(s, t, neighbours, gain);
  return x;
}

// Row y where all eight neighbours of columns first .. end - 1 lie `offset` whole
// pixels away inside the picture; placed that way, darkenPixel finds the same neighbours.
void darkenInnerRun(const uint8_t* source, uint8_t* targetRow, int32_t width, int32_t height,
                    int32_t y, int32_t first, int32_t end, int32_t offset, float gain) {
  const int64_t row = int64_t(width) * 4, step = int64_t(offset) * 4;
  // Byte distances from a pixel to its neighbours, in 64 bits so that large pictures do not
  // overflow. With a width of 100 and an offset of 2 they are -808, -800, -792, -8, 8, 792, 800
  // and 808.
  const int64_t neighbours[8] = {
      -offset * row - step, -offset * row, -offset * row + step, -step, step,
      offset * row - step,  offset * row,  offset * row + step};
  const uint8_t* s = source + int64_t(y) * row + int64_t(first) * 4;
  uint8_t* t = targetRow + int64_t(first) * 4;
  const bool avx2 = processor_features::has(processor_features::Feature::avx2);
  const bool avx512 = processor_features::hasAvx512BwVl();
  // Each width takes what the wider one left. With both features present, 45 columns go as 32 by
  // sixteens, 8 by eights, 4 by fours and 1 by darkenPixel.
  int32_t x = first;
  if (avx512) {
    x = darkenSixteensInner(s, t, x, end, neighbours, gain);
    // The callee advanced its own copies of the pointers, so these must catch up with x before the
    // next width starts.
    s += int64_t(x - first) * 4;
    t += int64_t(x - first) * 4;
  }
  if (avx2) {
    const int32_t from = x;
    x = darkenEightsInner(s, t, from, end, neighbours, gain);
    s += int64_t(x - from) * 4;
    t += int64_t(x - from) * 4;
  }
  for (; x + 4 <= end; x += 4, s += 16, t += 16)
    darkenFourInner(s, t, neighbours, gain);
  for (; x < end; ++x)
    darkenPixel(source, targetRow, width, height, x, y, float(offset), gain);
}

} // namespace

// The result for a pair is at base × 256 + blend, so base 2 and blend 3 read entry 515. The
// function-local static is filled once, even when several threads call first, and the pointer
// stays valid until the program exits.
const uint8_t* overlayTable() {
  static const std::array<uint8_t, 65536> table = [] {
    std::array<uint8_t, 65536> bytes{};
    for (int base = 0; base < 256; ++base)
      for (int blend = 0; blend < 256; ++blend)
        bytes[size_t(base * 256 + blend)] = overlayByte(base / 255.0, blend / 255.0);
    return bytes;
  }();
  return table.data();
}

const double* byteUnits() {
  static const std::array<double, 256> units = [] {
    std::array<double, 256> values{};
    for (int b = 0; b < 256; ++b)
      values[size_t(b)] = b / 255.0;
    return values;
  }();
  return units.data();
}

// Fewer colours give a larger step: 0.9 gives 13, 0.5 gives 64 and 0 gives 128, while 1 rounds to
// 0 and is raised to 1. The limits are applied before the conversion, since converting an
// out-of-range double to an integer is undefined.
int32_t posterizeStep(double colors) {
  const double n = std::round((1.0 - colors) * 128.0);
  if (!(n >= 1.0)) return 1; // also NaN
  return n > 255.0 ? 255 : int32_t(n);
}

// `source` is the whole picture, while `targetRows` begins at row first. The two must not overlap,
// or later pixels would compare themselves with neighbours already darkened.
void darkenEdgeRows(const uint8_t* source, uint8_t* targetRows, int32_t width, int32_t height,
                    int32_t first, int32_t end, float radius, float gain) {
  // A whole radius moves every neighbour by exactly that many pixels wherever float
  // holds the coordinates exactly; elsewhere each neighbour is placed as it falls.
  const bool wholeRadius = radius >= 1.0f && radius < 65536.0f && std::trunc(radius) == radius &&
                           width < (1 << 23) && height < (1 << 23);
  const int32_t offset = wholeRadius ? int32_t(radius) : 0;
  for (int32_t y = first; y < end; ++y) {
    const bool innerRow = wholeRadius && y >= offset && y + offset < height;
    // With a width of 10 and an offset of 3 the inner columns are 3 to 6. With a width of 5 both
    // bounds become 3, so the run is empty and the two border loops cover the row; outside inner
    // rows both are the width and the first loop takes every column.
    const int32_t innerFirst = innerRow ? std::min(offset, width) : width;
    const int32_t innerEnd = innerRow ? std::max(innerFirst, width - offset) : width;
    uint8_t* targetRow = targetRows + int64_t(y - first) * width * 4;
    for (int32_t x = 0; x < innerFirst; ++x)
      darkenPixel(source, targetRow, width, height, x, y, radius, gain);
    if (innerFirst < innerEnd)
      darkenInnerRun(source, targetRow, width, height, y, innerFirst, innerEnd, offset, gain);
    for (int32_t x = innerEnd; x < width; ++x)
      darkenPixel(source, targetRow, width, height, x, y, radius, gain);
  }
}

void darkenEdges(const uint8_t* source, uint8_t* target, int32_t width, int32_t height,
                 float radius, float gain) {
  // Each band writes just its own target rows and reads the unchanged source, so bands need no
  // locking or order among themselves. The target pointer is moved to row first, where
  // darkenEdgeRows expects it.
  foundation::runInRowBands(height, kMinBandRows, int64_t(width) * 8, [&](int first, int end) {
    darkenEdgeRows(source, target + int64_t(first) * width * 4, width, height, first, end, radius,
                   gain);
  });
}

} // namespace halftone
