/*
 * Picks a block side from the drawn size, averages over it and reuses the one stored result while
 * bitmap and side match.
 */
#include "canvas/ScreenReduction.h"

#include "platform/imageio/RowReducer.h"

#include <algorithm>

graphics::ImageRef ScreenReduction::bitmapToDraw(const graphics::ImageRef& full,
                                                 graphics::Size drawnPixels) {
  if (!full) return nullptr;
  const int side = blockSide(*full, drawnPixels);
  if (side < 2) return full;
  // The weak reference keeps the full bitmap from being held alive here; once freed it matches
  // nothing.
  if (source_.lock() == full && side_ == side && reduced_) return reduced_;
  graphics::ImageRef smaller = reduced(*full, side);
  if (!smaller) return full;
  source_ = full;
  side_ = side;
  reduced_ = smaller;
  return reduced_;
}

int ScreenReduction::blockSide(const graphics::Image& full, graphics::Size drawnPixels) {
  if (drawnPixels.width < 1 || drawnPixels.height < 1) return 1;
  // The smaller ratio decides: 4000 × 3000 drawn at 900 × 700 gives about 4.29, so side 4.
  const double ratio =
      std::min(full.width() / drawnPixels.width, full.height() / drawnPixels.height);
  int side = 1;
  while (side * 2 <= ratio)
    side *= 2;
  return side;
}

graphics::ImageRef ScreenReduction::reduced(const graphics::Image& full, int side) {
  return imageio::RowReducer::averageOverBlocks(full, side);
}
