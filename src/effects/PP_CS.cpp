#include "effects/PP_CS.h"

#include "engine/GridRowLoop.h"

#include "kernels/Neighbourhood.h"

#include <cmath>

namespace {

// Shared by every colour-strokes look: the values of the latest prepare_for_process.
float g_cs_saturation = 1.0f;
float g_color_tolerance_scale = 1.0f;

const char* const kNames[] = {"Red Stroke",    "Green Stroke",   "Blue Stroke",
                              "Yellow Stroke", "Magenta Stroke", "Cyan Stroke"};
constexpr int kTypeCount = int(sizeof(kNames) / sizeof(kNames[0]));

float square(float v) {
  return v * v;
}

// Keeps the colour in proportion to how close it lies to the selected family (distance
// below the tolerance k), greys the rest, and stretches the contrast.
pixel_t strokeColor(pixel_t p, float distance, float k) {
  const float Y = float((0.3 * p.r + 0.59 * p.g) + 0.11 * p.b);
  const float tolerance = g_color_tolerance_scale * k;
  pixel_t o{Y, Y, Y};
  if (distance < tolerance) {
    const float w = 1.0f - distance / tolerance;
    const pixel_t s = do_saturation(p, g_cs_saturation);
    o = {Y + (s.r - Y) * w, Y + (s.g - Y) * w, Y + (s.b - Y) * w};
  }
  return {(o.r - 0.5f) * 1.4f + 0.5f, (o.g - 0.5f) * 1.4f + 0.5f, (o.b - 0.5f) * 1.4f + 0.5f};
}

pixel_t get_pixel_cs_red(int x, int y) {
  const pixel_t p = PostProcess::sourcePixel(x, y);
  const float d = std::sqrt(square(p.r - 1.0f) + square(p.g) + square(p.b)) + std::fabs(p.g - p.b);
  return strokeColor(p, d, 0.9f);
}

pixel_t get_pixel_cs_green(int x, int y) {
  const pixel_t p = PostProcess::sourcePixel(x, y);
  const float d = std::sqrt(square(p.r) + square(p.g - 1.0f) + square(p.b)) + std::fabs(p.r - p.b);
  return strokeColor(p, d, 0.9f);
}

pixel_t get_pixel_cs_blue(int x, int y) {
  const pixel_t p = PostProcess::sourcePixel(x, y);
  const float root = std::sqrt(square(p.r) + square(p.g) + square(p.b - 1.0f));
  const float d = float(double(root) + 0.35 * double(std::fabs(p.g - p.r)));
  return strokeColor(p, d, 0.9f);
}

pixel_t get_pixel_cs_yellow(int x, int y) {
  const pixel_t p = PostProcess::sourcePixel(x, y);
  return strokeColor(p, std::sqrt(square(p.r - 1.0f) + square(p.g - 1.0f) + square(p.b)), 0.73f);
}

pixel_t get_pixel_cs_magenta(int x, int y) {
  const pixel_t p = PostProcess::sourcePixel(x, y);
  return strokeColor(p, std::sqrt(square(p.r - 1.0f) + square(p.g) + square(p.b - 1.0f)), 0.73f);
}

pixel_t get_pixel_cs_cyan(int x, int y) {
  const pixel_t p = PostProcess::sourcePixel(x, y);
  return strokeColor(p, std::sqrt(square(p.r) + square(p.g - 1.0f) + square(p.b - 1.0f)), 0.73f);
}

} // namespace

std::string PP_CS::get_name() const {
  return localized(m_type >= 0 && m_type < kTypeCount ? kNames[m_type] : "CS");
}

std::string PP_CS::get_categorie() const {
  return localized("Color Strokes");
}

PostProcessParameter* PP_CS::param_1() {
  if (!m_param_1)
    m_param_1 = std::make_unique<PostProcessParameter>(localized("Saturation"), 1.7, 4.0, 2.1);
  return m_param_1.get();
}

PostProcessParameter* PP_CS::param_2() {
  if (!m_param_2)
    m_param_2 = std::make_unique<PostProcessParameter>(localized("Color Range"), 0.6, 1.4, 1.0);
  return m_param_2.get();
}

void PP_CS::prepare_for_process() {
  m_saturation = param_1()->value();
  g_cs_saturation = float(m_saturation);
  g_color_tolerance_scale = float(param_2()->value());
}

pixel_t PP_CS::process_pixel_x(int x, int y, int) {
  switch (m_type) {
  case 0:
    return get_pixel_cs_red(x, y);
  case 1:
    return get_pixel_cs_green(x, y);
  case 2:
    return get_pixel_cs_blue(x, y);
  case 3:
    return get_pixel_cs_yellow(x, y);
  case 4:
    return get_pixel_cs_magenta(x, y);
  case 5:
    return get_pixel_cs_cyan(x, y);
  default:
    return sourcePixel(x, y);
  }
}

void PP_CS::renderGridRow(const GridRow& row) {
  renderGridRowWith(row,
                    [this](int x, int y, int pass) { return PP_CS::process_pixel_x(x, y, pass); });
}
