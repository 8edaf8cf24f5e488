#include "effects/HalftoneOverlay.h"

#include "effects/HalftoneMath.h"
#include "effects/TextureRows.h"
#include "effects/lanes/Avx2Lanes.h"
#include "kernels/ProcessorFeatures.h"

#include <array>
#include <cstddef>
#include <cstring>

#if defined(__x86_64__)
#include "effects/lanes/Avx2Words.h"
#endif

namespace halftone {

namespace {

// The stored byte of every overlay of a dot byte on a base byte, at [base × 256 + dot],
// with room after the last entry for a four-byte read.
const uint8_t* storedOverlayTable() {
  static const std::array<uint8_t, 65536 + 4> table = [] {
    const uint8_t* overlay = overlayTable();
    const std::array<uint8_t, 256>& stored = storedTexelBytes();
    std::array<uint8_t, 65536 + 4> bytes{};
    for (size_t i = 0; i < 65536; ++i)
      bytes[i] = stored[overlay[i]];
    return bytes;
  }();
  return table.data();
}

// overlayByte for a base and blend within 0..1, where the overlay stays within 0..1 too:
// truncating × 255 needs no clamp then.
uint8_t overlayUnitByte(double base, double blend) {
  const double out = base < 0.5 ? 2.0 * base * blend : 1.0 - 2.0 * (1.0 - base) * (1.0 - blend);
  return uint8_t(int32_t(out * 255.0));
}

void overlayOnColour(const uint8_t* s, uint8_t* d, size_t count) {
  const uint8_t* table = overlayTable();
  for (size_t i = 0; i < count; ++i, s += 4, d += 4)
    for (int c = 1; c <= 3; ++c)
      d[c] = table[size_t(s[c]) * 256 + d[c]];
}

// The overlay bytes of a pixel's three dot bytes on its grey ((g + r) + b) ÷ 3, in double.
void overlayPixelOnGrey(const uint8_t* s, uint8_t* d, const double* unit) {
  const double grey = (unit[s[2]] + unit[s[1]] + unit[s[3]]) / 3.0;
  for (int c = 1; c <= 3; ++c)
    d[c] = overlayUnitByte(grey, unit[d[c]]);
}

// The stored word of a pixel: its alpha byte, and its colour where that byte is not 0.
uint32_t storedWord(uint32_t alpha, uint32_t r, uint32_t g, uint32_t b) {
  return alpha | (alpha == 0 ? 0u : r << 8 | g << 16 | b << 24);
}

// storeOverlaidRow or storeOverlaidGreyRow of pixels from .. end - 1, one at a time.
void storeOverlaidPixels(const uint8_t* base, const uint8_t* dots, const GridRow& row, int32_t from,
                         int32_t end, DotBase on) {
  const uint8_t* table = storedOverlayTable();
  const std::array<uint8_t, 256>& stored = storedTexelBytes();
  const double* unit = byteUnits();
  for (int32_t x = from; x < end; ++x) {
    const uint8_t* b = base + size_t(x) * 4;
    uint8_t overlaid[4];
    std::memcpy(overlaid, dots + size_t(x) * 4, 4);
    if (on == DotBase::Colour) {
      for (int c = 1; c <= 3; ++c)
        overlaid[c] = table[size_t(b[c]) * 256 + overlaid[c]];
    } else {
      overlayPixelOnGrey(b, overlaid, unit);
      for (int c = 1; c <= 3; ++c)
        overlaid[c] = stored[overlaid[c]];
    }
    const uint32_t word =
        storedWord(row.source[size_t(x) * row.sourceStep], overlaid[1], overlaid[2], overlaid[3]);
    std::memcpy(row.target + size_t(x) * row.targetStep, &word, 4);
  }
}

#if defined(__x86_64__)

using namespace avx2_words;

LUMI_AVX2_INLINE __m256i byteLanes(__m256i words, int shift) {
  return _mm256_and_si256(_mm256_srli_epi32(words, shift), _mm256_set1_epi32(0xff));
}

// Byte `shift / 8` of four pixel words, one per 32-bit lane.
LUMI_AVX2_INLINE __m128i byteLanes(__m128i words, int shift) {
  return _mm_and_si128(_mm_srli_epi32(words, shift), _mm_set1_epi32(0xFF));
}

#define LUMI_AVX2_FMA __attribute__((target("avx2,fma")))
#define LUMI_AVX2_FMA_INLINE __attribute__((target("avx2,fma"), always_inline)) inline

// b ÷ 255.0 of four bytes without a table: the product by 1 ÷ 255 corrected once by its
// exact remainder. unitsByDivisionHold() checks every byte gives byteUnits() to the bit.
LUMI_AVX2_FMA_INLINE __m256d unitsOf(__m128i bytes) {
  const __m256d b = _mm256_cvtepi32_pd(bytes), reciprocal = _mm256_set1_pd(1.0 / 255.0);
  const __m256d q = _mm256_mul_pd(b, reciprocal);
  const __m256d remainder = _mm256_fnmadd_pd(q, _mm256_set1_pd(255.0), b);
  return _mm256_fmadd_pd(remainder, reciprocal, q);
}

LUMI_AVX2_FMA bool unitsOfEveryByteHold() {
  const double* unit = byteUnits();
  for (int32_t b = 0; b < 256; b += 4) {
    alignas(32) double units[4];
    _mm256_store_pd(units, unitsOf(_mm_setr_epi32(b, b + 1, b + 2, b + 3)));
    if (std::memcmp(units, unit + b, sizeof units) != 0) return false;
  }
  return true;
}

// overlayUnitByte of four greys and blends, lane by lane with the same double steps and
// both branches worked out.
LUMI_AVX2_FMA_INLINE __m128i overlaidBytes(__m256d grey, __m256d blend) {
  const __m256d one = _mm256_set1_pd(1.0), two = _mm256_set1_pd(2.0);
  const __m256d dark = _mm256_cmp_pd(grey, _mm256_set1_pd(0.5), _CMP_LT_OQ);
  const __m256d low = _mm256_mul_pd(_mm256_mul_pd(two, grey), blend);
  const __m256d high = _mm256_sub_pd(
      one, _mm256_mul_pd(_mm256_mul_pd(two, _mm256_sub_pd(one, grey)), _mm256_sub_pd(one, blend)));
  return _mm256_cvttpd_epi32(
      _mm256_mul_pd(_mm256_blendv_pd(high, low, dark), _mm256_set1_pd(255.0)));
}

// The overlays of four pixels' dot bytes on their greys, in bytes 1..3 of four words
// (byte 0 is 0).
LUMI_AVX2_FMA_INLINE __m128i greyOverlayOfFour(const uint8_t* s, const uint8_t* d) {
  const __m128i source = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
  const __m128i dots = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d));
  const __m256d grey = _mm256_div_pd(
      _mm256_add_pd(_mm256_add_pd(unitsOf(byteLanes(source, 16)), unitsOf(byteLanes(source, 8))),
                    unitsOf(byteLanes(source, 24))),
      _mm256_set1_pd(3.0));
  return _mm_or_si128(
      _mm_or_si128(_mm_slli_epi32(overlaidBytes(grey, unitsOf(byteLanes(dots, 8))), 8),
                   _mm_slli_epi32(overlaidBytes(grey, unitsOf(byteLanes(dots, 16))), 16)),
      _mm_slli_epi32(overlaidBytes(grey, unitsOf(byteLanes(dots, 24))), 24));
}

