#pragma once

#include <vector>

// Estimates the noise level of a grey float image per intensity: blocks of the image are
// sorted by their mean, split into intensity bins, and in each bin a low quantile of the
// blocks' derivative deviations (flat blocks show only noise) is scaled by a calibrated
// correction factor.

// Horizontal differences d(x, y) = (I(x, y) - I(x + 1, y)) / 1.4142135, which keep the
// noise's standard deviation; the last column is 0.
void noise_estimate_compute_derivative(const float* image, float* derivative, int width,
                                       int height);

// Slides a block of side w over every position where the block and its derivative lie
// inside the image (columns 0 .. width - 2 carry a derivative); appends each block's mean
// intensity to `means` and the standard deviation of its derivative to `deviations`.
// Returns the number of blocks.
int noise_estimate_derivative_variance(const float* image, const float* derivative, int width,
                                       int height, int w, std::vector<float>* means,
                                       std::vector<float>* deviations);

// Per bin, a mean intensity into mean_out[bin] and a noise level into noise_out[bin].
// `equal_spans` 0: bins of equal block counts; otherwise bins of equal intensity spans.
// Calibrated for (w, p) = (15, 0.01), (21, 0.01), (15, 0.005) and (21, 0.005); any other
// pair prints "ERROR :: noise_estimation_algorithm :: parameters not calibrated" and
// returns false, as does an image too small for one block. Empty bins get 0 and 0.
bool noise_estimation_algorithm(int bins, int w, float p, int equal_spans, float* mean_out,
                                float* noise_out, const float* image, int width, int height);

// Sorts values ascending and moves indices along with them: quicksort with a median of
// three and an explicit stack, insertion sort below 7 elements.
void quick_sort(float* values, int* indices, int count);
