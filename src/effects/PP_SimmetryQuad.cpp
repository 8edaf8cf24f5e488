/*
 * Folds both coordinates back toward the top-left quarter, through the same per-pixel method for
 * single pixels and grid rows.
 */
#include "effects/PP_SimmetryQuad.h"

#include "engine/GridRowLoop.h"

std::string PP_SimmetryQuad::get_name() const {
  return localized("Symmetry Quad");
}

std::string PP_SimmetryQuad::get_categorie() const {
  return localized("Symmetry");
}

pixel_t PP_SimmetryQuad::process_pixel_x(int x, int y, int) {
  const int w = m_width / 2;
  const int h = m_height / 2;
  // With width 5, w is 2 and column 3 reads column 1.
  return sourcePixel(x <= w ? x : 2 * w - x, y < h ? y : 2 * h - y);
}

void PP_SimmetryQuad::renderGridRow(const GridRow& row) {
  renderGridRowWith(
      row, [this](int x, int y, int pass) { return PP_SimmetryQuad::process_pixel_x(x, y, pass); });
}
