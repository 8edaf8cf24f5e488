#include "effects/HalftoneOverlay.h"

#include "effects/Avx2Lanes.h"
#include "effects/HalftoneMath.h"
#include "effects/TextureRows.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <vector>

#if defined(__x86_64__)
#include "effects/Avx2Words.h"
#endif

namespace halftone {

namespace {

// A grey overlay table entry no colour sum decides alone.
constexpr uint16_t kUndecided = 0x100;
// Colour sums r + g + b.
constexpr size_t kSums = 766;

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

bool texelBytesStoreAsThemselves() {
  static const bool same = [] {
    const std::array<uint8_t, 256>& stored = storedTexelBytes();
    for (int v = 0; v < 256; ++v)
      if (stored[size_t(v)] != v) return false;
    return true;
  }();
  return same;
}

// overlayByte for a base and blend within 0..1, where the overlay stays within 0..1 too:
// truncating × 255 needs no clamp then.
uint8_t overlayUnitByte(double base, double blend) {
  const double out = base < 0.5 ? 2.0 * base * blend : 1.0 - 2.0 * (1.0 - base) * (1.0 - blend);
  return uint8_t(int32_t(out * 255.0));
}

// The grey of a pixel as every overlay on the grey takes it.
double greyOf(const uint8_t* pixel, const double* unit) {
  return (unit[pixel[2]] + unit[pixel[1]] + unit[pixel[3]]) / 3.0;
}

// The overlay byte of each dot byte on the grey of colours of sum S = r + g + b, at
// [S × 256 + dot], or kUndecided. The grey ((g ÷ 255 + r ÷ 255) + b ÷ 255) ÷ 3 in double
// is S ÷ 765 within 5 roundings of relative size 2^-53 (all terms are positive), so it lies
// in S ÷ 765 (1 ± 32 × 2^-53). The overlay byte never falls as the base rises on either
// side of 0.5: each step is a correctly rounded operation monotone in its argument (the
// blend and 1 − blend are not negative). So where both ends of that range lie on one side
// and give the same byte, every colour of sum S gives it.
const uint16_t* greyOverlayTable() {
  static const std::vector<uint16_t> table = [] {
    const double* unit = byteUnits();
    std::vector<uint16_t> entries(kSums * 256 + 2);
    for (size_t sum = 0; sum < kSums; ++sum) {
      const double grey = double(sum) / 765.0, spread = 32.0 * 0x1p-53 * grey;
      const double low = grey - spread, high = grey + spread;
      for (size_t dot = 0; dot < 256; ++dot) {
        const uint8_t lowByte = overlayUnitByte(low, unit[dot]);
        const bool decided =
            (low < 0.5) == (high < 0.5) && lowByte == overlayUnitByte(high, unit[dot]);
        entries[sum * 256 + dot] = decided ? lowByte : kUndecided;
      }
    }
    return entries;
  }();
  return table.data();
}

void overlayOnColour(const uint8_t* s, uint8_t* d, size_t count) {
  const uint8_t* table = overlayTable();
  for (size_t i = 0; i < count; ++i, s += 4, d += 4)
    for (int c = 1; c <= 3; ++c)
      d[c] = table[size_t(s[c]) * 256 + d[c]];
}

// The overlay bytes of a pixel's three dot bytes on its grey by the double steps.
void overlayPixelOnGrey(const uint8_t* s, uint8_t* d, const double* unit) {
  const double grey = greyOf(s, unit);
  for (int c = 1; c <= 3; ++c)
    d[c] = overlayUnitByte(grey, unit[d[c]]);
}

void overlayOnGrey(const uint8_t* s, uint8_t* d, size_t count) {
  const double* unit = byteUnits();
  const uint16_t* table = greyOverlayTable();
  for (size_t i = 0; i < count; ++i, s += 4, d += 4) {
    const size_t row = (size_t(s[1]) + s[2] + s[3]) * 256;
    const uint16_t r = table[row + d[1]], g = table[row + d[2]], b = table[row + d[3]];
    if ((r | g | b) & kUndecided) {
      overlayPixelOnGrey(s, d, unit);
      continue;
    }
    d[1] = uint8_t(r);
    d[2] = uint8_t(g);
    d[3] = uint8_t(b);
  }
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
  for (int32_t x = from; x < end; ++x) {
    const uint8_t* b = base + size_t(x) * 4;
    uint8_t overlaid[4];
    std::memcpy(overlaid, dots + size_t(x) * 4, 4);
    if (on == DotBase::Colour) {
      for (int c = 1; c <= 3; ++c)
        overlaid[c] = table[size_t(b[c]) * 256 + overlaid[c]];
    } else {
      overlayOnGrey(b, overlaid, 1);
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

// Eight 16-bit entries of `table` at `indices`, one per 32-bit lane, the upper half
// holding what follows each entry.
LUMI_AVX2_INLINE __m256i entriesAt(const uint16_t* table, __m256i indices) {
  return _mm256_i32gather_epi32(reinterpret_cast<const int*>(table), indices, 2);
}

// Eight stored words: the source's alpha and, where it is not 0, the colour.
LUMI_AVX2_INLINE __m256i storedWords(__m256i alphaWords, __m256i r, __m256i g, __m256i b) {
  const __m256i alpha = _mm256_and_si256(alphaWords, _mm256_set1_epi32(0xff));
  const __m256i colour = _mm256_or_si256(
      _mm256_or_si256(_mm256_slli_epi32(r, 8), _mm256_slli_epi32(g, 16)), _mm256_slli_epi32(b, 24));
  const __m256i transparent = _mm256_cmpeq_epi32(alpha, _mm256_setzero_si256());
  return _mm256_or_si256(alpha, _mm256_andnot_si256(transparent, colour));
}

// storeOverlaidGreyRow eight pixels at a time, where texel bytes store as themselves, while
// eight remain; pixels with a byte the table leaves undecided are then stored again one
// at a time.
// Returns how many pixels were stored.
LUMI_AVX2 int32_t storeGreyWords(const uint8_t* base, const uint8_t* dots, const GridRow& row) {
  const uint16_t* table = greyOverlayTable();
  const __m256i low = _mm256_set1_epi32(0xff), undecided = _mm256_set1_epi32(kUndecided);
  int32_t x = 0;
  for (; x + 8 <= row.width; x += 8) {
    const __m256i colour =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(base + size_t(x) * 4));
    const __m256i dot = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dots + size_t(x) * 4));
    const __m256i sum = _mm256_slli_epi32(
        _mm256_add_epi32(_mm256_add_epi32(byteLanes(colour, 8), byteLanes(colour, 16)),
                         byteLanes(colour, 24)),
        8);
    const __m256i r = entriesAt(table, _mm256_add_epi32(sum, byteLanes(dot, 8)));
    const __m256i g = entriesAt(table, _mm256_add_epi32(sum, byteLanes(dot, 16)));
    const __m256i b = entriesAt(table, _mm256_add_epi32(sum, byteLanes(dot, 24)));
    const __m256i alpha = loadWords(row.source + size_t(x) * 4, 4);
    storeWords(row.target + size_t(x) * 4, 4,
               storedWords(alpha, _mm256_and_si256(r, low), _mm256_and_si256(g, low),
                           _mm256_and_si256(b, low)));
    const __m256i open = _mm256_and_si256(_mm256_or_si256(_mm256_or_si256(r, g), b), undecided);
    int lanes = _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(open, undecided)));
    for (; lanes != 0; lanes &= lanes - 1) {
      const int32_t at = x + __builtin_ctz(unsigned(lanes));
      storeOverlaidPixels(base, dots, row, at, at + 1, DotBase::Grey);
    }
  }
  return x;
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
    __m256i channels[3];
    for (int c = 0; c < 3; ++c) {
      const __m256i index = _mm256_add_epi32(_mm256_slli_epi32(byteLanes(colour, 8 * (c + 1)), 8),
                                             byteLanes(dot, 8 * (c + 1)));
      channels[c] = _mm256_and_si256(
          _mm256_i32gather_epi32(reinterpret_cast<const int*>(table), index, 1), low);
    }
    const __m256i alpha = loadWords(row.source + size_t(x) * 4, 4);
    storeWords(row.target + size_t(x) * 4, 4,
               storedWords(alpha, channels[0], channels[1], channels[2]));
  }
  return x;
}

#endif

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
  if (avx2_lanes::enabled() && texelBytesStoreAsThemselves() && row.sourceStep == 4 &&
      row.targetStep == 4)
    x = storeGreyWords(base, dots, row);
#endif
  storeOverlaidPixels(base, dots, row, x, row.width, DotBase::Grey);
}

} // namespace halftone
