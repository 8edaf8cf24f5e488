#pragma once

#include "engine/GridRow.h"
#include "kernels/RowClaims.h"
#include "kernels/WorkingImage.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// Both Gaussian passes of an order-independent two-pass look, run in blocks of grid rows:
// each band that reaches the first row of a block takes the next block still to do, the
// costliest first, and renders both passes of its rows straight into the result, the
// first-pass rows staying in cache. The look's second pass is then left with nothing to do.
class GaussianRowBlocks {
public:
  GaussianRowBlocks();
  ~GaussianRowBlocks();
  GaussianRowBlocks(const GaussianRowBlocks&) = delete;
  GaussianRowBlocks& operator=(const GaussianRowBlocks&) = delete;

  // Before pass 0 of a run whose grid has `rows` rows. costOfRow(i), where given, estimates
  // what grid row i costs (its radii): blocks are handed out from the costliest down, so that
  // no band is left alone with a costly block at the end of the pass.
  void reset(int rows, const std::function<int64_t(int)>& costOfRow = {});

  // Pass 0 of grid row `row` of the working image: when the row starts a block, this band
  // renders the next block to do; radiiOfRow(y, radii) gives each grid pixel of working-image
  // row y its radius (0: kept sharp) and storeRow(row, sums) stores a block row from its
  // second-pass bytes, four per grid pixel.
  void render(const WorkingImage& image, const GridRow& row, int stepX, int stepY,
              const std::function<void(int, uint8_t*)>& radiiOfRow,
              const std::function<void(const GridRow&, const uint8_t*)>& storeRow);

  // Starts both passes of a full-size run (grid step 1) written over the picture itself, for
  // a picture nothing reads afterwards, where no radius is above `reach`: blocks of at least
  // `reach` rows go top to bottom, the threads sharing each, and a block is overwritten only
  // once the first pass of the block below it has read it, so that every first pass reads the
  // picture as it was. Besides the picture the run holds the first-pass rows of three blocks.
  // The rows may still be arriving from the top: the run renders as far as asked, then waits.
  void beginInPlace(const WorkingImage& image, int reach,
                    const std::function<void(int, uint8_t*)>& radiiOfRow,
                    const std::function<void(const GridRow&, const uint8_t*)>& storeRow);
  // Renders until rows 0 .. rows - 1 of the picture are final, asking sourceRows(n) before
  // reading any of the picture's rows 0 .. n - 1; false when it said they will not come
  // (the picture then part done). One thread at a time.
  bool renderInPlaceThrough(int rows, const std::function<bool(int)>& sourceRows);
  // Gives back what the run begun holds.
  void endInPlace();

private:
  class InPlaceRun;

  void renderBlock(const WorkingImage& image, const GridRow& first, int rows, int stepX, int stepY,
                   const std::function<void(int, uint8_t*)>& radiiOfRow,
                   const std::function<void(const GridRow&, const uint8_t*)>& storeRow);

  struct Block {
    int first = 0;
    int rows = 0;
  };

  RowClaims m_claims;
  std::vector<Block> m_blockOrder; // in the order handed out
  std::vector<bool> m_startsBlock; // per grid row
  std::atomic<int> m_nextBlock{0};
  std::unique_ptr<InPlaceRun> m_inPlace;
};
