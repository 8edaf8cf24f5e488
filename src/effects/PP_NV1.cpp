/*
 * Returns each source pixel as it is. The two sliders are created on first request, and
 * prepare_for_process copies their values into members. renderGridRow calls process_pixel_x for
 * its pixels, so a row and a single pixel give the same result.
 */
#include "effects/PP_NV1.h"

#include "engine/GridRowLoop.h"

std::string PP_NV1::get_name() const {
  return localized("PP_NV1");
}

std::string PP_NV1::get_categorie() const {
  return localized("Test");
}

PostProcessParameter* PP_NV1::param_1() {
  if (!m_param_1)
    m_param_1 = std::make_unique<PostProcessParameter>(localized("br"), 0.0, 0.5, 0.22);
  return m_param_1.get();
}

PostProcessParameter* PP_NV1::param_2() {
  if (!m_param_2)
    m_param_2 = std::make_unique<PostProcessParameter>(localized("contr"), 1.0, 2.0, 1.2);
  return m_param_2.get();
}

void PP_NV1::prepare_for_process() {
  m_contrast = param_1()->value();
  m_gamma_range = param_2()->value();
}

pixel_t PP_NV1::process_pixel_x(int x, int y, int) {
  return sourcePixel(x, y);
}

void PP_NV1::renderGridRow(const GridRow& row) {
  renderGridRowWith(row,
                    [this](int x, int y, int pass) { return PP_NV1::process_pixel_x(x, y, pass); });
}
