/*
 * Turns colours inside out around mid-grey, so both black and white come out bright and mid-grey
 * comes out black, then applies the contrast parameter. prepare_for_process creates that parameter
 * before rendering. Rows then go through four-lane SSE2 code where it is available and through
 * process_pixel_x elsewhere; the two carry the same formula, so a change to one belongs in the
 * other as well.
 */
#include "effects/PP_Solarization.h"

#include "effects/lanes/ColourLanesRowLoop.h"
#include "engine/GridRowLoop.h"

#include "effects/ToneMath.h"

std::string PP_Solarization::get_name() const {
  return localized("Solarize");
}

std::string PP_Solarization::get_categorie() const {
  return localized("Color Fantasy");
}

PostProcessParameter* PP_Solarization::param_1() {
  if (!m_param_1)
    m_param_1 = std::make_unique<PostProcessParameter>(localized("Contrast"), 0.5, 2.0, 1.0);
  return m_param_1.get();
}

void PP_Solarization::prepare_for_process() {
  param_1(); // create it before the pixels are visited, possibly on several threads
}

pixel_t PP_Solarization::process_pixel_x(int x, int y, int) {
  const pixel_t p = sourcePixel(x, y);
  // Both branches give a value that is not negative: 0.25 becomes 0.5, 0.5 becomes 0 and 1.0 stays
  // 1.0.
  auto fold = [](float v) { return v > 0.5f ? 2.0f * (v - 0.5f) : 2.0f * (0.5f - v); };
  const float k = float(param_1()->value());
  return contrastAroundMidGrey(pixel_t{fold(p.r), fold(p.g), fold(p.b)}, k);
}

void PP_Solarization::renderGridRow(const GridRow& row) {
#if defined(__SSE2__)
  // Read once per row here, whereas process_pixel_x reads it for each pixel.
  const __m128 k = _mm_set1_ps(float(param_1()->value()));
  auto fold = [](__m128 v) {
    const __m128 half = _mm_set1_ps(0.5f), two = _mm_set1_ps(2.0f);
    return selected4(_mm_cmpgt_ps(v, half), _mm_mul_ps(two, _mm_sub_ps(v, half)),
                     _mm_mul_ps(two, _mm_sub_ps(half, v)));
  };
  renderColourLanesRow(row, [k, fold](const ColourLanes& p, int32_t) {
    return ColourLanes{contrastAroundMidGrey4(fold(p.r), k), contrastAroundMidGrey4(fold(p.g), k),
                       contrastAroundMidGrey4(fold(p.b), k)};
  });
#else
  renderGridRowWith(
      row, [this](int x, int y, int pass) { return PP_Solarization::process_pixel_x(x, y, pass); });
#endif
}
