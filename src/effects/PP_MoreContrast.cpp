/*
 * Stretches or flattens each source pixel's contrast around mid grey by one slider value. The
 * factor is read from the slider once, in prepare_for_process, and stays fixed for the run. Rows
 * and single pixels both go through process_pixel_x.
 */
#include "effects/PP_MoreContrast.h"

#include "engine/GridRowLoop.h"

#include "effects/ToneMath.h"

std::string PP_MoreContrast::get_name() const {
  return localized("Contrast");
}

std::string PP_MoreContrast::get_categorie() const {
  return localized("Trash");
}

PostProcessParameter* PP_MoreContrast::param_1() {
  if (!m_param_1)
    m_param_1 = std::make_unique<PostProcessParameter>(localized("Contrast"), 0.4, 2.0, 1.5);
  return m_param_1.get();
}

void PP_MoreContrast::prepare_for_process() {
  m_contrast = param_1()->value();
}

pixel_t PP_MoreContrast::process_pixel_x(int x, int y, int) {
  return contrastAroundMidGrey(sourcePixel(x, y), float(m_contrast));
}

void PP_MoreContrast::renderGridRow(const GridRow& row) {
  renderGridRowWith(
      row, [this](int x, int y, int pass) { return PP_MoreContrast::process_pixel_x(x, y, pass); });
}
