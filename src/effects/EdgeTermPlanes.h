#pragma once

#include "engine/GridRow.h"
#include "kernels/WorkingImage.h"

#include <vector>

// sketch::edgeTermsOfRow for whole rows of four-byte pixels, with the three picture rows
// it reads (the row and those `radius` above and below it) taken to floats once per row,
// a piece at a time (byte × (1 / 255), as the edge term takes each channel), instead of
// once per neighbour that reads them: each term is then summed from the floats in the very order
// and precision edgeTermsOfRow takes, so it is the same float. Holds the calling thread's planes:
// one holder per thread.
class EdgeTermPlanes {
public:
  // Whether the processor has the lanes termsOfRow takes.
  static bool available();
  // edgeTermsOfRow(image, row, radius, terms).
  void termsOfRow(const WorkingImage& image, const GridRow& row, int radius, float* terms);

private:
  // The channel floats (bytes 1, 2, 3 × (1 / 255)) of `columns` pixels of picture row y
  // from column `from` on, into three planes.
  void convertColumns(const WorkingImage& image, int y, int from, int columns, float* planes) const;
  std::vector<float> m_planes;
  size_t m_plane = 0;
};
