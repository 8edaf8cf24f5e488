#pragma once

#include "kernels/Pixel.h"
#include "kernels/WorkingImage.h"

// Neighbourhood helpers of the edge, comic and mosaic looks. All read the working image
// they are given (red, green, blue in bytes 1..3).

// The pixel at (x, y) with the coordinates first clamped into the image; black without a
// working image.
pixel_t clampedSourcePixel(const WorkingImage& image, int x, int y);
// (R + G + B) / 255 / 3 of the clamped pixel, in double precision.
double clampedGrey(const WorkingImage& image, int x, int y);

// Per-channel minimum (from 1) and maximum (from 0) over columns min(x0, x1) .. max - 1
// and rows likewise, with clamped reads. An empty range leaves 1 and 0.
void get_flat_min_max(const WorkingImage& image, int x0, int y0, int x1, int y1, float min[3],
                      float max[3]);

// Grey Sobel magnitude on blocks of n x n pixels: the pixel's block corner and each
// neighbour sample are snapped down to a multiple of n (s - s % n, remainder towards
// zero), so every pixel of a block shares one value. 0 as soon as a snapped sample lies
// outside the image. With jitter each coordinate is scaled by a lumi_random() factor in
// jmin .. jmax, drawn x first, in neighbour order (none after a sample outside).
float do_mosaic_edge_detection(const WorkingImage& image, int x, int y, bool jitter, float r,
                               float jmin, float jmax, int n);

// The soft glow the film-style looks add: the mean of the eight neighbours at distance 3,
// its contrast raised by 1.5 around mid-grey, averaged over the channels, times 0.1.
double softGlow(const WorkingImage& image, int x, int y);

// The brightness an edge of strength e (0..1) leaves, in `steps` equal steps:
// trunc((1 - e) x steps) / steps. Fewer than one step counts as one.
float posterizedEdgeFactor(float e, int steps);

// Grey 0.3 R + 0.59 G + 0.11 B in all three channels.
pixel_t do_filter_environment(pixel_t c);
// v minus its integer part (truncation, so negative v gives a negative fraction).
float frac(float v);
// A five-step ramp of h: blue, cyan, green, yellow, red as 6h passes 1, 2, 3, 4.
pixel_t hsv(float h);
