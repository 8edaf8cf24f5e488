#pragma once

#include "FrameSurface.h"
#include "Raster.h"

#include <vector>

// Cuts a frame's eight pieces from its surface: four corners `thickness` pixels square, and
// four edges as thick and 4/3 of a period long. The frame effect tiles the edges with an
// overlap of a quarter of their length, so an edge that repeats every period continues
// seamlessly from one tile into the next.
//
// Where a tile overlaps the one before, the effect fades the later tile in over the earlier.
// Over opaque art that blends equal pictures; over partly clear art the two coats add up,
// and the whole overlap shows as a denser band. With `clearOverlap` the edge pieces leave
// most of their overlapping quarter clear (the left quarter of top and bottom pieces, the
// lowest of the side pieces), so the earlier tile's matching end shows there alone. A few
// pixels still overlap, faded in, so that no hairline opens where the two tiles meet.
class FramePainter {
public:
  FramePainter(const FrameSurface& surface, int thickness, int period, bool clearOverlap = false)
      : surface_(surface), thickness_(thickness), period_(period), clearOverlap_(clearOverlap) {}

  int edgeLength() const { return period_ * 4 / 3; }
  // In the order "ul", "u", "ur", "l", "r", "dl", "d", "dr".
  std::vector<Raster> paintPieces() const;

private:
  enum class Piece { UpperLeft, Top, UpperRight, Left, Right, LowerLeft, Bottom, LowerRight };
  struct Place {
    double d, along;
  };

  Raster paint(Piece piece) const;
  // Height and look of a piece's point (x, y), in the piece's pixels from its top left.
  double heightAt(Piece piece, double x, double y) const;
  Appearance appearanceAt(Piece piece, double x, double y) const;
  // The two sides a corner point may belong to, and how much of it is the horizontal one.
  void cornerPlaces(Piece piece, double x, double y, Place* horizontal, Place* vertical,
                    double* horizontalWeight) const;
  Place edgePlace(Piece piece, double x, double y) const;
  // How much of an edge piece's point is drawn: less than 1 only in a cleared overlap.
  double overlapCoverage(Piece piece, int x, int y) const;
  bool isCorner(Piece piece) const;
  // Distances from the corner's vertical and horizontal outer edges.
  void cornerOffsets(Piece piece, double x, double y, double* fromVertical,
                     double* fromHorizontal) const;

  const FrameSurface& surface_;
  int thickness_;
  int period_;
  bool clearOverlap_;
};
