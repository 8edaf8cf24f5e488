#pragma once

#include <cstdint>

// Box blurs whose radius grows with the distance from a sharp region, over 4-byte
// pixels. The _argb forms blur bytes 1, 2, 3 and the _rgba forms bytes 0, 1, 2; the
// fourth byte of the destination is not written. Radii are capped at `maxRadius` and
// at 255. Sums are exact integers, so the cost per pixel does not depend on the radius.

// Radius of pixel (x, y): the mean of a column radius growing with |x - cx| and a row
// radius growing with |y - cy|, both zero within `sharp` of the centre.
void blur_radial_argb(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                      int32_t srcRow, int32_t dstRow, int32_t cx, int32_t cy, int32_t maxRadius,
                      int32_t sharp);
void blur_radial_rgba(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                      int32_t srcRow, int32_t dstRow, int32_t cx, int32_t cy, int32_t maxRadius,
                      int32_t sharp);
// Radius growing with the row distance |y - cy| beyond `sharp`.
void blur_vertical_argb(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                        int32_t srcRow, int32_t dstRow, int32_t cy, int32_t maxRadius,
                        int32_t sharp);
void blur_vertical_rgba(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                        int32_t srcRow, int32_t dstRow, int32_t cy, int32_t maxRadius,
                        int32_t sharp);

// Nearest-neighbour resampling of the quadrilateral P0, P1, P2, P3 of a 32-bit image
// onto the width x height destination (rows of width pixels): P0 to P1 runs down the
// rows, P0 to P3 across the columns. Points outside the source, taken to be
// width x height with rows of `srcRowBytes`, give `background`.
void quad2rect(const uint32_t* src, uint32_t* dst, int32_t width, int32_t height,
               int32_t srcRowBytes, int32_t unused, uint32_t background, float x0, float y0,
               float x1, float y1, float x2, float y2, float x3, float y3);
// The same in fixed point with 11 fractional bits.
void quad2rect_i(const uint32_t* src, uint32_t* dst, int32_t width, int32_t height,
                 int32_t srcRowBytes, int32_t unused, uint32_t background, int32_t x0, int32_t y0,
                 int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3);
