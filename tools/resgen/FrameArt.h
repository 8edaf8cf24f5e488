#pragma once

#include "Raster.h"

#include <vector>

// The artwork of the catalogue's 41 frames: classic mouldings (gallery 1), carved and
// painted art frames (gallery 2), plain photo borders (gallery 3) and grunge borders with
// clear insides that lie over the photo (gallery 4).
class FrameArt {
public:
  struct PieceSet {
    int thickness = 0;          // corner side and edge thickness, pixels
    int edgeLength = 0;         // length of the edge pieces
    bool transparent = false;   // pieces carry alpha (and are stored as PNG)
    std::vector<Raster> pieces; // "ul", "u", "ur", "l", "r", "dl", "d", "dr"
  };

  // The pieces of image set `frameIndex` of gallery `galleryIndex`; empty for a set the
  // catalogue does not use.
  static PieceSet paint(int galleryIndex, int frameIndex);
};
