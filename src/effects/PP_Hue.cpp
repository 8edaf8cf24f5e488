#include "effects/PP_Hue.h"

#include "engine/GridRowLoop.h"

#include "kernels/ColorBlend.h"

namespace {

const char* const kNames[] = {"Hue Blue",   "Hue Green",  "Hue Pink", "Hue Turquoise",
                              "Hue Purple", "Hue Yellow", "Hue Red"};
constexpr int kTypeCount = int(sizeof(kNames) / sizeof(kNames[0]));

} // namespace

std::string PP_Hue::get_name() const {
  return localized(m_type >= 0 && m_type < kTypeCount ? kNames[m_type] : "none");
}

std::string PP_Hue::get_categorie() const {
  return localized("Hue");
}

PostProcessParameter* PP_Hue::param_1() {
  if (!m_param_1)
    m_param_1 = std::make_unique<PostProcessParameter>(localized("Amount"), 0.1, 2.0, 1.0);
  return m_param_1.get();
}

void PP_Hue::prepare_for_process() {
  m_saturation = param_1()->value();
  m_amount = param_1()->value();
}

float PP_Hue::turnedHue(float h) const {
  switch (m_type) {
  case 0:
    h = float(double(h) + 0.6);
    break;
  case 1:
    h = float(double(h) + 0.3);
    break;
  case 2:
    h = float(double(h) + 0.9);
    break;
  case 3:
    h = h + 0.5f;
    break;
  case 4:
    h = h + 0.75f;
    break;
  case 5:
    h = float(double(h) + 0.15);
    break;
  case 6:
    h = float(double(h) - 0.05);
    break;
  default:
    break;
  }
  // A slightly negative hue (red turned back) stays negative: HSLToRGB wraps it.
  if (h < -1.0f)
    h += 1.0f;
  else if (h > 1.0f)
    h -= 1.0f;
  return h;
}

pixel_t PP_Hue::process_pixel_x(int x, int y, int) {
  const pixel_t p = sourcePixel(x, y);
  const pixel_t hsl = RGBToHSL(p);
  const pixel_t n = HSLToRGB({turnedHue(hsl.r), hsl.g, hsl.b});
  const float amount = float(m_amount);
  return {p.r + (n.r - p.r) * amount, p.g + (n.g - p.g) * amount, p.b + (n.b - p.b) * amount};
}

void PP_Hue::renderGridRow(const GridRow& row) {
  renderGridRowWith(row,
                    [this](int x, int y, int pass) { return PP_Hue::process_pixel_x(x, y, pass); });
}
