#pragma once

#include <cstdint>
#include <functional>

// Box blurs with a constant cost per pixel whatever the radius, edge maps and the
// blurred-edges images built on them. Sizes and row lengths are per call; a pixel
// stride is the distance in bytes from one pixel to the next. Sample positions outside
// the image repeat the nearest edge pixel.

// Box blur of one channel: `src` and `dst` point at the channel byte of the first
// pixel; `scratch` holds width 32-bit column sums. Radius 0 in a direction leaves that
// direction unblurred. Source and destination channel bytes must not overlap.
void fast_blur(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t srcRow,
               int32_t dstRow, int32_t srcStride, int32_t dstStride, int32_t radiusY,
               int32_t radiusX, uint32_t* scratch);
// fast_blur of bytes 1, 2, 3 of 4-byte pixels; destination byte 0 is not written.
void fast_blur_argb(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t srcRow,
                    int32_t dstRow, int32_t radiusY, int32_t radiusX);
// Rows first .. end - 1 of fast_blur_argb of the whole image, on the calling thread: the
// same bytes as the whole-image blur gives those rows, whatever the split into bands.
void fast_blur_argb_rows(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                         int32_t srcRow, int32_t dstRow, int32_t radiusY, int32_t radiusX,
                         int32_t first, int32_t end);
// Called with each destination row (its index and its first byte) as soon as the blur has
// written it, while it is still in the cache.
using BlurRowDone = std::function<void(int32_t y, uint8_t* row)>;
// fast_blur_argb_rows calling rowDone after each row.
void fast_blur_argb_rows(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                         int32_t srcRow, int32_t dstRow, int32_t radiusY, int32_t radiusX,
                         int32_t first, int32_t end, const BlurRowDone& rowDone);
// fast_blur of bytes 0, 1, 2 of 4-byte pixels; destination byte 3 is not written.
void fast_blur_rgba(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t srcRow,
                    int32_t dstRow, int32_t radiusY, int32_t radiusX);
// fast_blur of a one-byte image.
void fast_blur_mono(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t srcRow,
                    int32_t dstRow, int32_t radiusY, int32_t radiusX);

// Edge value of every pixel (255 on flat areas, 0 on strong edges) from the sum of
// bytes 1..3 of `src` into byte 0 of `dst`; both have rows of `row` bytes.
void edges_detection_argb_to_alpha_channel(const uint8_t* src, uint8_t* dst, int32_t width,
                                           int32_t height, int32_t row);
// The same from bytes 0..2 into byte 3 of the same buffer, for inner pixels; the first
// and last row and column get 255.
void edges_detection_rgba_to_alpha_channel(uint8_t* buffer, int32_t width, int32_t height,
                                           int32_t row);

// Grey blurred-edges image in bytes 1..3 of `dst` (bright on flat areas, dark along
// blurred edges). The last column of each row is taken as a copy of the one before it.
// The source is only read; `dst` byte 0 holds the unblurred edge map afterwards.
void fast_blur_ed_argb(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                       int32_t srcRow, int32_t dstRow, int32_t radiusY, int32_t radiusX);
// The same for R, G, B, X buffers, into bytes 0..2 of `dst`.
void fast_blur_ed_rgba(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                       int32_t srcRow, int32_t dstRow, int32_t radiusY, int32_t radiusX);
// The edge map fast_blur_ed_argb blurs (and leaves in byte 0), one byte per pixel in a
// plane of rows `width` bytes long.
void edge_map_plane_argb(const uint8_t* src, uint8_t* plane, int32_t width, int32_t height,
                         int32_t srcRow);
// fast_blur_ed_argb with a Gaussian (kernel row, size, grid step) in place of the box
// blur; destination rows are width x 4 bytes.
void fast_blur_ed_argb_gaussian(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                                int32_t srcRow, int32_t dstRow, int32_t unused1, int32_t unused2,
                                const float* kernel, int32_t kernelSize, int32_t step);

// Stack blur in place of the channels in bits 24-31, 16-23 and 8-15 of each word;
// every pixel gets 255 in bits 0-7. Radius below 1 leaves the pixels unchanged.
void stack_blur(uint32_t* pixels, int32_t width, int32_t height, int32_t radius);
