/*
 * Makes a blue-tinted negative: the inverted mean of the channels is coloured, brightened and then
 * given contrast. prepare_for_process copies both parameters, and the pixel code reads only these
 * copies, so it has to run first. The SSE2 row code repeats the arithmetic of process_pixel_x step
 * by step.
 */
#include "effects/PP_XRay.h"

#include "effects/lanes/ColourLanesRowLoop.h"
#include "engine/GridRowLoop.h"

#include "effects/ToneMath.h"

std::string PP_XRay::get_name() const {
  return localized("X-ray");
}

std::string PP_XRay::get_categorie() const {
  return localized("SFX");
}

PostProcessParameter* PP_XRay::param_1() {
  if (!m_param_1)
    m_param_1 = std::make_unique<PostProcessParameter>(localized("Contrast"), 0.5, 5.0, 4.0);
  return m_param_1.get();
}

PostProcessParameter* PP_XRay::param_2() {
  if (!m_param_2)
    m_param_2 = std::make_unique<PostProcessParameter>(localized("Brightness"), 0.3, 2.0, 1.0);
  return m_param_2.get();
}

void PP_XRay::prepare_for_process() {
  m_contrast = param_1()->value();
  m_overbright = param_2()->value();
}

pixel_t PP_XRay::process_pixel_x(int x, int y, int) {
  const pixel_t p = sourcePixel(x, y);
  // One minus the mean: black gives 1, white gives 0, and channels adding up to 1.5 give 0.5. The
  // order of the additions and the product in double are repeated in the lanes below, since either
  // can change the last bits.
  const float v = float(double((p.g + p.r) + p.b) * (-1.0 / 3.0)) + 1.0f;
  // The tint (155, 189, 233) / 255.
  const pixel_t tint = {v * 0.60784316f, v * 0.7411765f, v * 0.9137255f};
  // May go above 1: black at brightness 2 reaches 1.83 in blue before contrast is applied.
  const pixel_t bright = {float(double(tint.r) * m_overbright),
                          float(double(tint.g) * m_overbright),
                          float(double(tint.b) * m_overbright)};
  return contrastAroundMidGrey(bright, float(m_contrast));
}

void PP_XRay::renderGridRow(const GridRow& row) {
#if defined(__SSE2__)
  // Copied to locals so that the lambda holds plain values instead of reading members through
  // this.
  const double overbright = m_overbright;
  const float contrast = float(m_contrast);
  renderColourLanesRow(row, [overbright, contrast](const ColourLanes& p, int32_t) {
    const __m128 sum = _mm_add_ps(_mm_add_ps(p.g, p.r), p.b);
    const __m128 v = _mm_add_ps(timesInDouble(sum, -1.0 / 3.0), _mm_set1_ps(1.0f));
    const ColourLanes bright = {timesInDouble(_mm_mul_ps(v, _mm_set1_ps(0.60784316f)), overbright),
                                timesInDouble(_mm_mul_ps(v, _mm_set1_ps(0.7411765f)), overbright),
                                timesInDouble(_mm_mul_ps(v, _mm_set1_ps(0.9137255f)), overbright)};
    return contrastAroundMidGrey4(bright, contrast);
  });
#else
  renderGridRowWith(
      row, [this](int x, int y, int pass) { return PP_XRay::process_pixel_x(x, y, pass); });
#endif
}
