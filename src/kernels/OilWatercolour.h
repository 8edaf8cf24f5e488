#pragma once

#include <cstdint>

// Painterly kernels over ARGB buffers of 4 bytes a pixel, rows of width x 4 bytes.

// Oil colours: every output pixel (all four bytes) takes a blend of the mean colours of
// the intensity levels within a disc of radius trunc(size) / 2 around it, the most
// frequent levels dominating. The disc is cut by the image border.
void oilify(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, float size);

// Flattens the image into small regions (at most about 1000 pixels) of grey within
// `tolerance` of their first pixel, each painted with its mean colour in bytes 1..3.
// Byte 0 of dst is used as the visited mark and holds 1 afterwards.
void watercolor(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t tolerance);