// overlayOnGrey four pixels at a time while four remain; byte 0 of each dot word stays.
// Returns how many pixels were done.
LUMI_AVX2_FMA size_t overlayFoursOnGrey(const uint8_t* s, uint8_t* d, size_t count) {
  size_t i = 0;
  for (; i + 4 <= count; i += 4, s += 16, d += 16) {
    const __m128i kept =
        _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(d)), _mm_set1_epi32(0xFF));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_or_si128(kept, greyOverlayOfFour(s, d)));
  }
  return i;
}

// Eight stored words: the source's alpha and, where it is not 0, the colour bytes 1..3.
LUMI_AVX2_INLINE __m256i storedWords(__m256i alphaWords, __m256i colour) {
  const __m256i alpha = _mm256_and_si256(alphaWords, _mm256_set1_epi32(0xff));
  const __m256i transparent = _mm256_cmpeq_epi32(alpha, _mm256_setzero_si256());
  return _mm256_or_si256(alpha, _mm256_andnot_si256(transparent, colour));
}

// storeOverlaidGreyRow eight pixels at a time while eight remain, where texel bytes store as
// themselves; returns how many pixels were stored.
LUMI_AVX2_FMA int32_t storeGreyWords(const uint8_t* base, const uint8_t* dots, const GridRow& row) {
  int32_t x = 0;
  for (; x + 8 <= row.width; x += 8) {
    const uint8_t* s = base + size_t(x) * 4;
    const uint8_t* d = dots + size_t(x) * 4;
    const __m256i colour =
        _mm256_set_m128i(greyOverlayOfFour(s + 16, d + 16), greyOverlayOfFour(s, d));
    storeWords(row.target + size_t(x) * 4, 4,
               storedWords(loadWords(row.source + size_t(x) * 4, 4), colour));
  }
  return x;
}

