/*
 * Scales each brush into its copies on several threads and records, row by row, which columns
 * paint, so that drawing can skip the ends that leave the picture unchanged.
 */
#include "kernels/OilBrushCopies.h"

#include "platform/foundation/ParallelRows.h"

#include <algorithm>

namespace {

std::vector<PaintedSpan> paintedSpans(const image_t& copy) {
  std::vector<PaintedSpan> spans(static_cast<size_t>(std::max(copy.height, 0)));
  for (int32_t y = 0; y < copy.height; ++y) {
    const uint8_t* coverage = copy.data + int64_t(y) * copy.bpr + 1;
    int32_t first = 0, end = copy.width;
    // A row with no coverage of 244 or less stops at first = end = width, an empty span.
    while (first < end && coverage[int64_t(first) * 4] > 244)
      ++first;
    while (end > first && coverage[int64_t(end - 1) * 4] > 244)
      --end;
    spans[size_t(y)] = {first, end};
  }
  return spans;
}

} // namespace

OilBrushCopies::OilBrushCopies(const image_t* brushes, int32_t count, float scale)
    : copies_(size_t(std::max(count, 0)), std::vector<image_t>(kCopies)),
      spans_(size_t(std::max(count, 0)), std::vector<std::vector<PaintedSpan>>(kCopies)) {
  // One copy per task: the large ones take long enough to be worth a thread each.
  foundation::runInRowBands(brushCount() * kCopies, 1, int64_t(1) << 20, [&](int first, int end) {
    // Both tables have their full size already and each i writes only its own slots, so no lock is
    // needed.
    for (int i = first; i < end; ++i) {
      image_t& copy = copies_[size_t(i / kCopies)][size_t(i % kCopies)];
      // i = 6 is brush 1, index 2, scaled with j = 3, a factor of 0.7.
      copy = oil_paint_scaled_brush(brushes[i / kCopies], i % kCopies + 1, scale);
      spans_[size_t(i / kCopies)][size_t(i % kCopies)] = paintedSpans(copy);
    }
  });
}

OilBrushCopies::~OilBrushCopies() {
  for (auto& copies : copies_)
    for (auto& copy : copies)
      free_scaled_brush(copy);
}
