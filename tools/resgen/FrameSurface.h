#pragma once

#include "Colour.h"

// How one point of a frame's border looks before it is lit.
struct Appearance {
  Rgb colour;
  double alpha = 1;
  double specular = 0;   // strength of the highlight
  double shininess = 20; // tightness of the highlight
};

// A frame's border described along its length: `d` is the distance in pixels in from the
// outer edge (0 .. thickness) and `along` the position in pixels along the edge, which the
// surface must repeat every period of its frame. Every side uses the same description, so
// pieces cut from it meet without a seam, mitred at the corners.
class FrameSurface {
public:
  virtual ~FrameSurface() = default;

  // Relief in pixels above the wall; the light comes from the upper left.
  virtual double height(double d, double along) const { return 0; }
  virtual Appearance appearance(double d, double along) const = 0;

  // Frames with corner blocks draw these instead of mitred corners; x and y are pixels in
  // from the corner's vertical and horizontal outer edges.
  virtual bool hasCornerBlocks() const { return false; }
  virtual double cornerHeight(double x, double y) const { return 0; }
  virtual Appearance cornerAppearance(double x, double y) const { return {}; }
};
