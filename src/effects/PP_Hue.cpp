#include "effects/PP_Hue.h"

#include "effects/PixelBytesRowLoop.h"
#include "kernels/ColorBlend.h"

namespace {

const char* const kNames[] = {"Hue Blue",   "Hue Green",  "Hue Pink", "Hue Turquoise",
                              "Hue Purple", "Hue Yellow", "Hue Red"};
constexpr int kTypeCount = int(sizeof(kNames) / sizeof(kNames[0]));

// The hue after the turn of type Type (none for other types), wrapped once. A slightly
// negative hue (red turned back) stays negative: HSLToRGB wraps it.
template <int Type> float turnedHueOf(float h) {
  if constexpr (Type == 0)
    h = float(double(h) + 0.6);
  else if constexpr (Type == 1)
    h = float(double(h) + 0.3);
  else if constexpr (Type == 2)
    h = float(double(h) + 0.9);
  else if constexpr (Type == 3)
    h = h + 0.5f;
  else if constexpr (Type == 4)
    h = h + 0.75f;
  else if constexpr (Type == 5)
    h = float(double(h) + 0.15);
  else if constexpr (Type == 6)
    h = float(double(h) - 0.05);
  if (h < -1.0f)
    h += 1.0f;
  else if (h > 1.0f)
    h -= 1.0f;
  return h;
}

// The source colour moved `amount` of the way towards its colour with the hue turned.
template <class Turn> pixel_t hueTurned(pixel_t p, float amount, Turn turn) {
  const pixel_t hsl = RGBToHSL(p);
  const pixel_t n = HSLToRGB({turn(hsl.r), hsl.g, hsl.b});
  return {p.r + (n.r - p.r) * amount, p.g + (n.g - p.g) * amount, p.b + (n.b - p.b) * amount};
}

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
    return turnedHueOf<0>(h);
  case 1:
    return turnedHueOf<1>(h);
  case 2:
    return turnedHueOf<2>(h);
  case 3:
    return turnedHueOf<3>(h);
  case 4:
    return turnedHueOf<4>(h);
  case 5:
    return turnedHueOf<5>(h);
  case 6:
    return turnedHueOf<6>(h);
  default:
    return turnedHueOf<-1>(h);
  }
}

pixel_t PP_Hue::process_pixel_x(int x, int y, int) {
  return hueTurned(sourcePixel(x, y), float(m_amount), [this](float h) { return turnedHue(h); });
}

namespace {

template <int Type> void renderHueRow(const GridRow& row, float amount) {
  const double* sixths = byteDifferenceSixths();
  renderPixelBytesRow(row, [amount, sixths](const uint8_t* source, uint8_t* target) {
    const pixel_t p = pixelOfBytes(source);
    const pixel_t hsl = RGBToHSLOfBytes(source[1], source[2], source[3], sixths);
    const pixel_t n = HSLToRGB({turnedHueOf<Type>(hsl.r), hsl.g, hsl.b});
    storeColourBytes(target, {p.r + (n.r - p.r) * amount, p.g + (n.g - p.g) * amount,
                              p.b + (n.b - p.b) * amount});
  });
}

} // namespace

void PP_Hue::renderGridRow(const GridRow& row) {
  const float amount = float(m_amount);
  switch (m_type) {
  case 0:
    return renderHueRow<0>(row, amount);
  case 1:
    return renderHueRow<1>(row, amount);
  case 2:
    return renderHueRow<2>(row, amount);
  case 3:
    return renderHueRow<3>(row, amount);
  case 4:
    return renderHueRow<4>(row, amount);
  case 5:
    return renderHueRow<5>(row, amount);
  case 6:
    return renderHueRow<6>(row, amount);
  default:
    return renderHueRow<-1>(row, amount);
  }
}
