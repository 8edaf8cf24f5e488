/*
 * Maps brightness onto a run of three fixed colours after a contrast change. prepare_for_process
 * must come before any pixel: it sets the colours and copies the contrast, which are zero until
 * then. The SSE2 row code and process_pixel_x take the same four values.
 */
#include "effects/PP_Tritone2.h"

#include "effects/lanes/ColourLanesRowLoop.h"
#include "engine/GridRowLoop.h"

#include "effects/ToneMath.h"

std::string PP_Tritone2::get_name() const {
  return localized("Tritone 2");
}

std::string PP_Tritone2::get_categorie() const {
  return localized("Color Fantasy");
}

PostProcessParameter* PP_Tritone2::param_1() {
  if (!m_param_1)
    m_param_1 = std::make_unique<PostProcessParameter>(localized("Contrast"), 0.1, 3.0, 1.0);
  return m_param_1.get();
}

void PP_Tritone2::prepare_for_process() {
  m_shadow_color = {0.6f, 0, 0};
  m_mid_color = {1, 1, 1};
  m_hi_color = {0, 0, 0.5f};
  // Copied once so that the pixels of a run share one contrast, even if the slider moves
  // meanwhile.
  m_contrast = param_1()->value();
}

pixel_t PP_Tritone2::process_pixel_x(int x, int y, int) {
  const pixel_t t = contrastAroundMidGrey(sourcePixel(x, y), float(m_contrast));
  return tritoneMap(t, m_shadow_color, m_mid_color, m_hi_color);
}

void PP_Tritone2::renderGridRow(const GridRow& row) {
#if defined(__SSE2__)
  renderTritoneRow(row, float(m_contrast), m_shadow_color, m_mid_color, m_hi_color);
#else
  renderGridRowWith(
      row, [this](int x, int y, int pass) { return PP_Tritone2::process_pixel_x(x, y, pass); });
#endif
}
