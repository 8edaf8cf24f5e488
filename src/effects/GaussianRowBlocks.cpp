#include "effects/GaussianRowBlocks.h"

#include "kernels/GaussianBlur.h"
#include "kernels/GaussianScratch.h"
#include "kernels/WorkingImage.h"

#include <algorithm>
#include <vector>

void GaussianRowBlocks::reset(int rows) {
  m_claims.reset(rows);
  // Long blocks widen fewer source rows per output row; short ones keep every band busy to
  // the end of the pass (the costliest rows of a graded blur come last) and keep a block's
  // first-pass rows in the core's own cache.
  m_blockRows = std::clamp(rows / 64, 8, 128);
}

void GaussianRowBlocks::render(
    const GridRow& row, int stepX, int stepY, const std::function<void(int, uint8_t*)>& radiiOfRow,
    const std::function<void(const GridRow&, const uint8_t*)>& storeRow) {
  // A block's rows are stepX apart, as the first pass's taps are: where the grid is not
  // square a block is one row.
  const int rows = m_claims.claim(row.y / stepY, stepX == stepY ? m_blockRows : 1);
  if (rows == 0) return;
  const size_t count = size_t(row.count());
  std::vector<uint8_t>& radii = GaussianScratch::ofThisThread().radii;
  radii.resize(count * size_t(rows));
  for (int i = 0; i < rows; ++i)
    radiiOfRow(row.y + i * stepY, radii.data() + size_t(i) * count);
  GaussianBlur::sharedGaussianBlur().gaussianBlurRows(
      gp_data, g_width, g_height, radii.data(), stepX, row.y, rows,
      [&](int i, const uint8_t* sums) { storeRow(row.below(i), sums); });
}
