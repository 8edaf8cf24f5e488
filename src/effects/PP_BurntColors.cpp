#include "effects/PP_BurntColors.h"

#include "engine/GridRowLoop.h"

#include "effects/ToneMath.h"
#include "kernels/Neighbourhood.h"

std::string PP_BurntColors::get_name() const {
  return localized("Burnt Colors");
}

std::string PP_BurntColors::get_categorie() const {
  return localized("Color Fantasy");
}

PostProcessParameter* PP_BurntColors::param_1() {
  if (!m_param_1)
    m_param_1 = std::make_unique<PostProcessParameter>(localized("Amount"), 0.3, 1.5, 1.0);
  return m_param_1.get();
}

PostProcessParameter* PP_BurntColors::param_2() {
  if (!m_param_2)
    m_param_2 = std::make_unique<PostProcessParameter>(localized("Brightnes"), 0.0, 0.5, 0.0);
  return m_param_2.get();
}

void PP_BurntColors::prepare_for_process() {
  m_scale = param_1()->value();
  m_brightnes = param_2()->value();
}

pixel_t PP_BurntColors::process_pixel_x(int x, int y, int) {
  const float k = float(3.0 * m_scale);
  const pixel_t t = contrastAroundMidGrey(sourcePixel(x, y), k);
  const pixel_t q = do_saturation(t, float(4.0 * m_scale));
  return {float(double(q.r) + m_brightnes), float(double(q.g) + m_brightnes),
          float(double(q.b) + m_brightnes)};
}

void PP_BurntColors::renderGridRow(const GridRow& row) {
  renderGridRowWith(
      row, [this](int x, int y, int pass) { return PP_BurntColors::process_pixel_x(x, y, pass); });
}
