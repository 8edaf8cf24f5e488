#pragma once

#include <cstdint>

// Further non-local-means filters beside `denoise` (kernels/NlmdDenoise.h), for
// experiments: they share its similarity thresholds (t0 = 2m and t1 = t0 + h sqrt(8 m^2
// x patch term / 3), m the mean of the squared sigmas) and its linear weight, falling
// from 1 at t0 to 0 at t1. Unlike `denoise` they keep the input value of a pixel that
// found no similar pixel at all (a sigma of 0), instead of turning it black.
//
// A patch kernel, where taken, is a kernel_size x kernel_size block of weights used when
// kernel_size is 2 x patch_radius + 1 (otherwise, or when null, patches are unweighted);
// it is scaled to unit sum first, and the patch term becomes the sum of its squared
// weights (1 / (2 patch_radius + 1)^2 without a kernel).

// 8-bit planes of the unpadded image, integer distances and weights (1 below t0, else
// the linear weight truncated), symmetric accumulation over the lower half window into
// 64-bit sums. The patch radius shrinks near the border. Prints "all_n: %u" and
// "use_n: %u" (pairs compared, pairs below t1).
void nlmeans_int(int patch_radius, int search_radius, float h, float sigma_r, float sigma_g,
                 float sigma_b, const uint8_t* in_r, const uint8_t* in_g, const uint8_t* in_b,
                 uint8_t* out_r, uint8_t* out_g, uint8_t* out_b, int width, int height);

// Full (2 search_radius + 1)^2 window around every pixel, each pixel accumulating only
// its own mean; patches read the nearest pixel inside the image.
void nlmeans_sliding_window(int patch_radius, int search_radius, const float* kernel,
                            int kernel_size, float h, float sigma_r, float sigma_g, float sigma_b,
                            const float* in_r, const float* in_g, const float* in_b, float* out_r,
                            float* out_g, float* out_b, int width, int height);

// As nlmeans_sliding_window with the window visited every `search_step` pixels in each
// direction (1 and below: every pixel).
void nlmeans_org(int patch_radius, int search_radius, int search_step, const float* kernel,
                 int kernel_size, float h, float sigma_r, float sigma_g, float sigma_b,
                 const float* in_r, const float* in_g, const float* in_b, float* out_r,
                 float* out_g, float* out_b, int width, int height);

// One plane. With `aggregate` non-zero, every pixel of a matching patch receives the
// weighted patch (patch-wise aggregation); otherwise only the centre does. The result
// is blended with the input: out = 0.85 x mean + 0.15 x in.
void nlmeans(int patch_radius, int search_radius, int aggregate, const float* kernel,
             int kernel_size, float h, float sigma, const float* in, float* out, int width,
             int height);
