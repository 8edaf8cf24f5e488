/*
 * Passes each pixel through do_saturation with the slider's strength, using the same per-pixel
 * function for single pixels and whole rows.
 */
#include "effects/PP_LessColors.h"

#include "engine/GridRowLoop.h"

#include "kernels/Neighbourhood.h"

std::string PP_LessColors::get_name() const {
  return localized("Less Colors");
}

std::string PP_LessColors::get_categorie() const {
  return localized("Image Correction");
}

PostProcessParameter* PP_LessColors::param_1() {
  if (!m_param_1)
    m_param_1 = std::make_unique<PostProcessParameter>(localized("Saturation"), 0.0, 2.5, 0.5);
  return m_param_1.get();
}

void PP_LessColors::prepare_for_process() {
  m_saturation = param_1()->value();
}

pixel_t PP_LessColors::process_pixel_x(int x, int y, int) {
  // Uses the value stored by prepare_for_process, so a slider moved since then has no effect until
  // that runs again.
  return do_saturation(sourcePixel(x, y), float(m_saturation));
}

void PP_LessColors::renderGridRow(const GridRow& row) {
  renderGridRowWith(
      row, [this](int x, int y, int pass) { return PP_LessColors::process_pixel_x(x, y, pass); });
}
