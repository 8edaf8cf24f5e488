#include "effects/PP_SimmetryVertical.h"

std::string PP_SimmetryVertical::get_categorie() const {
  return localized("Symmetry");
}

pixel_t PP_SimmetryVertical::process_pixel_x(int x, int y, int) {
  const int w = m_width / 2;
  return sourcePixel(x <= w ? x : 2 * w - x, y);
}
