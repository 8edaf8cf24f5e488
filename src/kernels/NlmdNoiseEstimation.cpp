/*
 * Measures how strong the noise of a grey image is at different brightness levels.
 * noise_estimation_algorithm drives the work: it takes the horizontal derivative, collects a mean
 * and a deviation for each block position, then sorts the means with quick_sort. The sort carries
 * a list of block numbers along, and that list is the only link from a sorted mean back to its
 * deviation, which stays in block order. One forward walk over the sorted ranks then fills the
 * bins and picks a low deviation from each bin that holds blocks.
 */
#include "kernels/NlmdNoiseEstimation.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <utility>

namespace {

constexpr int kInsertionLimit = 7;
// Each waiting range takes two slots, so 25 ranges can wait at once.
constexpr int kStackSize = 50;

// The correction from a p-quantile of block deviations to the noise level, for the block
// sides and quantiles it was measured for; 0 for any other pair.
float correctionFactor(int w, float p) {
  // p is compared exactly, so a value that was computed to be merely close to 0.01f falls through
  // to 0.
  if (w == 15 && p == 0.01f) return 1.1502f;
  if (w == 21 && p == 0.01f) return 1.1035f;
  if (w == 15 && p == 0.005f) return 1.1676f;
  if (w == 21 && p == 0.005f) return 1.1153f;
  return 0.0f;
}

void swapEntries(float* values, int* indices, int a, int b) {
  std::swap(values[a], values[b]);
  std::swap(indices[a], indices[b]);
}

void insertionSort(float* values, int* indices, int lo, int hi) {
  for (int i = lo + 1; i <= hi; ++i) {
    const float value = values[i];
    const int index = indices[i];
    int j = i - 1;
    // The strict comparison stops at an equal value, so equal entries keep their order within this
    // range.
    for (; j >= lo && values[j] > value; --j) {
      values[j + 1] = values[j];
      indices[j + 1] = indices[j];
    }
    values[j + 1] = value;
    indices[j + 1] = index;
  }
}

// A range the stack cannot take any more: sorted whole instead of split further.
void sortRange(float* values, int* indices, int lo, int hi) {
  std::vector<std::pair<float, int>> entries;
  for (int i = lo; i <= hi; ++i)
    entries.emplace_back(values[i], indices[i]);
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (int i = lo; i <= hi; ++i) {
    values[i] = entries[size_t(i - lo)].first;
    indices[i] = entries[size_t(i - lo)].second;
  }
}

// Partitions [lo, hi] (at least kInsertionLimit + 1 entries) around a median of three;
// returns the pivot's final place.
int partition(float* values, int* indices, int lo, int hi) {
  const int mid = lo + (hi - lo) / 2;
  // Once ordered, values[lo] is not above the pivot, and the pivot itself is parked at hi - 1.
  // Both act as sentinels for the scans below, which check no bounds: the upward one stops at hi -
  // 1 at the latest, the downward one at lo.
  if (values[mid] < values[lo]) swapEntries(values, indices, mid, lo);
  if (values[hi] < values[lo]) swapEntries(values, indices, hi, lo);
  if (values[hi] < values[mid]) swapEntries(values, indices, hi, mid);
  swapEntries(values, indices, mid, hi - 1);
  const float pivot = values[hi - 1];
  int i = lo, j = hi - 1;
  for (;;) {
    while (values[++i] < pivot) {
    }
    while (pivot < values[--j]) {
    }
    if (j <= i) break;
    swapEntries(values, indices, i, j);
  }
  // values[i] is not below the pivot, so it may move to hi - 1, to the right of the pivot's final
  // place.
  swapEntries(values, indices, i, hi - 1);
  return i;
}

} // namespace

void quick_sort(float* values, int* indices, int count) {
  int stack[kStackSize];
  int top = 0;
  int lo = 0, hi = count - 1;
  for (;;) {
    // hi - lo is one less than the number of entries, so ranges of up to 8 go to insertion sort. A
    // count of 0 gives hi = -1 and returns at once.
    if (hi - lo <= kInsertionLimit) {
      if (hi > lo) insertionSort(values, indices, lo, hi);
      if (top == 0) return;
      hi = stack[--top];
      lo = stack[--top];
      continue;
    }
    const int pivot = partition(values, indices, lo, hi);
    // The larger side waits on the stack; the smaller one is sorted next.
    int waitLo = lo, waitHi = pivot - 1, nextLo = pivot + 1, nextHi = hi;
    // Continuing with the smaller side at least halves the working range on every push, which
    // keeps the stack shallow: 1000 entries leave at most 499 for the next round.
    if (waitHi - waitLo < nextHi - nextLo) {
      std::swap(waitLo, nextLo);
      std::swap(waitHi, nextHi);
    }
    if (top + 2 > kStackSize) {
      std::fputs("Stack too small\n", stderr);
      sortRange(values, indices, waitLo, waitHi);
    } else {
      stack[top++] = waitLo;
      stack[top++] = waitHi;
    }
    lo = nextLo;
    hi = nextHi;
  }
}

void noise_estimate_compute_derivative(const float* image, float* derivative, int width,
                                       int height) {
  for (int y = 0; y < height; ++y) {
    const float* row = image + size_t(y) * size_t(width);
    float* out = derivative + size_t(y) * size_t(width);
    for (int x = 0; x + 1 < width; ++x)
      out[x] = (row[x] - row[x + 1]) / 1.4142135f;
    if (width > 0) out[width - 1] = 0.0f;
  }
}

