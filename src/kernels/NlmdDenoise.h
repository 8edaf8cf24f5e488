#pragma once

#include <cstdint>

// Non-local-means denoising of 8-bit colour images: every output pixel is a weighted mean
// of the pixels in its search window whose 3x3 surroundings look like its own.
//
// Rows are split into bands through foundation::runInRowBands; the result is bit-for-bit
// the one of a single thread, since every accumulator receives its terms in the same order
// whichever thread adds them. The progress callback is always called on the calling
// thread, between rows.

// Progress of a long denoise: the fraction done (0..1, never reaching 1) and the
// caller's context. Answer non-zero to go on, 0 to stop.
using nlm_progress_callback_t = int (*)(float progress, void* context);

// Per-pixel accumulator: weighted sums of red, green and blue, then the sum of weights.
struct rec_t {
  float r;
  float g;
  float b;
  float w;
};

// Resamples the ARGB source to the destination size (nearest neighbour) and denoises it
// into bytes 1..3 of the destination (byte 0 is never read nor written). h = 1.5 is the
// usual softness; sigma is the noise level (the planes are compared at 10 x sigma). A
// sigma of 0 means no denoising: the destination receives the resampled source. Returns false when
// the callback stopped the work (the pixels not yet reached are then black) or the buffers could
// not be allocated (nothing written).
bool denoise(const uint8_t* src, int src_width, int src_height, int src_bytes_per_row, uint8_t* dst,
             int dst_width, int dst_height, int dst_bytes_per_row, nlm_progress_callback_t callback,
             void* context, float h, float sigma);

// Planar denoiser over float planes (values 0..255) of width x height. The output planes
// are 0 where no pixel received a weight. Returns false when the callback stopped the
// weight pass; the output is still normalised and written.
bool nlmeans(int patch_radius, int search_radius, float h, float sigma_r, float sigma_g,
             float sigma_b, const float* in_r, const float* in_g, const float* in_b, float* out_r,
             float* out_g, float* out_b, int width, int height, nlm_progress_callback_t callback,
             void* context);

// Accumulates into `rec` (width x height records) the weighted colours of every pair of
// similar pixels, each unordered pair compared once from its upper end. p4..p6 are not
// read. Returns false when the callback said stop.
bool compute_weights(rec_t* rec, int patch_radius, int search_radius, float h, float sigma_r,
                     float sigma_g, float sigma_b, const float* in_r, const float* in_g,
                     const float* in_b, const float* p4, const float* p5, const float* p6,
                     int width, int height, nlm_progress_callback_t callback, void* context);

// Mean squared difference of the patches of radius `radius` around (x1, y1) and (x2, y2)
// of one plane, the centre pixel left out; 0 for radius 0.
float l2_distance(const float* plane, int x1, int y1, int x2, int y2, int radius, int width);
