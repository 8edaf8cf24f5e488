#include "effects/HalftoneOverlay.h"

#include "effects/HalftoneMath.h"

#include <cstddef>
#include <emmintrin.h>

namespace halftone {

namespace {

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

void overlayOnGrey(const uint8_t* s, uint8_t* d, size_t count) {
  const double* unit = byteUnits();
  size_t i = 0;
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

} // namespace halftone
