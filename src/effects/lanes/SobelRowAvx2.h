#pragma once

#include <cstdint>

// The grey Sobel magnitudes of a row eight pixels at a time, for processors with AVX2: the
// very integer greys, integer differences and double square roots of the scalar row (and so
// its bytes).
namespace sobel_avx2 {

// Only where avx2_lanes::enabled() (effects/Avx2Lanes.h), for four-byte pixels.
// Integer grey (R + G + B) / 3 of the first whole eights of a row into out[1 ..]; the number
// of pixels done.
int paddedGreys(const uint8_t* row, int width, int* out);

// Sobel magnitudes of the first whole eights of a row from the padded greys of it and its
// neighbour rows, 0..1; the number of pixels done.
int magnitudes(const int* above, const int* level, const int* below, int width, float* edge);

// Per column of the first whole eights of three rows of four-byte pixels, with their integer
// greys: before + after + 2 × at into sums, after - before into differences; the number of
// columns done.
int columnSums(const uint8_t* before, const uint8_t* at, const uint8_t* after, int width, int* sums,
               int* differences);

} // namespace sobel_avx2
