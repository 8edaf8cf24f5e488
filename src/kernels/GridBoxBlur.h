#pragma once

#include <cstdint>

// The box blur of fast_blur (every byte of `pixelBytes`-byte pixels, samples outside the
// image repeating the nearest edge pixel) taken only at the pixels (i × step, j × step)
// of a width × height source: pixel i of `dst` row j (rows dstRow bytes, pixels
// pixelBytes bytes) gets the bytes the full-size blur gives source pixel
// (i × step, j × step). The window sums are integers, so summing in another order gives
// the same bytes; the grid costs about one read of the source and no full-size output.
void grid_box_blur(const uint8_t* src, int32_t width, int32_t height, int32_t srcRow,
                   int32_t pixelBytes, int32_t radiusY, int32_t radiusX, int32_t step, uint8_t* dst,
                   int32_t dstRow);

// Pixels of a grid of `step` along a side of `size` pixels.
inline int32_t grid_count(int32_t size, int32_t step) {
  return step < 1 ? size : (size + step - 1) / step;
}
