/*
 * Applies a power curve to the source pixel's channels; whole rows go through the same per-pixel
 * formula as single pixels.
 */
#include "effects/PP_Gamma.h"

#include "engine/GridRowLoop.h"

#include <algorithm>
#include <cmath>

std::string PP_Gamma::get_name() const {
  return localized("Gamma");
}

std::string PP_Gamma::get_categorie() const {
  return localized("Trash");
}

PostProcessParameter* PP_Gamma::param_1() {
  if (!m_param_1)
    m_param_1 = std::make_unique<PostProcessParameter>(localized("Gamma"), 0.1, 1.9, 1.0);
  return m_param_1.get();
}

void PP_Gamma::prepare_for_process() {
  param_1(); // create it before the pixels are visited, possibly on several threads
}

pixel_t PP_Gamma::process_pixel_x(int x, int y, int) {
  const pixel_t p = sourcePixel(x, y);
  // Gamma 0.5 gives exponent 2, so a channel of 0.5 darkens to 0.25, while 0 and 1 stay unchanged.
  const float e = 1.0f / float(param_1()->value());
  return {std::min(1.0f, powf(p.r, e)), std::min(1.0f, powf(p.g, e)), std::min(1.0f, powf(p.b, e))};
}

void PP_Gamma::renderGridRow(const GridRow& row) {
  // The qualified call skips virtual dispatch, so a subclass's process_pixel_x would not be used
  // here.
  renderGridRowWith(
      row, [this](int x, int y, int pass) { return PP_Gamma::process_pixel_x(x, y, pass); });
}