// Whether the grey overlays may take the lanes: AVX2 and FMA, and units worked out to the bit.
bool greyLanesAvailable() {
  if (!avx2_lanes::enabled() || !processor_features::has(processor_features::Feature::fma))
    return false;
  static const bool unitsHold = unitsOfEveryByteHold();
  return unitsHold;
}

// storeOverlaidRow eight pixels at a time while eight remain; returns how many were stored.
LUMI_AVX2 int32_t storeColourWords(const uint8_t* base, const uint8_t* dots, const GridRow& row) {
  const uint8_t* table = storedOverlayTable();
  const __m256i low = _mm256_set1_epi32(0xff);
  int32_t x = 0;
  for (; x + 8 <= row.width; x += 8) {
    const __m256i colour =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(base + size_t(x) * 4));
    const __m256i dot = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dots + size_t(x) * 4));
    __m256i overlaid = _mm256_setzero_si256();
    for (int c = 1; c <= 3; ++c) {
      const __m256i index =
          _mm256_add_epi32(_mm256_slli_epi32(byteLanes(colour, 8 * c), 8), byteLanes(dot, 8 * c));
      const __m256i bytes = _mm256_and_si256(
          _mm256_i32gather_epi32(reinterpret_cast<const int*>(table), index, 1), low);
      overlaid = _mm256_or_si256(overlaid, _mm256_slli_epi32(bytes, 8 * c));
    }
    storeWords(row.target + size_t(x) * 4, 4,
               storedWords(loadWords(row.source + size_t(x) * 4, 4), overlaid));
  }
  return x;
}

#endif

void overlayOnGrey(const uint8_t* s, uint8_t* d, size_t count) {
  size_t i = 0;
#if defined(__x86_64__)
  if (greyLanesAvailable()) i = overlayFoursOnGrey(s, d, count);
#endif
  const double* unit = byteUnits();
  for (s += i * 4, d += i * 4; i < count; ++i, s += 4, d += 4)
    overlayPixelOnGrey(s, d, unit);
}

} // namespace

void overlayOnSource(const uint8_t* source, uint8_t* dots, size_t count, DotBase base) {
  if (base == DotBase::Grey)
    overlayOnGrey(source, dots, count);
  else
    overlayOnColour(source, dots, count);
}

void storeOverlaidRow(const uint8_t* base, const uint8_t* dots, const GridRow& row) {
  int32_t x = 0;
#if defined(__x86_64__)
  if (avx2_lanes::enabled() && row.sourceStep == 4 && row.targetStep == 4)
    x = storeColourWords(base, dots, row);
#endif
  storeOverlaidPixels(base, dots, row, x, row.width, DotBase::Colour);
}

void storeOverlaidGreyRow(const uint8_t* base, const uint8_t* dots, const GridRow& row) {
  int32_t x = 0;
#if defined(__x86_64__)
  if (greyLanesAvailable() && texelBytesStoreAsThemselves() && row.sourceStep == 4 &&
      row.targetStep == 4)
    x = storeGreyWords(base, dots, row);
#endif
  storeOverlaidPixels(base, dots, row, x, row.width, DotBase::Grey);
}

} // namespace halftone
