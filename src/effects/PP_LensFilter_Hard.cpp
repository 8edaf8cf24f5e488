/*
 * Reduces each pixel to one brightness after raising its contrast, then tints that brightness with
 * the lens colour. Colours and base names come from PP_LensFilter's table, so both looks share the
 * same types. The SSE2 row path relies on the values prepare_for_process cached, while
 * process_pixel_x reads the slider itself.
 */
#include "effects/PP_LensFilter_Hard.h"

#include "effects/lanes/ColourLanesRowLoop.h"
#include "engine/GridRowLoop.h"

#include "effects/PP_LensFilter.h"

std::string PP_LensFilter_Hard::get_name() const {
  const char* lens = PP_LensFilter::lensName(m_type);
  return localized(lens ? std::string(lens) + " Mono" : std::string("Lenses Mono"));
}

std::string PP_LensFilter_Hard::get_categorie() const {
  return localized("Color Lenses");
}

PostProcessParameter* PP_LensFilter_Hard::param_1() {
  if (!m_param_1)
    m_param_1 = std::make_unique<PostProcessParameter>(localized("Contrast"), -0.4, 0.4, 0.0);
  return m_param_1.get();
}

void PP_LensFilter_Hard::prepare_for_process() {
  m_contrast = float(param_1()->value() + 1.35);
  m_lens = PP_LensFilter::lensColor(m_type);
}

pixel_t PP_LensFilter_Hard::process_pixel_x(int x, int y, int) {
  const pixel_t p = sourcePixel(x, y);
  const float k = float(param_1()->value() + 1.35);
  const float tr = (p.r - 0.5f) * k + 0.5f;
  const float tg = (p.g - 0.5f) * k + 0.5f;
  const float tb = (p.b - 0.5f) * k + 0.5f;
  // Float addition depends on order, so the row path also adds green to red first and blue last.
  const float sum = (tg + tr) + tb;
  // The third is multiplied in double and then narrowed, as timesInDouble does for rows. Pure red
  // at default contrast gives 1.175 - 0.175 - 0.175 = 0.825, so brightness 0.275.
  const float brightness = float(double(sum) * 0.3333333333333333);
  const pixel_t L = PP_LensFilter::lensColor(m_type);
  return {brightness * L.r, brightness * L.g, brightness * L.b};
}

void PP_LensFilter_Hard::renderGridRow(const GridRow& row) {
#if defined(__SSE2__)
  const float k = m_contrast;
  const __m128 r = _mm_set1_ps(m_lens.r), g = _mm_set1_ps(m_lens.g), b = _mm_set1_ps(m_lens.b);
  renderColourLanesRow(row, [k, r, g, b](const ColourLanes& source, int32_t) {
    const ColourLanes t = contrastAroundMidGrey4(source, k);
    const __m128 brightness =
        timesInDouble(_mm_add_ps(_mm_add_ps(t.g, t.r), t.b), 0.3333333333333333);
    return ColourLanes{_mm_mul_ps(brightness, r), _mm_mul_ps(brightness, g),
                       _mm_mul_ps(brightness, b)};
  });
#else
  renderGridRowWith(row, [this](int x, int y, int pass) {
    return PP_LensFilter_Hard::process_pixel_x(x, y, pass);
  });
#endif
}