int noise_estimate_derivative_variance(const float* image, const float* derivative, int width,
                                       int height, int w, std::vector<float>* means,
                                       std::vector<float>* deviations) {
  // The last column carries no derivative, so a block side of 15 needs 16 columns but only 15
  // rows.
  if (w < 1 || w > width - 1 || w > height) return 0;
  // Column sums over the rows of the current block row, slid down one row at a time.
  std::vector<double> columnImage(size_t(width), 0.0), columnDerivative(size_t(width), 0.0),
      columnSquares(size_t(width), 0.0);
  // A sign of 1 takes a row into the column sums and -1 takes it out, so moving the block row down
  // costs two row passes instead of w.
  auto addRow = [&](int y, double sign) {
    for (int x = 0; x < width; ++x) {
      const size_t i = size_t(y) * size_t(width) + size_t(x);
      columnImage[size_t(x)] += sign * image[i];
      columnDerivative[size_t(x)] += sign * derivative[i];
      columnSquares[size_t(x)] += sign * double(derivative[i]) * derivative[i];
    }
  };
  for (int y = 0; y < w; ++y)
    addRow(y, 1.0);
  const double n = double(w) * double(w);
  int blocks = 0;
  for (int top = 0;; ++top) {
    double sumImage = 0, sumDerivative = 0, sumSquares = 0;
    for (int x = 0; x < w; ++x) {
      sumImage += columnImage[size_t(x)];
      sumDerivative += columnDerivative[size_t(x)];
      sumSquares += columnSquares[size_t(x)];
    }
    // A 20 x 20 image with w = 15 has left = 0..4 and top = 0..5, which makes 30 blocks.
    for (int left = 0; left + w < width; ++left) {
      const double mean = sumDerivative / n;
      means->push_back(float(sumImage / n));
      // Rounding can push the variance of a flat block slightly below 0, and the square root would
      // then be NaN.
      deviations->push_back(float(std::sqrt(std::max(0.0, sumSquares / n - mean * mean))));
      ++blocks;
      sumImage += columnImage[size_t(left + w)] - columnImage[size_t(left)];
      sumDerivative += columnDerivative[size_t(left + w)] - columnDerivative[size_t(left)];
      sumSquares += columnSquares[size_t(left + w)] - columnSquares[size_t(left)];
    }
    if (top + w >= height) break;
    addRow(top + w, 1.0);
    addRow(top, -1.0);
  }
  return blocks;
}

bool noise_estimation_algorithm(int bins, int w, float p, int equal_spans, float* mean_out,
                                float* noise_out, const float* image, int width, int height) {
  const float factor = correctionFactor(w, p);
  // Each failure returns before the bins are written, so mean_out and noise_out then keep their
  // old contents.
  if (factor == 0.0f) {
    std::puts("ERROR :: noise_estimation_algorithm :: parameters not calibrated");
    return false;
  }
  if (bins < 1 || width < 1 || height < 1) return false;
  std::vector<float> derivative(size_t(width) * size_t(height));
  noise_estimate_compute_derivative(image, derivative.data(), width, height);
  std::vector<float> means, deviations;
  const int blocks = noise_estimate_derivative_variance(image, derivative.data(), width, height, w,
                                                        &means, &deviations);
  if (blocks < 1) return false;

  std::vector<int> order(static_cast<size_t>(blocks));
  std::iota(order.begin(), order.end(), 0);
  // Only means and order are rearranged; the deviation of rank r is deviations[order[r]].
  quick_sort(means.data(), order.data(), blocks);

  const float lowest = means.front(), highest = means.back();
  auto binOf = [&](int rank) {
    // With 100 blocks and 3 bins, ranks 0..33 fall into bin 0, 34..66 into bin 1 and 67..99 into
    // bin 2. The 64-bit product keeps rank * bins from overflowing.
    if (!equal_spans) return int(int64_t(rank) * bins / blocks);
    if (!(highest > lowest)) return 0;
    // The highest mean maps to exactly bins, one past the end, and is pulled back into the last
    // bin.
    return std::min(bins - 1,
                    int(float(bins) * (means[size_t(rank)] - lowest) / (highest - lowest)));
  };
  int rank = 0;
  for (int bin = 0; bin < bins; ++bin) {
    double sum = 0.0;
    std::vector<float> binDeviations;
    // The bin number never falls as the rank rises, so rank carries on from one bin to the next
    // and is not reset.
    for (; rank < blocks && binOf(rank) == bin; ++rank) {
      sum += means[size_t(rank)];
      binDeviations.push_back(deviations[size_t(order[size_t(rank)])]);
    }
    mean_out[bin] = noise_out[bin] = 0.0f;
    if (binDeviations.empty()) continue;
    std::sort(binDeviations.begin(), binDeviations.end());
    // With p = 0.01, 250 blocks give index 2, the third smallest deviation; 50 blocks give index
    // 0, the smallest.
    const size_t at = std::min(binDeviations.size() - 1, size_t(p * float(binDeviations.size())));
    mean_out[bin] = float(sum / double(binDeviations.size()));
    noise_out[bin] = binDeviations[at] * factor;
  }
  return true;
}
