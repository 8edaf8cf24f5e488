#pragma once

#include "FrameSurface.h"
#include "Noise.h"

// Plain photo borders: a white print border, a cream one with a deckled edge on a white
// page, and black. All are opaque.
class PhotoBorderSurface : public FrameSurface {
public:
  enum class Style { White, Deckled, Black };

  PhotoBorderSurface(Style style, int thickness, int period, uint32_t seed)
      : style_(style), thickness_(thickness), period_(period), grain_(seed) {}

  Appearance appearance(double d, double along) const override;

private:
  Style style_;
  double thickness_;
  double period_;
  Noise grain_;
};
