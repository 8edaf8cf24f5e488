/*
 * Mirrors the upper rows downward by choosing which source row each pixel reads, for single pixels
 * and grid rows alike.
 */
#include "effects/PP_SimmetryHorizontal.h"

#include "engine/GridRowLoop.h"

std::string PP_SimmetryHorizontal::get_name() const {
  return localized("Symmetry Horizontal");
}

std::string PP_SimmetryHorizontal::get_categorie() const {
  return localized("Symmetry");
}

pixel_t PP_SimmetryHorizontal::process_pixel_x(int x, int y, int) {
  // With height 5, h is 2, so row 4 reads row 0.
  const int h = m_height / 2;
  return sourcePixel(x, y <= h ? y : 2 * h - y);
}

void PP_SimmetryHorizontal::renderGridRow(const GridRow& row) {
  renderGridRowWith(row, [this](int x, int y, int pass) {
    return PP_SimmetryHorizontal::process_pixel_x(x, y, pass);
  });
}
