#include "effects/lanes/GaussianRowBlocks.h"

#include "kernels/GaussianBlur.h"
#include "kernels/GaussianScratch.h"
#include "kernels/WorkingImage.h"

#include <algorithm>
#include <vector>

namespace {

// `row` moved by `n` grid rows, up or down.
GridRow movedBy(const GridRow& row, int n) {
  GridRow moved = row;
  moved.y += n * row.rowStep;
  moved.source += ptrdiff_t(n) * ptrdiff_t(row.sourceRowBytes);
  moved.target += ptrdiff_t(n) * ptrdiff_t(row.targetRowBytes);
  return moved;
}

} // namespace

void GaussianRowBlocks::reset(int rows, const std::function<int64_t(int)>& costOfRow) {
  m_claims.reset(rows);
  // Long blocks widen fewer source rows per output row; short ones keep every band busy to
  // the end of the pass and keep a block's first-pass rows in the core's own cache.
  m_blockRows = std::clamp(rows / 64, 8, 128);
  m_blockOrder.clear();
  std::vector<int64_t> costs;
  for (int first = 0; first < rows; first += m_blockRows) {
    m_blockOrder.push_back(first);
    if (costOfRow)
      costs.push_back(costOfRow(first) + costOfRow(std::min(first + m_blockRows, rows) - 1));
  }
  if (costOfRow)
    std::stable_sort(m_blockOrder.begin(), m_blockOrder.end(), [&](int a, int b) {
      return costs[size_t(a / m_blockRows)] > costs[size_t(b / m_blockRows)];
    });
  m_nextBlock.store(0, std::memory_order_relaxed);
}

void GaussianRowBlocks::render(
    const WorkingImage& image, const GridRow& row, int stepX, int stepY,
    const std::function<void(int, uint8_t*)>& radiiOfRow,
    const std::function<void(const GridRow&, const uint8_t*)>& storeRow) {
  const int index = row.y / stepY;
  // A block's rows are stepX apart, as the first pass's taps are: where the grid is not
  // square a block is one row.
  if (stepX != stepY) {
    if (m_claims.claim(index, 1) == 1)
      renderBlock(image, row, 1, stepX, stepY, radiiOfRow, storeRow);
    return;
  }
  if (index % m_blockRows != 0) return;
  const int next = m_nextBlock.fetch_add(1, std::memory_order_relaxed);
  if (next >= int(m_blockOrder.size())) return;
  const int first = m_blockOrder[size_t(next)];
  const int rows = m_claims.claim(first, m_blockRows);
  if (rows > 0)
    renderBlock(image, movedBy(row, first - index), rows, stepX, stepY, radiiOfRow, storeRow);
}

void GaussianRowBlocks::renderBlock(
    const WorkingImage& image, const GridRow& row, int rows, int stepX, int stepY,
    const std::function<void(int, uint8_t*)>& radiiOfRow,
    const std::function<void(const GridRow&, const uint8_t*)>& storeRow) {
  const size_t count = size_t(row.count());
  std::vector<uint8_t>& radii = GaussianScratch::ofThisThread().radii;
  radii.resize(count * size_t(rows));
  for (int i = 0; i < rows; ++i)
    radiiOfRow(row.y + i * stepY, radii.data() + size_t(i) * count);
  GaussianBlur::sharedGaussianBlur().gaussianBlurRows(
      image.data, image.width, image.height, radii.data(), stepX, row.y, rows,
      [&](int i, const uint8_t* sums) { storeRow(row.below(i), sums); });
}
