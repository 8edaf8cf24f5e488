/*
 * Raises contrast around 0.5 and multiplies each channel by a lens colour picked by m_type.
 * prepare_for_process must run before the SSE2 row path, which reads the contrast and colour
 * cached there. process_pixel_x takes both afresh from the slider and m_type, and serves the rows
 * directly in builds without SSE2.
 */
#include "effects/PP_LensFilter.h"

#include "effects/lanes/ColourLanesRowLoop.h"
#include "engine/GridRowLoop.h"

namespace {

struct Lens {
  const char* name;
  pixel_t color;
};

// A lens channel: the byte value divided by 255 in float (not multiplied by 1/255, which
// can land one step away).
constexpr float byteValue(int n) {
  return float(n) / 255.0f;
}

constexpr pixel_t lens(int r, int g, int b) {
  return {byteValue(r), byteValue(g), byteValue(b)};
}

const Lens kLenses[PP_LensFilter::kLensCount] = {
    {"Red Lense", lens(255, 49, 49)},          {"Green Lense", lens(107, 255, 49)},
    {"Blue Lense", lens(88, 88, 255)},         {"Lilac Lense", lens(180, 135, 255)},
    {"Violet Lense", lens(255, 49, 251)},      {"Pink Lense", lens(255, 141, 137)},
    {"Orange Lense", lens(255, 100, 49)},      {"Yellow Lense", lens(255, 241, 49)},
    {"Light Green Lense", lens(196, 255, 49)}, {"Turquoise Lense", lens(49, 254, 255)},
};

constexpr int kTurquoise = 9;

} // namespace

pixel_t PP_LensFilter::lensColor(int type) {
  // The range test comes before the indexing, so type -1 or 10 reads entry 9 and not past the
  // table.
  return kLenses[type >= 0 && type < kLensCount ? type : kTurquoise].color;
}

const char* PP_LensFilter::lensName(int type) {
  return type >= 0 && type < kLensCount ? kLenses[type].name : nullptr;
}

std::string PP_LensFilter::get_name() const {
  const char* name = lensName(m_type);
  return localized(name ? name : "Lenses Light");
}

std::string PP_LensFilter::get_categorie() const {
  return localized("Color Lenses");
}

PostProcessParameter* PP_LensFilter::param_1() {
  if (!m_param_1)
    m_param_1 = std::make_unique<PostProcessParameter>(localized("Contrast"), -0.4, 0.4, 0.0);
  return m_param_1.get();
}

void PP_LensFilter::prepare_for_process() {
  // The sum is made in double and narrowed once, giving 0.95 to 1.75 over the slider.
  // process_pixel_x has to round the same way, or the two paths could store different bytes.
  m_contrast = float(param_1()->value() + 1.35);
  m_lens = lensColor(m_type);
}

pixel_t PP_LensFilter::process_pixel_x(int x, int y, int) {
  const pixel_t p = sourcePixel(x, y);
  const float k = float(param_1()->value() + 1.35);
  const pixel_t L = lensColor(m_type);
  // Nothing is clamped before the lens multiply: with the red lens at default contrast, a green of
  // 1.0 becomes 1.175, then 1.175 * 49 / 255, about 0.226.
  return {((p.r - 0.5f) * k + 0.5f) * L.r, ((p.g - 0.5f) * k + 0.5f) * L.g,
          ((p.b - 0.5f) * k + 0.5f) * L.b};
}

void PP_LensFilter::renderGridRow(const GridRow& row) {
#if defined(__SSE2__)
  const float k = m_contrast;
  const __m128 r = _mm_set1_ps(m_lens.r), g = _mm_set1_ps(m_lens.g), b = _mm_set1_ps(m_lens.b);
  renderColourLanesRow(row, [k, r, g, b](const ColourLanes& source, int32_t) {
    const ColourLanes c = contrastAroundMidGrey4(source, k);
    return ColourLanes{_mm_mul_ps(c.r, r), _mm_mul_ps(c.g, g), _mm_mul_ps(c.b, b)};
  });
#else
  renderGridRowWith(
      row, [this](int x, int y, int pass) { return PP_LensFilter::process_pixel_x(x, y, pass); });
#endif
}
