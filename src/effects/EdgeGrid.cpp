#include "effects/EdgeGrid.h"

#include "effects/lanes/Avx2Lanes.h"
#include "effects/lanes/SobelRowAvx2.h"

#include <array>

namespace {

// Above 255², sqrt(n) / 255 exceeds 1 and clamps.
constexpr int kLargestUnclamped = 255 * 255;

} // namespace

float EdgeGrid::edgeOfSquare(int n) {
  static const std::vector<float> edges = [] {
    std::vector<float> table(size_t(kLargestUnclamped) + 1);
    for (int i = 0; i <= kLargestUnclamped; ++i) {
      const float edge = static_cast<float>(std::sqrt(double(i)) / 255.0);
      table[size_t(i)] = edge > 1.0f ? 1.0f : edge;
    }
    return table;
  }();
  return n > kLargestUnclamped ? 1.0f : edges[size_t(n)];
}

void EdgeGrid::rowEdges(const GridRow& row, float* edges) const {
  const int32_t count = row.count();
  if (row.step != 1 || width_ < 1 || rows_.empty() || data_ == nullptr) {
    for (int32_t n = 0; n < count; ++n)
      edges[n] = at(n * row.step, row.y);
    return;
  }
  // Per column: the greys of the rows before and after plus twice the row's own (the
  // horizontal gradient's column sums), and the greys after minus before (the vertical
  // gradient's column differences). Integer sums: any grouping gives the same gradients.
  thread_local std::vector<int> sums, differences;
  sums.resize(size_t(width_));
  differences.resize(size_t(width_));
  const Neighbours& r = rows_[size_t(row.y)];
  auto rowAt = [this](int y) { return data_ + size_t(width_) * size_t(y) * bytesPerPixel_; };
  const uint8_t *before = rowAt(r.before), *at = rowAt(r.at), *after = rowAt(r.after);
  const size_t step = bytesPerPixel_;
  const int first =
      step == 4 && avx2_lanes::enabled()
          ? sobel_avx2::columnSums(before, at, after, width_, sums.data(), differences.data())
          : 0;
  for (int x = first; x < width_; ++x) {
    const size_t i = size_t(x) * step;
    const int top = (before[i + 1] + before[i + 2] + before[i + 3]) / 3;
    const int middle = (at[i + 1] + at[i + 2] + at[i + 3]) / 3;
    const int bottom = (after[i + 1] + after[i + 2] + after[i + 3]) / 3;
    sums[size_t(x)] = top + bottom + 2 * middle;
    differences[size_t(x)] = bottom - top;
  }
  const int* sum = sums.data();
  const int* difference = differences.data();
  const Neighbours* columns = columns_.data();
  for (int32_t x = 0; x < count; ++x) {
    const Neighbours& c = columns[x];
    const int gx = sum[c.after] - sum[c.before];
    const int gy = difference[c.before] + difference[c.after] + 2 * difference[c.at];
    edges[x] = edgeOfSquare(gx * gx + gy * gy);
  }
}
