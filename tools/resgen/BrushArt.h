#pragma once

#include "Raster.h"

// The four brush stamps of the brush-stroke look: grey pictures on white, dark where the
// brush lays paint (the look reads the green byte: 0 paints fully, 255 not at all).
class BrushArt {
public:
  // Brush 1 to 4.
  static Raster brush(int number);
};
