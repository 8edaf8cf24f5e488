#pragma once

#include <cstdint>
#include <functional>

// One brush bitmap of 4-byte pixels. Coverage is byte 1: 0 paints fully, 255 not at all.
struct image_t {
  uint8_t* data;
  int32_t width;
  int32_t height;
  int32_t bpr;
};

// Repaints src with brush strokes into bytes 1..3 of dst (same size): a box-blurred
// background, then a dense layer of small strokes and a sparser layer of larger ones,
// each brush tinted with the source colour under it. dst byte 0 is not written. Draws
// from lumi_rand(); each call makes and frees its own scaled copies of the brushes
// (OilBrushCopies). With no brushes only the background is painted.
void oil_paint_filter(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                      int32_t srcRow, int32_t dstRow, const image_t* brushes, int32_t count,
                      float scale);
// oil_paint_filter, handing each run of painted rows first .. end - 1 to finish(first, end)
// while it is still in the painting thread's cache; finish runs on several threads at once,
// on different rows. An empty finish is not called.
void oil_paint_filter_rows(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                           int32_t srcRow, int32_t dstRow, const image_t* brushes, int32_t count,
                           float scale, const std::function<void(int32_t, int32_t)>& finish);
// The box blur radius of oil_paint_filter's background at `scale`.
int32_t oil_paint_blur_radius(float scale);
// oil_paint_filter's strokes alone (the same draws), over a painting that already holds
// the background. With step > 1 the painting holds only the picture pixels whose column
// and row are multiples of step, side by side: picture pixel (x, y) is painting pixel
// (x / step, y / step); those get the bytes oil_paint_filter gives them.
void oil_paint_strokes(const uint8_t* src, int32_t width, int32_t height, int32_t srcRow,
                       uint8_t* painting, int32_t paintingRow, const image_t* brushes,
                       int32_t count, float scale, int32_t step);

// Stamps the brush with its top-left corner at (left, top), tinted with (r, g, b),
// clipped to the destination.
void draw_image(const uint8_t* brush, uint8_t* dst, int32_t brushWidth, int32_t brushHeight,
                int32_t dstWidth, int32_t dstHeight, int32_t brushRow, int32_t dstRow, int32_t left,
                int32_t top, int32_t r, int32_t g, int32_t b);

// Copy j (1..4) of a brush: (1 - 0.1 j) x scale x 0.5 of its size, bilinear, bytes 1..3.
// The caller releases it with free_scaled_brush.
image_t oil_paint_scaled_brush(const image_t& brush, int32_t j, float scale);
void free_scaled_brush(image_t& copy);
