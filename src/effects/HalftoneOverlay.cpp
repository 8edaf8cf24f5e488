#include "effects/HalftoneOverlay.h"

#include "effects/HalftoneMath.h"
#include "effects/TextureRows.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <immintrin.h>

namespace halftone {

namespace {

// The stored byte of every overlay of a dot byte on a base byte, at [base × 256 + dot].
const uint8_t* storedOverlayTable() {
  static const std::array<uint8_t, 65536> table = [] {
    const uint8_t* overlay = overlayTable();
    const std::array<uint8_t, 256>& stored = storedTexelBytes();
    std::array<uint8_t, 65536> bytes{};
    for (size_t i = 0; i < bytes.size(); ++i)
      bytes[i] = stored[overlay[i]];
    return bytes;
  }();
  return table.data();
}

void overlayOnColour(const uint8_t* s, uint8_t* d, size_t count) {
  const uint8_t* table = overlayTable();
  for (size_t i = 0; i < count; ++i, s += 4, d += 4)
    for (int c = 1; c <= 3; ++c)
      d[c] = table[size_t(s[c]) * 256 + d[c]];
}

// overlayByte for a base and blend within 0..1, where the overlay stays within 0..1 too:
// truncating × 255 needs no clamp then.
uint8_t overlayUnitByte(double base, double blend) {
  const double out = base < 0.5 ? 2.0 * base * blend : 1.0 - 2.0 * (1.0 - base) * (1.0 - blend);
  return uint8_t(int32_t(out * 255.0));
}

// The grey of two pixels, each in its lane.
__m128d greyOfTwo(const uint8_t* s, const double* unit) {
  const __m128d first = _mm_set_pd(unit[s[6]], unit[s[2]]);
  const __m128d second = _mm_set_pd(unit[s[5]], unit[s[1]]);
  const __m128d third = _mm_set_pd(unit[s[7]], unit[s[3]]);
  return _mm_div_pd(_mm_add_pd(_mm_add_pd(first, second), third), _mm_set1_pd(3.0));
}

// overlayUnitByte of the greys of two pixels and their channel c bytes of d, lane by
// lane with the same double steps and both branches worked out.
void overlayTwoOnGrey(uint8_t* d, __m128d grey, const double* unit) {
  const __m128d one = _mm_set1_pd(1.0), two = _mm_set1_pd(2.0), full = _mm_set1_pd(255.0);
  const __m128d dark = _mm_cmplt_pd(grey, _mm_set1_pd(0.5));
  const __m128d twiceGrey = _mm_mul_pd(two, grey);
  const __m128d twiceRest = _mm_mul_pd(two, _mm_sub_pd(one, grey));
  for (int c = 1; c <= 3; ++c) {
    const __m128d blend = _mm_set_pd(unit[d[4 + c]], unit[d[c]]);
    const __m128d low = _mm_mul_pd(twiceGrey, blend);
    const __m128d high = _mm_sub_pd(one, _mm_mul_pd(twiceRest, _mm_sub_pd(one, blend)));
    const __m128d out = _mm_or_pd(_mm_and_pd(dark, low), _mm_andnot_pd(dark, high));
    const __m128i bytes = _mm_cvttpd_epi32(_mm_mul_pd(out, full));
    d[c] = uint8_t(_mm_cvtsi128_si32(bytes));
    d[4 + c] = uint8_t(_mm_cvtsi128_si32(_mm_srli_si128(bytes, 4)));
  }
}

#pragma GCC push_options
#pragma GCC target("avx2")

// Byte C of four pixels' words, one per 32-bit lane.
template <int C> __m128i channelOfFour(__m128i words) {
  return _mm_and_si128(_mm_srli_epi32(words, 8 * C), _mm_set1_epi32(0xFF));
}

// overlayTwoOnGrey for four pixels, in AVX2 lanes: the same double steps lane by lane.
void overlayFourOnGrey(const uint8_t* s, uint8_t* d, const double* unit) {
  const __m128i source = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
  const __m128i dots = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d));
  const __m256d every = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
  auto units = [unit, every](__m128i bytes) {
    return _mm256_mask_i32gather_pd(_mm256_setzero_pd(), unit, bytes, every, 8);
  };
  const __m256d one = _mm256_set1_pd(1.0), two = _mm256_set1_pd(2.0), full = _mm256_set1_pd(255.0);
  const __m256d grey = _mm256_div_pd(
      _mm256_add_pd(_mm256_add_pd(units(channelOfFour<2>(source)), units(channelOfFour<1>(source))),
                    units(channelOfFour<3>(source))),
      _mm256_set1_pd(3.0));
  const __m256d dark = _mm256_cmp_pd(grey, _mm256_set1_pd(0.5), _CMP_LT_OQ);
  const __m256d twiceGrey = _mm256_mul_pd(two, grey);
  const __m256d twiceRest = _mm256_mul_pd(two, _mm256_sub_pd(one, grey));
  auto overlaid = [&](__m128i blendBytes) {
    const __m256d blend = units(blendBytes);
    const __m256d low = _mm256_mul_pd(twiceGrey, blend);
    const __m256d high = _mm256_sub_pd(one, _mm256_mul_pd(twiceRest, _mm256_sub_pd(one, blend)));
    return _mm256_cvttpd_epi32(_mm256_mul_pd(_mm256_blendv_pd(high, low, dark), full));
  };
  const __m128i out =
      _mm_or_si128(_mm_or_si128(_mm_and_si128(dots, _mm_set1_epi32(0xFF)),
                                _mm_slli_epi32(overlaid(channelOfFour<1>(dots)), 8)),
                   _mm_or_si128(_mm_slli_epi32(overlaid(channelOfFour<2>(dots)), 16),
                                _mm_slli_epi32(overlaid(channelOfFour<3>(dots)), 24)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d), out);
}

