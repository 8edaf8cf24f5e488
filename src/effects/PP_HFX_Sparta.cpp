#include "effects/PP_HFX_Sparta.h"

#include "engine/GridRowLoop.h"

#include "kernels/ColorBlend.h"
#include "kernels/Neighbourhood.h"

std::string PP_HFX_Sparta::get_name() const {
  return localized("Sparta");
}

std::string PP_HFX_Sparta::get_categorie() const {
  return localized("Vudeveziz IR");
}

PostProcessParameter* PP_HFX_Sparta::param_1() {
  if (!m_param_1)
    m_param_1 = std::make_unique<PostProcessParameter>(localized("Contrast"), 1.2, 2.0, 1.35);
  return m_param_1.get();
}

PostProcessParameter* PP_HFX_Sparta::param_2() {
  if (!m_param_2)
    m_param_2 = std::make_unique<PostProcessParameter>(localized("Brightness"), 1.0, 2.0, 1.2);
  return m_param_2.get();
}

void PP_HFX_Sparta::prepare_for_process() {
  m_contrast = param_1()->value();
  m_overbright = param_2()->value();
}

pixel_t PP_HFX_Sparta::process_pixel_x(int x, int y, int) {
  const pixel_t p = sourcePixel(x, y);
  const float contrast = float(m_contrast);
  auto lift = [&](float c) {
    const float t = (c - 0.5f) * contrast + 0.5f;
    return float(double(t) * m_overbright);
  };
  const pixel_t q = do_saturation({lift(p.r), lift(p.g), lift(p.b)}, 0.35f);
  constexpr pixel_t kBronze{134.0f / 255.0f, 87.0f / 255.0f, 0.0f};
  return blend_overlay(q, kBronze);
}

void PP_HFX_Sparta::renderGridRow(const GridRow& row) {
  renderGridRowWith(
      row, [this](int x, int y, int pass) { return PP_HFX_Sparta::process_pixel_x(x, y, pass); });
}
