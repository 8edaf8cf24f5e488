#include "effects/PP_HFX_Avatar.h"

#include "engine/GridRowLoop.h"

#include "effects/EdgeLookFunctions.h"
#include "effects/PP_HFX_RowNeighbours.h"
#include "kernels/ColorBlend.h"

#include <algorithm>

std::string PP_HFX_Avatar::get_name() const {
  return localized("Alien Skin");
}

std::string PP_HFX_Avatar::get_categorie() const {
  return localized("Vudeveziz IR");
}

PostProcessParameter* PP_HFX_Avatar::param_1() {
  if (!m_param_1)
    m_param_1 = std::make_unique<PostProcessParameter>(localized("Contrast"), 1.1, 2.0, 1.35);
  return m_param_1.get();
}

void PP_HFX_Avatar::prepare_for_process() {
  m_contrast = param_1()->value();
}

pixel_t PP_HFX_Avatar::process_pixel_x(int x, int y, int) {
  pixel_t hsl = RGBToHSL(sourcePixel(x, y));
  hsl.r += 0.5f;
  hsl.g = float(hsl.g * 1.3);
  if (hsl.r < -1.0f)
    hsl.r += 1.0f;
  else if (hsl.r > 1.0f)
    hsl.r -= 1.0f;
  const pixel_t q = HSLToRGB(hsl);
  const float contrast = float(m_contrast);
  auto stretch = [contrast](float v) { return (v - 0.5f) * contrast + 0.5f; };
  const double glow = softGlow(x, y);
  return {float(stretch(q.r) + glow), float(stretch(q.g) + glow), float(stretch(q.b) + glow)};
}

void PP_HFX_Avatar::renderGridRow(const GridRow& row) {
  if (!PP_HFX_RowNeighbours::available()) {
    renderGridRowWith(
        row, [this](int x, int y, int pass) { return PP_HFX_Avatar::process_pixel_x(x, y, pass); });
    return;
  }
  const PP_HFX_RowNeighbours rows(row.y);
  const PP_HFX_RowNeighbours::Glow glowRows = rows.glowRows();
  const double* glowRow = rows.softGlowRowAtFullStep(glowRows, row.step);
  const float contrast = float(m_contrast);
  renderGridRowWith(row, [&](int x, int, int) {
    pixel_t hsl = RGBToHSL(rows.colourOf(rows.at(glowRows.level, x)));
    hsl.r += 0.5f;
    hsl.g = float(hsl.g * 1.3);
    if (hsl.r < -1.0f)
      hsl.r += 1.0f;
    else if (hsl.r > 1.0f)
      hsl.r -= 1.0f;
    const pixel_t q = HSLToRGB(hsl);
    auto stretch = [contrast](float v) { return (v - 0.5f) * contrast + 0.5f; };
    const double glow = glowRow ? glowRow[x] : rows.softGlowAt(glowRows, x);
    return pixel_t{float(stretch(q.r) + glow), float(stretch(q.g) + glow),
                   float(stretch(q.b) + glow)};
  });
}
