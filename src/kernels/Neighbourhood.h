#pragma once

#include <cstdint>
#include <vector>

#include "kernels/Pixel.h"

namespace graphics {
class Image;
}
class WorkingImage;

// Small samplers of a working image (red, green, blue in bytes 1..3) around the pixel an effect is
// computing. Channel values are bytes / 255. None allocates; only do_edge_detection and
// do_test_edge_detection with jitter touch state (the lumi_random() sequence).

// (channel - L) x s + L with L = 0.33 r + 0.59 g + 0.11 b. Inline, as looks call it
// once per pixel.
inline pixel_t do_saturation(pixel_t c, float s) {
  const float L = static_cast<float>(0.33 * c.r + 0.59 * c.g + 0.11 * c.b);
  return {(c.r - L) * s + L, (c.g - L) * s + L, (c.b - L) * s + L};
}

// Mean of the eight neighbours at distance r that lie inside the image (black when
// none does).
pixel_t do_blur(const WorkingImage& image, int x, int y, float r);
// The same over a caller's buffer of w x h pixels of 4 bytes.
pixel_t do_blur_data(const uint8_t* buffer, int w, int h, int x, int y, float r);
// Box mean over columns x - r .. x + r - 1 and rows y - r .. y + r - 1, edges
// replicated (black for r < 1).
pixel_t do_blur2(const WorkingImage& image, int x, int y, int r);
// Integer box mean on the grid of `step` over the 2r window, outside samples skipped.
pixel_t do_blur3(const WorkingImage& image, int x, int y, int r, int step);

// Sobel magnitude of the grey values of the eight neighbours at distance r, 0..1.
// With jitter each neighbour's distance is scaled by factors drawn in jmin..jmax.
float do_edge_detection(const WorkingImage& image, int x, int y, bool jitter, float r, float jmin,
                        float jmax);
float do_test_edge_detection(const WorkingImage& image, int x, int y, bool jitter, float r,
                             float jmin, float jmax);

pixel_t get_blur_pixel(const WorkingImage& image, int x, int y);
pixel_t get_flat(const WorkingImage& image, int x0, int y0, int x1, int y1, bool take_max);
// info: mean r, g, b, then the spread (n sum v^2 - (sum v)^2) / n of each.
void get_region_info(const WorkingImage& image, float info[6], int x0, int y0, int x1, int y1);
pixel_t do_kuwahara(const WorkingImage& image, int x, int y);
pixel_t do_sharpen(const WorkingImage& image, int x, int y);

// A copy of the image's bytes, row after row as stored.
std::vector<uint8_t> CopyImagePixels(const graphics::Image& image);
