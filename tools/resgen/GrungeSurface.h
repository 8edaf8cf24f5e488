#pragma once

#include "FrameSurface.h"
#include "Noise.h"

// Borders laid over the photo's edge: opaque at the outer edge and clear towards the
// inside, with ragged, scratched, burnt or printed edges.
class GrungeSurface : public FrameSurface {
public:
  enum class Style {
    BrushedBlack,
    ScratchedWhite,
    Burnt,
    FilmStrip,
    TornPaper,
    DarkScratches,
    Splatter,
    LightLeak,
    RoughLine,
    Halftone
  };

  GrungeSurface(Style style, int thickness, int period, uint32_t seed)
      : style_(style), thickness_(thickness), period_(period), noise_(seed), fine_(seed + 1),
        seed_(seed) {}

  Appearance appearance(double d, double along) const override;

private:
  // A ragged line: the fraction of the thickness the coat reaches at this point.
  double reach(double along, double base, double spread, int cells) const;

  Style style_;
  double thickness_;
  double period_;
  Noise noise_, fine_;
  uint32_t seed_;
};
