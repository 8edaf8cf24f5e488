#include "kernels/ArgbBoxBlurSlider.h"

#include <algorithm>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "kernels/ColumnSums.h"
#include "kernels/ProcessorFeatures.h"

namespace {

int64_t clampRow(int64_t y, int32_t height) {
  return std::clamp<int64_t>(y, 0, height - 1);
}

// The column sums' move to the next row, made column by column as the row's pass leaves
// each column behind for good: columns first .. end - 1 are moved.
struct SlideDuringRow {
  const uint8_t* adding;
  const uint8_t* removing;
  int32_t first = 0, end = 0;
};

#if defined(__x86_64__)
// GCC 12's AVX-512 conversions start from a register it calls uninitialised.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

// floor(total / count) for four pixels' totals. In double: floor(total × reciprocal + 2^-30).
// The totals are below 2^31, so they convert exactly; the quotient is at most 255, and the
// reciprocal and the product are each rounded once, so the product lies within 2^-44 of
// the exact quotient. A quotient that is not whole lies at least 1 / count (over 2^-24
// here) below the next integer, so adding 2^-30 and truncating gives the floor.
__attribute__((target("avx2,avx512f,avx512bw,avx512vl"), always_inline)) inline __m256i
eightQuotientsInDouble(__m256i totals, __m512d reciprocal) {
  const __m512d nudge = _mm512_set1_pd(1.0 / double(1 << 30));
  return _mm512_cvttpd_epi32(
      _mm512_add_pd(_mm512_mul_pd(_mm512_cvtepi32_pd(totals), reciprocal), nudge));
}

__attribute__((target("avx2,avx512f,avx512bw,avx512vl"), always_inline)) inline __m512i
quotientsInDouble(__m512i totals, double reciprocal) {
  const __m512d scale = _mm512_set1_pd(reciprocal);
  return _mm512_inserti64x4(
      _mm512_castsi256_si512(eightQuotientsInDouble(_mm512_castsi512_si256(totals), scale)),
      eightQuotientsInDouble(_mm512_extracti64x4_epi64(totals, 1), scale), 1);
}

// The same in float, for windows of at most kMostInFloat pixels: the totals stay below 2^24
// and convert exactly. The reciprocal and the product are rounded once each (relative
// 2^-24), which moves a quotient of at most 255 by less than 3.1e-5; adding the nudge 2^-13
// rounds once more (by at most 2^-16 below 256). So a whole quotient q
// comes out at least q + 2^-13 - 4.7e-5 > q, and one below q + 1 by 1 / count (at least
// 1.68e-4) comes out below q + 1 - 1.68e-4 + 2^-13 + 4.7e-5 < q + 1: truncating gives the
// floor.
constexpr uint32_t kMostInFloat = 5929; // 77 × 77
__attribute__((target("avx2,avx512f,avx512bw,avx512vl"), always_inline)) inline __m512i
quotientsInFloat(__m512i totals, float reciprocal) {
  const __m512 q =
      _mm512_add_ps(_mm512_mul_ps(_mm512_cvtepi32_ps(totals), _mm512_set1_ps(reciprocal)),
                    _mm512_set1_ps(1.0f / float(1 << 13)));
  return _mm512_cvttps_epi32(q);
}

template <bool InFloat>
__attribute__((target("avx2,avx512f,avx512bw,avx512vl"), always_inline)) inline __m512i
quotients(__m512i totals, double reciprocal) {
  if constexpr (InFloat)
    return quotientsInFloat(totals, float(reciprocal));
  else
    return quotientsInDouble(totals, reciprocal);
}

// The totals of pixels x .. x + 3 and those of x + 4 (`total`, moved on). Away from the row's
// ends, the four columns entering and leaving the window are contiguous: the totals are
// `total` plus the running sum of their differences.
__attribute__((target("avx2,avx512f,avx512bw,avx512vl"), always_inline)) inline __m512i
fourTotals(__m128i& total, const uint32_t* sums, int32_t x, int32_t radius, int32_t lastX) {
  if (x >= radius && x + 4 + radius <= lastX) {
    const __m512i zero = _mm512_setzero_si512();
    const __m512i d = _mm512_sub_epi32(_mm512_loadu_si512(sums + size_t(x + radius + 1) * 4),
                                       _mm512_loadu_si512(sums + size_t(x - radius) * 4));
    __m512i running = _mm512_add_epi32(d, _mm512_alignr_epi32(d, zero, 12));
    running = _mm512_add_epi32(running, _mm512_alignr_epi32(running, zero, 8));
    const __m512i totals =
        _mm512_add_epi32(_mm512_broadcast_i32x4(total), _mm512_alignr_epi32(running, zero, 12));
    total = _mm_add_epi32(total, _mm512_extracti32x4_epi32(running, 3));
    return totals;
  }
  const __m128i t0 = total;
  const __m128i t1 = slideWindowTotals(t0, sums, x, radius, lastX);
  const __m128i t2 = slideWindowTotals(t1, sums, x + 1, radius, lastX);
  const __m128i t3 = slideWindowTotals(t2, sums, x + 2, radius, lastX);
  total = slideWindowTotals(t3, sums, x + 3, radius, lastX);
  return _mm512_inserti64x4(_mm512_castsi256_si512(_mm256_set_m128i(t1, t0)),
                            _mm256_set_m128i(t3, t2), 1);
}

// After the block of pixels x .. x + 3, columns x - radius .. x - radius + 3 are read no more
// in this row (column 0, read for every pixel up to x = radius, is left to the caller):
// they take the next row's sums while they are at hand.
__attribute__((target("avx2,avx512f,avx512bw,avx512vl"), always_inline)) inline void
slideLeftColumns(uint32_t* sums, int32_t x, int32_t radius, SlideDuringRow& slide) {
  const int32_t column = x - radius;
  if (column < 1) return;
  const size_t at = size_t(column) * 4;
  const __m512i adding =
      _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(slide.adding + at)));
  const __m512i removing =
      _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(slide.removing + at)));
  _mm512_storeu_si512(sums + at, _mm512_add_epi32(_mm512_loadu_si512(sums + at),
                                                  _mm512_sub_epi32(adding, removing)));
  if (slide.end == 0) slide.first = column;
  slide.end = column + 4;
}

