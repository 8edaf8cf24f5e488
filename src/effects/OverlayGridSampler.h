#pragma once

#include "effects/PixelFloats.h"
#include "engine/ImageEditable.h"
#include "kernels/Pixel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <emmintrin.h>
#include <vector>

// ImageEditable::get_pixel_u over a run's grid, with the cell and weight of each column
// and each row worked out once: u = x ÷ width along the overlay's columns and
// v = y ÷ height along its rows (swapped when the overlay lies transposed). The samples
// are the very bytes get_pixel_relative_e_x gives.
class OverlayGridSampler {
public:
  // `rowOf` maps an image row to the row the look reads the overlay at.
  template <class RowOf>
  void prepare(const ImageEditable* overlay, int width, int height, bool transposed,
               RowOf&& rowOf) {
    data_ = overlay ? overlay->data() : nullptr;
    columns_ = overlay ? std::min(overlay->width(), overlay->pixelWidth()) : 0;
    rows_ = overlay ? std::min(overlay->height(), overlay->pixelHeight()) : 0;
    rowBytes_ = overlay ? overlay->pixelWidth() * 4 : 0;
    transposed_ = transposed;
    if (!data_ || columns_ < 2 || rows_ < 2) {
      data_ = nullptr;
      return;
    }
    // Not transposed: get_pixel_u(x / width, row / height); transposed: the look asks
    // for (row, x) over (height, width), so u comes from the row and v from x.
    const uint64_t xCells = transposed ? rows_ : columns_;
    const uint64_t yCells = transposed ? columns_ : rows_;
    byX_.resize(size_t(std::max(width, 0)));
    byY_.resize(size_t(std::max(height, 0)));
    for (int x = 0; x < width; ++x)
      byX_[size_t(x)] = axisOf(float(x) / float(width), xCells);
    for (int y = 0; y < height; ++y)
      byY_[size_t(y)] = axisOf(float(rowOf(y)) / float(height), yCells);
    prepareColumnRuns();
  }

  // Whether the grid samples nothing (no overlay): every sample is black.
  bool empty() const { return data_ == nullptr; }
  // The overlay's row length in bytes.
  uint64_t rowBytes() const { return rowBytes_; }

  // Whether the overlay lies transposed: then an image column picks the overlay row and its
  // weight goes down, and an image row picks the overlay column and its weight goes across.
  bool transposed() const { return transposed_; }
  // Per image column, the byte offset of its cell from the start of the row's cell, and its
  // weight (across when upright, down when transposed): contiguous, for whole-span loads.
  const int64_t* columnOffsets() const { return columnOffsets_.data(); }
  const float* columnWeights() const { return columnWeights_.data(); }
  // The first byte of image row y's cell (column offsets add to it) and the row's weight.
  const uint8_t* rowStart(int y) const {
    const Axis& ay = byY_[size_t(y)];
    return data_ + uint64_t(ay.cell) * (transposed_ ? 4 : rowBytes_);
  }
  float rowWeight(int y) const { return byY_[size_t(y)].weight; }

  // The four overlay pixels image pixel (x, y) blends: the top-left one (the others lie
  // 4 bytes right, one row down, and both), with its weights across (tx) and down (ty).
  struct Cell {
    const uint8_t* topLeft;
    float tx, ty;
  };
  Cell cellAt(int x, int y) const {
    const Axis& ax = byX_[size_t(x)];
    const Axis& ay = byY_[size_t(y)];
    const Axis& column = transposed_ ? ay : ax;
    const Axis& row = transposed_ ? ax : ay;
    return {data_ + uint64_t(row.cell) * rowBytes_ + uint64_t(column.cell) * 4, column.weight,
            row.weight};
  }

  // The sample for image pixel (x, y) of the prepared grid.
  pixel_t at(int x, int y) const {
    if (!data_) return {0, 0, 0};
    const Cell cell = cellAt(x, y);
    const uint8_t* p00 = cell.topLeft;
    const uint8_t* p10 = p00 + 4;
    const uint8_t* p01 = p00 + rowBytes_;
    const uint8_t* p11 = p01 + 4;
    const float tx = cell.tx;
    const float ty = cell.ty;
    float out[3];
    for (int c = 0; c < 3; ++c) {
      const float top = float(p10[c]) * tx + float(p00[c]) * (1.0f - tx);
      const float bottom = float(p11[c]) * tx + float(p01[c]) * (1.0f - tx);
      out[c] = (bottom * ty + top * (1.0f - ty)) / 255.0f;
    }
    return {out[0], out[1], out[2]};
  }

  // at() in the first three lanes of a vector (the fourth is the overlay's fourth byte's
  // blend), each lane taking the scalar steps in the scalar order.
  __m128 atLanes(int x, int y) const {
    if (!data_) return _mm_setzero_ps();
    const Axis& ax = byX_[size_t(x)];
    const Axis& ay = byY_[size_t(y)];
    const Axis& column = transposed_ ? ay : ax;
    const Axis& row = transposed_ ? ax : ay;
    const uint8_t* p00 = data_ + uint64_t(row.cell) * rowBytes_ + uint64_t(column.cell) * 4;
    const __m128 tx = _mm_set1_ps(column.weight), otherTx = _mm_set1_ps(1.0f - column.weight);
    const __m128 ty = _mm_set1_ps(row.weight), otherTy = _mm_set1_ps(1.0f - row.weight);
    const __m128 top =
        _mm_add_ps(_mm_mul_ps(pixelFloats(p00 + 4), tx), _mm_mul_ps(pixelFloats(p00), otherTx));
    const __m128 bottom = _mm_add_ps(_mm_mul_ps(pixelFloats(p00 + rowBytes_ + 4), tx),
                                     _mm_mul_ps(pixelFloats(p00 + rowBytes_), otherTx));
    return _mm_div_ps(_mm_add_ps(_mm_mul_ps(bottom, ty), _mm_mul_ps(top, otherTy)),
                      _mm_set1_ps(255.0f));
  }

private:
  struct Axis {
    int64_t cell = 0;
    float weight = 0.0f;
  };

  void prepareColumnRuns() {
    columnOffsets_.resize(byX_.size());
    columnWeights_.resize(byX_.size());
    const uint64_t cellBytes = transposed_ ? rowBytes_ : 4;
    for (size_t x = 0; x < byX_.size(); ++x) {
      columnOffsets_[x] = int64_t(uint64_t(byX_[x].cell) * cellBytes);
      columnWeights_[x] = byX_[x].weight;
    }
  }

  static Axis axisOf(float u, uint64_t cells) {
    u = std::isnan(u) ? 0.0f : std::clamp(u, 0.0f, 1.0f);
    const float f = u * float(cells);
    const int64_t cell = std::min(int64_t(std::floor(f)), int64_t(cells) - 2);
    return {cell, f - float(cell)};
  }

  const uint8_t* data_ = nullptr;
  uint64_t columns_ = 0;
  uint64_t rows_ = 0;
  uint64_t rowBytes_ = 0;
  bool transposed_ = false;
  std::vector<Axis> byX_, byY_;
  std::vector<int64_t> columnOffsets_;
  std::vector<float> columnWeights_;
};
