#include "effects/PP_Invert.h"

#include "effects/ToneMath.h"

std::string PP_Invert::get_name() const {
  return localized("Invert Image");
}

std::string PP_Invert::get_categorie() const {
  return localized("Color Fantasy");
}

PostProcessParameter* PP_Invert::param_1() {
  if (!m_param_1)
    m_param_1 = std::make_unique<PostProcessParameter>(localized("Contrast"), 0.5, 2.0, 1.0);
  return m_param_1.get();
}

void PP_Invert::prepare_for_process() {
  param_1(); // create it before the pixels are visited, possibly on several threads
}

pixel_t PP_Invert::process_pixel_x(int x, int y, int) {
  const float k = float(param_1()->value());
  const pixel_t t = contrastAroundMidGrey(sourcePixel(x, y), k);
  return {1.0f - t.r, 1.0f - t.g, 1.0f - t.b};
}
