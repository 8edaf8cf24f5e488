#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

// Running column sums of byte rows for the box blurs, eight or sixteen bytes at a time
// as the processor allows.

// sums[i] += row[i] for i < n.
void add_row_to_sums(uint32_t* sums, const uint8_t* row, size_t n);
// sums[i] += rows[r × rowStep + i] for every r < count and i < n.
void add_rows_to_sums(uint32_t* sums, const uint8_t* rows, ptrdiff_t rowStep, int count, size_t n);
// sums[i] += adding[i] - removing[i] for i < n (unsigned, wrapping).
void slide_row_sums(uint32_t* sums, const uint8_t* adding, const uint8_t* removing, size_t n);

// Whether the box blurs take their AVX2 paths: processor_features offers AVX2 (tests cap
// it to check the SSE2 paths against the wider ones).
bool box_blurs_use_avx2();

#if defined(__x86_64__)
// A box window's four channel totals moved from pixel x to pixel x + 1 along a row of column
// sums (four per pixel): the column entering the window added, the one leaving it taken
// away, both clamped to the row's last column and its first.
__attribute__((target("avx2"), always_inline)) inline __m128i
slideWindowTotals(__m128i total, const uint32_t* sums, int32_t x, int32_t radius, int32_t lastX) {
  const __m128i entering = _mm_loadu_si128(
      reinterpret_cast<const __m128i*>(sums + size_t(std::min(x + radius + 1, lastX)) * 4));
  const __m128i leaving =
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + size_t(std::max(x - radius, 0)) * 4));
  return _mm_add_epi32(total, _mm_sub_epi32(entering, leaving));
}
#endif
