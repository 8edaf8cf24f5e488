#pragma once

#include "engine/GridRow.h"
#include "kernels/RowClaims.h"

#include <cstdint>
#include <functional>

// Both Gaussian passes of an order-independent two-pass look, run in blocks of grid rows:
// whichever band reaches a block's first row claims the block and renders both passes of
// its rows straight into the result, the first-pass rows staying in cache. The look's
// second pass is then left with nothing to do.
class GaussianRowBlocks {
public:
  // Before pass 0 of a run whose grid has `rows` rows.
  void reset(int rows);

  // Pass 0 of grid row `row` of the working image: when the row starts a block this band
  // claims, radiiOfRow(y, radii) gives each grid pixel of working-image row y its radius
  // (0: kept sharp) and storeRow(row, sums) stores a block row from its second-pass bytes,
  // four per grid pixel.
  void render(const GridRow& row, int stepX, int stepY,
              const std::function<void(int, uint8_t*)>& radiiOfRow,
              const std::function<void(const GridRow&, const uint8_t*)>& storeRow);

private:
  RowClaims m_claims;
  int m_blockRows = 8;
};