// One blurred row, four pixels at a time, bytes 1..3 stored with one masked store (byte 0
// neither read nor written), the column sums moving on behind it. Answers how many pixels it
// stored; `totals` move on with them.
template <bool InFloat>
__attribute__((target("avx2,avx512f,avx512bw,avx512vl"))) int32_t
divideRowAvx512(uint32_t* sums, int32_t width, int32_t radius, double reciprocal,
                uint32_t totals[4], uint8_t* out, SlideDuringRow& slide) {
  const int32_t lastX = width - 1;
  __m128i total = _mm_loadu_si128(reinterpret_cast<const __m128i*>(totals));
  int32_t x = 0;
  // Sixteen pixels' quotients packed into one vector: the packs leave pixel i of block k in
  // dword 4 i + k, which the permutation puts back at 4 k + i.
  const __m512i order = _mm512_set_epi32(15, 11, 7, 3, 14, 10, 6, 2, 13, 9, 5, 1, 12, 8, 4, 0);
  for (; x + 16 <= width; x += 16) {
    const __m512i q0 = quotients<InFloat>(fourTotals(total, sums, x, radius, lastX), reciprocal);
    slideLeftColumns(sums, x, radius, slide);
    const __m512i q1 =
        quotients<InFloat>(fourTotals(total, sums, x + 4, radius, lastX), reciprocal);
    slideLeftColumns(sums, x + 4, radius, slide);
    const __m512i q2 =
        quotients<InFloat>(fourTotals(total, sums, x + 8, radius, lastX), reciprocal);
    slideLeftColumns(sums, x + 8, radius, slide);
    const __m512i q3 =
        quotients<InFloat>(fourTotals(total, sums, x + 12, radius, lastX), reciprocal);
    slideLeftColumns(sums, x + 12, radius, slide);
    const __m512i bytes =
        _mm512_packus_epi16(_mm512_packus_epi32(q0, q1), _mm512_packus_epi32(q2, q3));
    _mm512_mask_storeu_epi8(out + size_t(x) * 4, _cvtu64_mask64(0xEEEEEEEEEEEEEEEEull),
                            _mm512_permutexvar_epi32(order, bytes));
  }
  for (; x + 4 <= width; x += 4) {
    const __m512i t = fourTotals(total, sums, x, radius, lastX);
    slideLeftColumns(sums, x, radius, slide);
    _mm_mask_storeu_epi8(out + size_t(x) * 4, 0xEEEE,
                         _mm512_cvtepi32_epi8(quotients<InFloat>(t, reciprocal)));
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(totals), total);
  return x;
}

