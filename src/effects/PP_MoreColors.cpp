/*
 * Scales the saturation of each source pixel by one slider value. prepare_for_process copies the
 * slider into m_saturation, so a moved slider counts only from the next prepare. Rows and single
 * pixels both go through process_pixel_x.
 */
#include "effects/PP_MoreColors.h"

#include "engine/GridRowLoop.h"

#include "kernels/Neighbourhood.h"

std::string PP_MoreColors::get_name() const {
  return localized("Saturation");
}

std::string PP_MoreColors::get_categorie() const {
  return localized("Trash");
}

PostProcessParameter* PP_MoreColors::param_1() {
  if (!m_param_1)
    m_param_1 = std::make_unique<PostProcessParameter>(localized("Saturation"), 0.0, 3.0, 2.2);
  return m_param_1.get();
}

void PP_MoreColors::prepare_for_process() {
  m_saturation = param_1()->value();
}

pixel_t PP_MoreColors::process_pixel_x(int x, int y, int) {
  return do_saturation(sourcePixel(x, y), float(m_saturation));
}

void PP_MoreColors::renderGridRow(const GridRow& row) {
  renderGridRowWith(
      row, [this](int x, int y, int pass) { return PP_MoreColors::process_pixel_x(x, y, pass); });
}
