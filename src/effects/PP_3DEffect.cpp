/*
 * Builds each output pixel from two source pixels of the same row; prepare_for_process fixes the
 * shift once per run, and renderGridRow goes through process_pixel_x.
 */
#include "effects/PP_3DEffect.h"

#include "engine/GridRowLoop.h"

#include <algorithm>

std::string PP_3DEffect::get_name() const {
  return "3D Effect";
}

std::string PP_3DEffect::get_categorie() const {
  return "SFX";
}

PostProcessParameter* PP_3DEffect::param_1() {
  if (!m_param_1)
    m_param_1 = std::make_unique<PostProcessParameter>(localized("Amount"), 0.0, 1.0, 0.5);
  return m_param_1.get();
}

void PP_3DEffect::prepare_for_process() {
  m_amount = float(param_1()->value() * 20.0);
}

pixel_t PP_3DEffect::process_pixel_x(int x, int y, int) {
  // With a width of 100 and a shift of 10, x = 95 gives min(105, 99) = 99.
  const int shifted = std::min(int(float(x) + m_amount), m_width - 1);
  const pixel_t p = sourcePixel(x, y);
  return {sourcePixel(shifted, y).r, p.g, p.b};
}

void PP_3DEffect::renderGridRow(const GridRow& row) {
  renderGridRowWith(
      row, [this](int x, int y, int pass) { return PP_3DEffect::process_pixel_x(x, y, pass); });
}
