/*
 * Raises the contrast of the colour channels, averages them and multiplies the mean by a
 * brightness factor. prepare_for_process copies both parameters into members, which the pixel and
 * row forms then read, so it has to run before either.
 */
#include "effects/PP_BW.h"

#include "effects/lanes/ColourLanesRowLoop.h"
#include "engine/GridRowLoop.h"

#include "effects/ToneMath.h"

std::string PP_BW::get_name() const {
  return localized("Black and White");
}

std::string PP_BW::get_categorie() const {
  return localized("Black&White");
}

PostProcessParameter* PP_BW::param_1() {
  if (!m_param_1)
    m_param_1 = std::make_unique<PostProcessParameter>(localized("Contrast"), 0.5, 5.0, 4.0);
  return m_param_1.get();
}

PostProcessParameter* PP_BW::param_2() {
  if (!m_param_2)
    m_param_2 = std::make_unique<PostProcessParameter>(localized("Brightness"), 1.0, 5.0, 3.0);
  return m_param_2.get();
}

void PP_BW::prepare_for_process() {
  m_contrast = param_1()->value();
  m_overbright = param_2()->value();
}

pixel_t PP_BW::process_pixel_x(int x, int y, int) {
  const pixel_t t = contrastAroundMidGrey(sourcePixel(x, y), float(m_contrast));
  const float mean = float(double((t.g + t.r) + t.b) * (1.0 / 3.0));
  // The factor can lift the value above 1, and it is returned unclamped: a mean of 0.5 times 3
  // gives 1.5.
  const float v = float(double(mean) * m_overbright);
  return {v, v, v};
}

void PP_BW::renderGridRow(const GridRow& row) {
#if defined(__SSE2__)
  const float contrast = float(m_contrast);
  const double overbright = m_overbright;
  renderColourLanesRow(row, [contrast, overbright](const ColourLanes& p, int32_t) {
    const ColourLanes t = contrastAroundMidGrey4(p, contrast);
    // Green and red are added before blue, as in process_pixel_x, because the rounding of a float
    // sum depends on its order.
    const __m128 mean = timesInDouble(_mm_add_ps(_mm_add_ps(t.g, t.r), t.b), 1.0 / 3.0);
    const __m128 v = timesInDouble(mean, overbright);
    return ColourLanes{v, v, v};
  });
#else
  renderGridRowWith(row,
                    [this](int x, int y, int pass) { return PP_BW::process_pixel_x(x, y, pass); });
#endif
}
