/*
 * Supplies the halftone's translated labels and its cell size setting.
 */
#include "effects/PP_ColorHalftone.h"

std::string PP_ColorHalftone::get_name() const {
  return localized("Color Halftone");
}

std::string PP_ColorHalftone::get_categorie() const {
  return localized("Art");
}

PostProcessParameter* PP_ColorHalftone::param_1() {
  // Built on first call; later calls return the same object, still owned here.
  if (!m_param_1)
    m_param_1 = std::make_unique<PostProcessParameter>("Size", 0.0, double(0.3f), double(0.1f));
  return m_param_1.get();
}
