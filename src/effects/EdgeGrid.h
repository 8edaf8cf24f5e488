#pragma once

#include "engine/GridRow.h"
#include "kernels/WorkingImage.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

// do_edge_detection without jitter over a run's grid: the clamped neighbour columns and
// rows at distance r are worked out once per column and row, and a pixel's edge is the
// very float do_edge_detection(workingImage(), x, y, false, r, 0, 0) returns.
class EdgeGrid {
public:
  void prepare(const WorkingImage& image, float r) {
    data_ = image.data;
    width_ = image.width;
    bytesPerPixel_ = size_t(WorkingImage::bytesPerPixel);
    columns_.resize(size_t(std::max(image.width, 0)));
    rows_.resize(size_t(std::max(image.height, 0)));
    for (int x = 0; x < image.width; ++x)
      columns_[size_t(x)] = neighboursOf(x, r, image.width);
    for (int y = 0; y < image.height; ++y)
      rows_[size_t(y)] = neighboursOf(y, r, image.height);
  }

  float at(int x, int y) const {
    if (width_ < 1 || rows_.empty() || data_ == nullptr) return 0.0f;
    const Neighbours& c = columns_[size_t(x)];
    const Neighbours& r = rows_[size_t(y)];
    auto grey = [&](int column, int row) {
      const uint8_t* p = data_ + (size_t(width_) * size_t(row) + size_t(column)) * bytesPerPixel_;
      return (p[1] + p[2] + p[3]) / 3;
    };
    const int tl = grey(c.before, r.before), t = grey(c.at, r.before), tr = grey(c.after, r.before);
    const int l = grey(c.before, r.at), right = grey(c.after, r.at);
    const int bl = grey(c.before, r.after), b = grey(c.at, r.after), br = grey(c.after, r.after);
    const int gx = (tr + br + 2 * right) - (tl + bl + 2 * l);
    const int gy = (bl + br + 2 * b) - (tl + tr + 2 * t);
    return edgeOfSquare(gx * gx + gy * gy);
  }

  // The edges of a grid row's pixels in order: edges[n] = at(n × row.step, row.y). A
  // full-size row sums its three image rows' greys once per column instead of per pixel.
  void rowEdges(const GridRow& row, float* edges) const;

private:
  // The clamped float sqrt(n) / 255 of a squared gradient n >= 0, from a table.
  static float edgeOfSquare(int n);

  struct Neighbours {
    int before = 0, at = 0, after = 0;
  };

  // The neighbour positions of do_edge_detection (offset -1, 0, +1 times r), clamped.
  static Neighbours neighboursOf(int position, float r, int size) {
    auto clamped = [size](int v) { return v < 0 ? 0 : (v > size - 1 ? size - 1 : v); };
    return {clamped(static_cast<int>(float(position) + -1.0f * r)),
            clamped(static_cast<int>(float(position) + 0.0f * r)),
            clamped(static_cast<int>(float(position) + 1.0f * r))};
  }

  const uint8_t* data_ = nullptr;
  int width_ = 0;
  size_t bytesPerPixel_ = 4;
  std::vector<Neighbours> columns_, rows_;
};