// Four pixels at a time while four remain; returns how many were done.
size_t overlayFoursOnGrey(const uint8_t* s, uint8_t* d, size_t count, const double* unit) {
  size_t i = 0;
  for (; i + 4 <= count; i += 4, s += 16, d += 16)
    overlayFourOnGrey(s, d, unit);
  return i;
}

#pragma GCC pop_options

void overlayOnGrey(const uint8_t* s, uint8_t* d, size_t count) {
  const double* unit = byteUnits();
  static const bool avx2 = __builtin_cpu_supports("avx2");
  size_t i = 0;
  if (avx2) {
    i = overlayFoursOnGrey(s, d, count, unit);
    s += i * 4;
    d += i * 4;
  }
  for (; i + 2 <= count; i += 2, s += 8, d += 8)
    overlayTwoOnGrey(d, greyOfTwo(s, unit), unit);
  for (; i < count; ++i, s += 4, d += 4) {
    const double grey = (unit[s[2]] + unit[s[1]] + unit[s[3]]) / 3.0;
    for (int c = 1; c <= 3; ++c)
      d[c] = overlayUnitByte(grey, unit[d[c]]);
  }
}

} // namespace

void overlayOnSource(const uint8_t* source, uint8_t* dots, size_t count, DotBase base) {
  if (base == DotBase::Grey)
    overlayOnGrey(source, dots, count);
  else
    overlayOnColour(source, dots, count);
}

void storeOverlaidRow(const uint8_t* base, const uint8_t* dots, const GridRow& row) {
  const uint8_t* table = storedOverlayTable();
  const uint8_t* source = row.source;
  uint8_t* target = row.target;
  for (int32_t x = 0; x < row.width; ++x, base += 4, dots += 4) {
    // Every byte looked up, then the colour kept only where the alpha byte is not 0.
    const uint32_t alpha = source[0];
    const uint32_t colour = uint32_t(table[size_t(base[1]) * 256 + dots[1]]) << 8 |
                            uint32_t(table[size_t(base[2]) * 256 + dots[2]]) << 16 |
                            uint32_t(table[size_t(base[3]) * 256 + dots[3]]) << 24;
    const uint32_t word = alpha | (alpha == 0 ? 0u : colour);
    std::memcpy(target, &word, 4);
    source += row.sourceStep;
    target += row.targetStep;
  }
}

} // namespace halftone
