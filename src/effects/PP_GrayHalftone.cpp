/*
 * Gives the effect its name, its category and the Size parameter, which is built at the first
 * request and then kept.
 */
#include "effects/PP_GrayHalftone.h"

std::string PP_GrayHalftone::get_name() const {
  return localized("Gray Halftone");
}

std::string PP_GrayHalftone::get_categorie() const {
  return localized("Art");
}

PostProcessParameter* PP_GrayHalftone::param_1() {
  if (!m_param_1)
    m_param_1 =
        std::make_unique<PostProcessParameter>(localized("Size"), 0.0, double(0.3f), double(0.1f));
  return m_param_1.get();
}
