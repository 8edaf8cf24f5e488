/*
 * Folds right-hand columns back onto the left, sharing one per-pixel method between single pixels
 * and grid rows.
 */
#include "effects/PP_SimmetryVertical.h"

#include "engine/GridRowLoop.h"

std::string PP_SimmetryVertical::get_categorie() const {
  return localized("Symmetry");
}

pixel_t PP_SimmetryVertical::process_pixel_x(int x, int y, int) {
  const int w = m_width / 2;
  // With width 6, column 5 reads column 1.
  return sourcePixel(x <= w ? x : 2 * w - x, y);
}

void PP_SimmetryVertical::renderGridRow(const GridRow& row) {
  renderGridRowWith(row, [this](int x, int y, int pass) {
    return PP_SimmetryVertical::process_pixel_x(x, y, pass);
  });
}
