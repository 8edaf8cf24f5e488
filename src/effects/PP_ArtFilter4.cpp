/*
 * Quantises each channel to multiples of 1/n, with n taken by prepare_for_process, which has to
 * run first because m_amount starts at 0 and is a divisor.
 */
#include "effects/PP_ArtFilter4.h"

#include "effects/lanes/ColourLanesRowLoop.h"
#include "engine/GridRowLoop.h"

PostProcessParameter* PP_ArtFilter4::param_1() {
  if (!m_param_1) m_param_1 = std::make_unique<PostProcessParameter>("Amount", 2.0, 8.0, 5.0);
  return m_param_1.get();
}

void PP_ArtFilter4::prepare_for_process() {
  m_amount = int(param_1()->value());
}

pixel_t PP_ArtFilter4::process_pixel_x(int x, int y, int) {
  const pixel_t p = sourcePixel(x, y);
  const float n = float(m_amount);
  // The cast cuts rather than rounds: with n = 5, 0.79 becomes int(3.95) = 3, hence 0.6.
  auto level = [n](float v) { return float(int(v * n)) / n; };
  return {level(p.r), level(p.g), level(p.b)};
}

void PP_ArtFilter4::renderGridRow(const GridRow& row) {
#if defined(__SSE2__)
  const __m128 n = _mm_set1_ps(float(m_amount));
  auto level = [n](__m128 v) {
    // The truncating conversion matches the int cast in process_pixel_x; the rounding one would
    // shift the levels.
    return _mm_div_ps(_mm_cvtepi32_ps(_mm_cvttps_epi32(_mm_mul_ps(v, n))), n);
  };
  renderColourLanesRow(row, [level](const ColourLanes& p, int32_t) {
    return ColourLanes{level(p.r), level(p.g), level(p.b)};
  });
#else
  renderGridRowWith(
      row, [this](int x, int y, int pass) { return PP_ArtFilter4::process_pixel_x(x, y, pass); });
#endif
}
