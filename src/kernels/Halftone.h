#pragma once

#include <cstdint>
#include <functional>

// Whole-image kernels over packed ARGB buffers (rows of width x 4 bytes).

// Three-screen dot halftone of src into dst: white paper with a dot screen per
// channel, dots larger where the channel is darker. `radius` is the cell radius in
// pixels, at least 1. Reads bytes 1..3 of src; byte 0 of dst is not touched.
void color_halftone(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, float radius);
// The same, calling finishRows(first, end) for each band of rows of dst as soon as its
// bytes are final, on the thread that drew it, while they are still in the cache. Bands
// may finish in any order and at once; the halftone reads no byte of dst.
void color_halftone(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, float radius,
                    const std::function<void(int32_t first, int32_t end)>& finishRows);

// Posterises a box-blurred copy of src (box radius blur - 1, contrast in fixed point
// with 256 = unchanged, colour quantum step) and paints each 4-connected region of one
// quantised colour with the mean source colour. dst byte 0 is 2 everywhere afterwards.
// step and blur below 1 count as 1.
void smart_posterize(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t step,
                     int32_t blur, int32_t contrast);
