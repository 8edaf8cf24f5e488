/*
 * Returns each source pixel unchanged and, in pass 0 only, widens the running minima and maxima
 * kept in members; other passes leave them alone.
 */
#include "effects/PP_Normalize.h"

#include <algorithm>

std::string PP_Normalize::get_name() const {
  return localized("Normalize");
}

pixel_t PP_Normalize::process_pixel_x(int x, int y, int pass) {
  const pixel_t p = sourcePixel(x, y);
  if (pass == 0) {
    m_min_r = std::min(m_min_r, p.r);
    m_min_g = std::min(m_min_g, p.g);
    m_min_b = std::min(m_min_b, p.b);
    m_max_r = std::max(m_max_r, p.r);
    m_max_g = std::max(m_max_g, p.g);
    m_max_b = std::max(m_max_b, p.b);
  }
  return p;
}
