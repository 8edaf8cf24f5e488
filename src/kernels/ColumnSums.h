#pragma once

#include <cstddef>
#include <cstdint>

// Running column sums of byte rows for the box blurs, eight or sixteen bytes at a time
// as the processor allows.

// sums[i] += row[i] for i < n.
void add_row_to_sums(uint32_t* sums, const uint8_t* row, size_t n);
// sums[i] += rows[r × rowStep + i] for every r < count and i < n.
void add_rows_to_sums(uint32_t* sums, const uint8_t* rows, ptrdiff_t rowStep, int count, size_t n);
// sums[i] += adding[i] - removing[i] for i < n (unsigned, wrapping).
void slide_row_sums(uint32_t* sums, const uint8_t* adding, const uint8_t* removing, size_t n);

// Whether the box blurs take their AVX2 paths: the processor has them and testing did
// not ask for the baseline ones.
bool box_blurs_use_avx2();
// Makes the box blurs take their SSE2 paths, to check them against the wider ones.
void use_baseline_box_blurs_for_testing(bool baselineOnly);
