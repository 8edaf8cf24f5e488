#include "effects/PP_HFX_Predator.h"

#include "engine/GridRowLoop.h"

#include "kernels/ColorBlend.h"

#include <algorithm>

std::string PP_HFX_Predator::get_name() const {
  return localized("Predator Vision");
}

std::string PP_HFX_Predator::get_categorie() const {
  return localized("SFX");
}

pixel_t PP_HFX_Predator::process_pixel_x(int x, int y, int) {
  const pixel_t p = sourcePixel(x, y);
  const float brightness = float(double((p.g + p.r) + p.b) * (1.0 / 3.0));
  const float s = float(smoothstep(0.0, 1.6, double(brightness)));
  const float band = 6.0f * s;
  const float v = std::min(1.0f, s + 0.5f);
  if (band < 1.0f) return {0.0f, 0.0f, v};
  if (band < 2.0f) return {0.0f, v, v};
  if (band < 3.0f) return {0.0f, v, 0.0f};
  if (band < 4.0f) return {v, v, 0.0f};
  return {v, 0.0f, 0.0f};
}

void PP_HFX_Predator::renderGridRow(const GridRow& row) {
  renderGridRowWith(
      row, [this](int x, int y, int pass) { return PP_HFX_Predator::process_pixel_x(x, y, pass); });
}
