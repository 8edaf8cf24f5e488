#pragma once

#include "kernels/OilPaintBrush.h"

#include <cstdint>
#include <vector>

// The columns first .. end - 1 of a brush row that hold every pixel the row paints: the
// pixels outside it have coverage above 244 and leave the destination as it is.
struct PaintedSpan {
  int32_t first = 0, end = 0;
};

// The scaled copies one oil painting draws with: kCopies copies of each of its brushes,
// largest first, with the painted span of every row of every copy. Made on several
// threads when the painting starts and freed with it, so paintings on several threads
// each have their own.
class OilBrushCopies {
public:
  static constexpr int32_t kCopies = 4;

  // Copies of `count` brushes at `scale` (see oil_paint_scaled_brush).
  OilBrushCopies(const image_t* brushes, int32_t count, float scale);
  ~OilBrushCopies();
  OilBrushCopies(const OilBrushCopies&) = delete;
  OilBrushCopies& operator=(const OilBrushCopies&) = delete;

  int32_t brushCount() const { return int32_t(copies_.size()); }
  // Copy `index` (0 the largest) of brush `brush`.
  const image_t& copy(int32_t brush, int32_t index) const {
    return copies_[size_t(brush)][size_t(index)];
  }
  // One span per row of that copy.
  const PaintedSpan* spans(int32_t brush, int32_t index) const {
    return spans_[size_t(brush)][size_t(index)].data();
  }

private:
  std::vector<std::vector<image_t>> copies_;
  std::vector<std::vector<std::vector<PaintedSpan>>> spans_;
};
