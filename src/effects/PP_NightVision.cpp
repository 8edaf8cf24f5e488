/*
 * Brightens pixels whose surroundings are dark. prepare_for_process stores the amount, then
 * process_pixel_x takes the brightness from a blurred neighbourhood and applies the gain to the
 * sharp source pixel, so detail is kept. Rows use the same function.
 */
#include "effects/PP_NightVision.h"

#include "engine/GridRowLoop.h"

#include "kernels/Neighbourhood.h"

#include <algorithm>

std::string PP_NightVision::get_name() const {
  return localized("Night Vision");
}

std::string PP_NightVision::get_categorie() const {
  return localized("Image Correction");
}

PostProcessParameter* PP_NightVision::param_1() {
  if (!m_param_1)
    m_param_1 = std::make_unique<PostProcessParameter>(localized("Amount"), 1.0, 10.0, 5.0);
  return m_param_1.get();
}

void PP_NightVision::prepare_for_process() {
  // Through param_1, not the bare slot: a run before anyone asked for the parameter
  // must still use its default rather than 0.
  m_param1v = float(param_1()->value());
  m_param2v = m_param_2 ? float(m_param_2->value()) : 0.0f;
}

pixel_t PP_NightVision::process_pixel_x(int x, int y, int) {
  pixel_t p = sourcePixel(x, y);
  const pixel_t q = do_blur3(workingImage(), x, y, 4, 1);
  const float luminance = std::clamp(float(double(q.r + q.g + q.b) * (1.0 / 3.0)), 0.0f, 1.0f);
  p = {std::clamp(p.r, 0.0f, 1.0f), std::clamp(p.g, 0.0f, 1.0f), std::clamp(p.b, 0.0f, 1.0f)};
  if (luminance <= 0.4f) {
    const float f = (luminance - 0.5f) * (luminance - 0.5f) * 3.0f;
    // At the default amount 5, a luminance of 0.2 gives f = 0.09 × 3 = 0.27 and a gain of 2.35;
    // black surroundings give 4.75. At the 0.4 limit the gain is still 1.15.
    const float gain = m_param1v * f + 1.0f;
    p = {p.r * gain, p.g * gain, p.b * gain};
  }
  return p;
}

void PP_NightVision::renderGridRow(const GridRow& row) {
  renderGridRowWith(
      row, [this](int x, int y, int pass) { return PP_NightVision::process_pixel_x(x, y, pass); });
}
