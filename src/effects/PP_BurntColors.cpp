/*
 * Steepens contrast around mid-grey, boosts saturation, then adds a brightness offset.
 * prepare_for_process has to run first, since it copies both parameters and tabulates the contrast
 * for each byte level. Rows read that table while single pixels compute the contrast directly, and
 * both finish in saturatedAndLifted.
 */
#include "effects/PP_BurntColors.h"

#include "effects/ToneMath.h"
#include "effects/lanes/PixelBytesRowLoop.h"
#include "kernels/Neighbourhood.h"

std::string PP_BurntColors::get_name() const {
  return localized("Burnt Colors");
}

std::string PP_BurntColors::get_categorie() const {
  return localized("Color Fantasy");
}

PostProcessParameter* PP_BurntColors::param_1() {
  if (!m_param_1)
    m_param_1 = std::make_unique<PostProcessParameter>(localized("Amount"), 0.3, 1.5, 1.0);
  return m_param_1.get();
}

PostProcessParameter* PP_BurntColors::param_2() {
  if (!m_param_2)
    m_param_2 = std::make_unique<PostProcessParameter>(localized("Brightnes"), 0.0, 0.5, 0.0);
  return m_param_2.get();
}

void PP_BurntColors::prepare_for_process() {
  m_scale = param_1()->value();
  m_brightnes = param_2()->value();
  const float k = float(3.0 * m_scale);
  // Contrast treats each channel alone, so 256 entries cover every source byte; Amount 1 gives k =
  // 3.
  for (int v = 0; v < 256; ++v)
    m_contrastOfByte[size_t(v)] = contrastAroundMidGrey(float(v) * (1.0f / 255.0f), k);
}

pixel_t PP_BurntColors::process_pixel_x(int x, int y, int) {
  // Must stay the same expression as in prepare_for_process, or single pixels and rows would
  // differ.
  const float k = float(3.0 * m_scale);
  return saturatedAndLifted(contrastAroundMidGrey(sourcePixel(x, y), k), float(4.0 * m_scale),
                            m_brightnes);
}

pixel_t PP_BurntColors::saturatedAndLifted(pixel_t t, float saturation, double brightnes) {
  const pixel_t q = do_saturation(t, saturation);
  return {float(double(q.r) + brightnes), float(double(q.g) + brightnes),
          float(double(q.b) + brightnes)};
}

void PP_BurntColors::renderGridRow(const GridRow& row) {
  const float* contrast = m_contrastOfByte.data();
  const float saturation = float(4.0 * m_scale);
  const double brightnes = m_brightnes;
  renderPixelBytesRow(row, [=](const uint8_t* source, uint8_t* target) {
    // Colour sits in bytes 1 to 3 of a source pixel, so byte 0 is not looked up.
    const pixel_t t = {contrast[source[1]], contrast[source[2]], contrast[source[3]]};
    storeColourBytes(target, saturatedAndLifted(t, saturation, brightnes));
  });
}
