#pragma once

#include "FrameSurface.h"
#include "Noise.h"

#include <vector>

// The finish of a band of moulding: its colour and how it reflects.
struct Finish {
  enum class Texture { Smooth, Grain, Patina, Linen, Crackle };
  Rgb colour;
  Rgb second; // grain lines, patina in the hollows, or the wood under cracks
  Texture texture = Texture::Smooth;
  double specular = 0.1;
  double shininess = 20;
};

// Carved reliefs and painted patterns, repeating `count` times a period along a band.
enum class Pattern {
  None,
  Beads,
  Rope,
  Leaves,
  Flutes, // ridges running along the edge, `count` of them across the band
  EggAndDart,
  Dentils,
  GreekKey,
  Checker,
  Dots,
  Waves,
  Chevrons,
  Flowers,
  Stripes,
  Mosaic,
  Harlequin,
  Scales,
  Rainbow,
  Braid,
  Fans,
  DotRings
};

// One band across the moulding, from `from` to `to` (fractions of the thickness from the
// outer edge), with its cross-section, finish and pattern.
struct Band {
  enum class Shape { Flat, Round, Cove, Slope };
  double from = 0, to = 1;
  Shape shape = Shape::Flat;
  double base = 0, rise = 0; // heights as fractions of the thickness
  Finish finish;
  Pattern pattern = Pattern::None;
  int count = 0;     // repeats per period (Flutes: ridges across)
  double relief = 0; // height of the pattern, fraction of the thickness
  Rgb ink, ink2;     // paint colours of painted patterns
};

// A frame moulding: bands of shaped, finished and decorated wood or metal.
class MouldingSurface : public FrameSurface {
public:
  MouldingSurface(std::vector<Band> bands, int thickness, int period, uint32_t seed);
  // Corner blocks with a carved rosette in `finish`.
  void setCornerRosette(const Finish& finish, double relief) {
    rosette_ = true;
    rosetteFinish_ = finish;
    rosetteRelief_ = relief;
  }

  double height(double d, double along) const override;
  Appearance appearance(double d, double along) const override;
  bool hasCornerBlocks() const override { return rosette_; }
  double cornerHeight(double x, double y) const override;
  Appearance cornerAppearance(double x, double y) const override;

private:
  struct PatternSample {
    double ink = 0;    // how much paint covers the finish (0..1)
    Rgb colour;        // the paint's colour
    double height = 0; // relief, -1..1
  };

  const Band* bandAt(double t) const;
  double shapeHeight(const Band& band, double x) const;
  PatternSample pattern(const Band& band, double along, double x) const;
  Rgb finishColour(const Finish& finish, double d, double along, double relief) const;

  std::vector<Band> bands_;
  double thickness_;
  double period_;
  Noise grain_, figure_, patina_, crackle_;
  bool rosette_ = false;
  Finish rosetteFinish_;
  double rosetteRelief_ = 0;
  uint32_t seed_;
};
