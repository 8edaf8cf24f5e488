#include "effects/PP_HFX_Avatar.h"

#include "engine/GridRowLoop.h"

#include "effects/EdgeLookFunctions.h"
#include "effects/PP_HFX_RowNeighbours.h"
#include "kernels/ColorBlend.h"

#include <algorithm>

namespace {

// Local copies of the colour-model conversions, so that the row loop inlines them; each
// step as in kernels/ColorBlend.

pixel_t hslOf(pixel_t rgb) {
  const float r = rgb.r, g = rgb.g, b = rgb.b;
  const float M = std::max({r, g, b});
  const float m = std::min({r, g, b});
  const float d = M - m;
  const float l = (M + m) / 2.0f;
  if (d == 0.0f) return {0.0f, 0.0f, l};
  const float s = l < 0.5f ? d / (M + m) : d / (2.0f - M - m);
  auto delta = [&](float channel) {
    return static_cast<float>(((double(M) - channel) / 6.0 + double(d) / 2.0) / double(d));
  };
  float h;
  if (r == M)
    h = delta(b) - delta(g);
  else if (g == M)
    h = static_cast<float>(1.0 / 3.0 + delta(r) - delta(b));
  else
    h = static_cast<float>(2.0 / 3.0 + delta(g) - delta(r));
  if (h < 0.0f) h += 1.0f;
  if (h > 1.0f) h -= 1.0f;
  return {h, s, l};
}

float channelOfHue(float p, float q, float h) {
  if (h < 0.0f)
    h += 1.0f;
  else if (h > 1.0f)
    h -= 1.0f;
  if (6.0f * h < 1.0f) return p + (q - p) * 6.0f * h;
  if (2.0f * h < 1.0f) return q;
  if (3.0f * h < 2.0f) return static_cast<float>(p + (q - p) * (2.0 / 3.0 - h) * 6.0);
  return p;
}

pixel_t rgbOf(pixel_t hsl) {
  const float h = hsl.r, s = hsl.g, l = hsl.b;
  if (s == 0.0f) return {l, l, l};
  const float q = l < 0.5f ? l * (1.0f + s) : l + s - s * l;
  const float p = 2.0f * l - q;
  return {channelOfHue(p, q, static_cast<float>(h + 1.0 / 3.0)), channelOfHue(p, q, h),
          channelOfHue(p, q, static_cast<float>(h - 1.0 / 3.0))};
}

} // namespace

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
    pixel_t hsl = hslOf(rows.colourOf(rows.at(glowRows.level, x)));
    hsl.r += 0.5f;
    hsl.g = float(hsl.g * 1.3);
    if (hsl.r < -1.0f)
      hsl.r += 1.0f;
    else if (hsl.r > 1.0f)
      hsl.r -= 1.0f;
    const pixel_t q = rgbOf(hsl);
    auto stretch = [contrast](float v) { return (v - 0.5f) * contrast + 0.5f; };
    const double glow = glowRow ? glowRow[x] : rows.softGlowAt(glowRows, x);
    return pixel_t{float(stretch(q.r) + glow), float(stretch(q.g) + glow),
                   float(stretch(q.b) + glow)};
  });
}
