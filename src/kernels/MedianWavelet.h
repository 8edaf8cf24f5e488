#pragma once

#include <cstdint>

// A constant-time median filter and a wavelet-threshold denoiser, with the small
// array allocators they use.

// 2-D arrays are arrays of separately allocated rows; 1-D arrays plain blocks. With
// `zero` the memory is cleared. A failed allocation prints "<name>: NULL pointer",
// reports the system error and yields null (everything allocated so far released).
float** allocate_2d_float(int rows, int cols, int zero);
double** allocate_2d_double(int rows, int cols, int zero);
int** allocate_2d_int(int rows, int cols, int zero);
void free_2d_float(float** array, int rows);
void free_2d_double(double** array, int rows);
void free_2d_int(int** array, int rows);
float* allocate_1d_float(int count, int zero);
double* allocate_1d_double(int count, int zero);
int* allocate_1d_int(int count, int zero);
unsigned char* allocate_1d_uchar(int count, int zero);

// Median of the (2r+1) x (2r+1) window of every sample of 8-bit interleaved images
// with `channels` channels (rows `srcStep` / `dstStep` bytes apart), edge samples
// repeated beyond the border. The image is filtered in vertical stripes sized so that
// their column histograms fit `memsize` bytes. Needs width and height of at least
// 2r + 1 and distinct src and dst; otherwise it reports on standard error and leaves
// dst alone.
void ctmf(const unsigned char* src, unsigned char* dst, int width, int height, int srcStep,
          int dstStep, int r, int channels, unsigned long memsize);

// Wavelet-threshold denoising of bytes 1, 2, 3 of an ARGB image into dst (byte 0 not
// written): each colour plane is denoised by wavelet_denoise and rounded into 0..255.
void denoise_wav(const uint8_t* src, int width, int height, int srcBytesPerRow, uint8_t* dst,
                 int dstBytesPerRow, float threshold);

// One float plane, height rows of width samples: a 4-level transform of each of the
// 2 x 2 cyclic shifts of the plane, coefficients of magnitude at most `threshold` set
// to 0, transformed back, unshifted and averaged. `in` and `out` may be the same rows.
void wavelet_denoise(float** in, float** out, int width, int height, float threshold);

// ---- the transform chain ------------------------------------------------------------
// The filter banks of a transform by number: the analysis bank for the forward and the
// synthesis bank for the inverse transforms it is passed to. 68 and 9 form the orthonormal
// 8-tap pair.
struct WaveletBanks {
  int analysis = 68;
  int synthesis = 9;
};

// The banks numbered so; a number with no bank reports on standard error and becomes 68.
WaveletBanks choose_filter(int analysisBank, int synthesisBank);

// Fill `before` samples ahead of buf[0] and `after` beyond buf[n - 1] from the n
// samples: cyclically, or mirrored (phase 0 about the end samples, phase 1 repeating
// them).
void extend_periodic(float* buf, int n, int before, int after);
void extend_mirror(float* buf, int n, int before, int after, int phase);

// One level over the top-left rows x cols (even sizes), periodic at the ends: rows or
// columns become their low half followed by their high half, and back.
void filt_n_dec_all_rows(float** image, int rows, int cols, const WaveletBanks& banks);
void filt_n_dec_all_cols(float** image, int rows, int cols, const WaveletBanks& banks);
void ups_n_filt_all_rows(float** image, int rows, int cols, const WaveletBanks& banks);
void ups_n_filt_all_cols(float** image, int rows, int cols, const WaveletBanks& banks);

// `levels` levels in place (rows and cols divisible by 2^levels), forward when
// `forward` is non-zero, else inverse; the packet form splits every band again.
void wav2d_inpl(float** image, int rows, int cols, int levels, int forward,
                const WaveletBanks& banks);
void wavpack2d_inpl(float** image, int rows, int cols, int levels, int forward,
                    const WaveletBanks& banks);

// Sets coefficients of magnitude at most `threshold` to 0; returns how many.
int hard_threshold(float** image, int rows, int cols, float threshold);
// Pairs (a, b) of magnitude at most `threshold` become (0, 0); returns how many.
int hard_threshold_complex(float** a, float** b, int rows, int cols, float threshold);

// Two transform trees of one plane, the second taken over the plane shifted by one
// sample in each direction; the inverse averages both reconstructions into `out`
// (the trees are transformed back in place).
void complex_wav_forw(float** in, float** treeA, float** treeB, int rows, int cols, int levels,
                      const WaveletBanks& banks);
void complex_wav_inv(float** treeA, float** treeB, float** out, int rows, int cols, int levels,
                     const WaveletBanks& banks);
void complex_wav_pack_forw(float** in, float** treeA, float** treeB, int rows, int cols, int levels,
                           const WaveletBanks& banks);
void complex_wav_pack_inv(float** treeA, float** treeB, float** out, int rows, int cols, int levels,
                          const WaveletBanks& banks);

void round_and_clip_to_0_255(float** image, int rows, int cols);