#pragma GCC diagnostic pop
#endif

} // namespace

bool ArgbBoxBlurSlider::handles(int32_t radius) {
  if (radius < 0) return false;
  const uint64_t side = 2 * uint64_t(radius) + 1;
  return side * side * 255 < (uint64_t(1) << 31);
}

ArgbBoxBlurSlider::ArgbBoxBlurSlider(const uint8_t* src, int32_t width, int32_t height,
                                     int32_t srcRow, int32_t radius)
    : m_src(src), m_width(width), m_height(height), m_srcRow(srcRow), m_radius(radius),
      m_count(uint32_t((2 * radius + 1) * (2 * radius + 1))), m_reciprocal(1.0 / double(m_count)),
      m_sums(size_t(width) * 4) {}

const uint8_t* ArgbBoxBlurSlider::rowAt(int64_t y) const {
  return m_src + clampRow(y, m_height) * m_srcRow;
}

void ArgbBoxBlurSlider::start(int32_t y) {
  std::fill(m_sums.begin(), m_sums.end(), 0u);
  for (int64_t k = int64_t(y) - m_radius; k <= int64_t(y) + m_radius; ++k)
    add_row_to_sums(m_sums.data(), rowAt(k), m_sums.size());
  m_y = y;
}

// The window's totals at pixel 0: the first column counted once for itself and once for
// every position left of the row, the last column for every position right of it.
void ArgbBoxBlurSlider::firstTotals(uint32_t totals[4]) const {
  const int32_t lastX = m_width - 1, inside = std::min(m_radius, lastX);
  for (int b = 0; b < 4; ++b) {
    totals[b] = uint32_t(m_radius + 1) * m_sums[size_t(b)];
    for (int32_t i = 1; i <= inside; ++i)
      totals[b] += m_sums[size_t(i) * 4 + size_t(b)];
    totals[b] += uint32_t(m_radius - inside) * m_sums[size_t(lastX) * 4 + size_t(b)];
  }
}

void ArgbBoxBlurSlider::divideRowScalar(int32_t from, uint32_t totals[4], uint8_t* out) const {
  const int32_t lastX = m_width - 1;
  for (int32_t x = from; x < m_width; ++x) {
    for (int b = 1; b < 4; ++b)
      out[size_t(x) * 4 + size_t(b)] = uint8_t(totals[b] / m_count);
    const uint32_t* entering = &m_sums[size_t(std::min(x + m_radius + 1, lastX)) * 4];
    const uint32_t* leaving = &m_sums[size_t(std::max(x - m_radius, 0)) * 4];
    for (int b = 0; b < 4; ++b)
      totals[b] += entering[b] - leaving[b];
  }
}

void ArgbBoxBlurSlider::blurRow(uint8_t* out) {
  uint32_t totals[4];
  firstTotals(totals);
  int32_t done = 0;
  const uint8_t* adding = rowAt(int64_t(m_y) + m_radius + 1);
  const uint8_t* removing = rowAt(int64_t(m_y) - m_radius);
  SlideDuringRow slide{adding, removing};
#if defined(__x86_64__)
  if (processor_features::hasAvx512BwVl())
    done = m_count <= kMostInFloat ? divideRowAvx512<true>(m_sums.data(), m_width, m_radius,
                                                           m_reciprocal, totals, out, slide)
                                   : divideRowAvx512<false>(m_sums.data(), m_width, m_radius,
                                                            m_reciprocal, totals, out, slide);
#endif
  // The last few pixels (or all of them without AVX-512), from the totals reached.
  divideRowScalar(done, totals, out);
  // The columns the pass did not move on: those before and after the ones it did.
  const size_t first = size_t(slide.first) * 4, end = size_t(slide.end) * 4;
  slide_row_sums(m_sums.data(), adding, removing, first);
  slide_row_sums(m_sums.data() + end, adding + end, removing + end, m_sums.size() - end);
  ++m_y;
}
