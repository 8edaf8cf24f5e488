/*
 * Recolours the picture by scaling each channel with its own factor, derived from one of six light
 * colours. prepare_for_process turns the chosen light into multipliers and reads Amount, so it has
 * to run before either rendering path. The per-pixel path and the row path both go through
 * temperedColour; the row path does so ahead of the rows, to fill a table by byte value.
 */
#include "effects/PP_ColorTemperature.h"

#include <algorithm>

namespace {

// The rows of the black-body white-balance table (81 rows from reddish at row 0 to
// bluish at row 80) that the six looks use.
struct Light {
  const char* name;
  int row;
  pixel_t color;
};

const Light kLights[] = {
    {"Cold Blue", 0, {1.0f, 0.6636f, 0.3583f}},    {"Cool Blue", 10, {1.0f, 0.7992f, 0.6045f}},
    {"Cool", 18, {1.0f, 0.8836f, 0.8f}},           {"Warm", 30, {0.9337f, 0.915f, 1.0f}},
    {"Warm Yellow", 50, {0.6925f, 0.7522f, 1.0f}}, {"Hot Yellow", 80, {0.5431f, 0.6389f, 1.0f}},
};
constexpr int kLightCount = int(sizeof(kLights) / sizeof(kLights[0]));

bool knownType(int type) {
  return type >= 0 && type < kLightCount;
}

} // namespace

pixel_t PP_ColorTemperature::lightColor(int type) {
  return kLights[knownType(type) ? type : 0].color;
}

std::string PP_ColorTemperature::get_name() const {
  return localized(knownType(m_type) ? kLights[m_type].name : "none");
}

std::string PP_ColorTemperature::get_categorie() const {
  return localized("Color Temperature");
}

PostProcessParameter* PP_ColorTemperature::param_1() {
  if (!m_param_1)
    m_param_1 = std::make_unique<PostProcessParameter>(localized("Amount"), 0.1, 2.0, 1.0);
  return m_param_1.get();
}

void PP_ColorTemperature::prepare_for_process() {
  const pixel_t light = lightColor(m_type);
  const float ir = 1.0f / light.r, ig = 1.0f / light.g, ib = 1.0f / light.b;
  // The brightest channel of the light has the smallest reciprocal, so dividing by it leaves no
  // multiplier below 1. Cold Blue gives about 1, 1.51 and 2.79.
  const float smallest = std::min(std::min(ir, ig), ib);
  m_rgb_mult = {ir / smallest, ig / smallest, ib / smallest};
  m_float_param1 = param_1()->value();
}

pixel_t PP_ColorTemperature::process_pixel_x(int x, int y, int) {
  return temperedColour(sourcePixel(x, y));
}

pixel_t PP_ColorTemperature::temperedColour(pixel_t p) const {
  const float amount = float(m_float_param1);
  const pixel_t& m = m_rgb_mult;
  // Amount scales the distance from the source: a multiplier of 1.5 at Amount 2 acts as 2. Results
  // above 1 are not clamped here.
  return {p.r + (p.r * m.r - p.r) * amount, p.g + (p.g * m.g - p.g) * amount,
          p.b + (p.b * m.b - p.b) * amount};
}

// Each channel depends on the same channel's source byte alone.
void PP_ColorTemperature::prepareGridRows(int) {
  m_bytes.prepareFromGrey([this](pixel_t grey) { return temperedColour(grey); });
}

void PP_ColorTemperature::renderGridRow(const GridRow& row) {
  m_bytes.renderRow(row);
}
