#include "effects/PP_HFX_Twilight.h"

#include "engine/GridRowLoop.h"

#include "effects/EdgeLookFunctions.h"
#include "effects/PP_HFX_RowNeighbours.h"
#include "kernels/ColorBlend.h"
#include "kernels/Neighbourhood.h"

#include <algorithm>

std::string PP_HFX_Twilight::get_name() const {
  return localized("Twilight");
}

std::string PP_HFX_Twilight::get_categorie() const {
  return localized("Vudeveziz IR");
}

PostProcessParameter* PP_HFX_Twilight::param_1() {
  if (!m_param_1)
    m_param_1 = std::make_unique<PostProcessParameter>(localized("Brightness"), 1.0, 2.0, 1.15);
  return m_param_1.get();
}

void PP_HFX_Twilight::prepare_for_process() {
  m_overbright = param_1()->value();
}

pixel_t PP_HFX_Twilight::process_pixel_x(int x, int y, int) {
  static constexpr pixel_t kPaleBlue = {152.0f / 255.0f, 235.0f / 255.0f, 1.0f};
  const pixel_t s = do_saturation(sourcePixel(x, y), 0.5f);
  const pixel_t base = {float(s.r * m_overbright), float(s.g * m_overbright),
                        float(s.b * m_overbright)};
  const pixel_t u = blend_color_burn(base, kPaleBlue);
  const double glow = softGlow(x, y);
  return {float(u.r + glow), float(u.g + glow), float(u.b + glow)};
}

void PP_HFX_Twilight::renderGridRow(const GridRow& row) {
  if (!PP_HFX_RowNeighbours::available()) {
    renderGridRowWith(row, [this](int x, int y, int pass) {
      return PP_HFX_Twilight::process_pixel_x(x, y, pass);
    });
    return;
  }
  static constexpr pixel_t kPaleBlue = {152.0f / 255.0f, 235.0f / 255.0f, 1.0f};
  const PP_HFX_RowNeighbours rows(row.y);
  const PP_HFX_RowNeighbours::Glow glowRows = rows.glowRows();
  const double* glowRow = rows.softGlowRowAtFullStep(glowRows, row.step);
  const double overbright = m_overbright;
  renderGridRowWith(row, [&](int x, int, int) {
    const pixel_t s =
        PP_HFX_RowNeighbours::saturated(rows.colourOf(rows.at(glowRows.level, x)), 0.5f);
    const pixel_t base = {float(s.r * overbright), float(s.g * overbright),
                          float(s.b * overbright)};
    // Colour burn by the pale blue, inline: none of its channels is 0.
    auto burn = [](float a, float b) {
      return static_cast<float>(std::max(0.0, 1.0 - (1.0 - double(a)) / double(b)));
    };
    const pixel_t u = {burn(base.r, kPaleBlue.r), burn(base.g, kPaleBlue.g),
                       burn(base.b, kPaleBlue.b)};
    const double glow = glowRow ? glowRow[x] : rows.softGlowAt(glowRows, x);
    return pixel_t{float(u.r + glow), float(u.g + glow), float(u.b + glow)};
  });
}
