/*
 * Multiplies each channel by the Brightness value stored in prepare_for_process, which must run
 * before rendering; grid rows go through the same pixel function.
 */
#include "effects/PP_BrighterImage.h"

#include "engine/GridRowLoop.h"

std::string PP_BrighterImage::get_name() const {
  return localized("Brightness");
}

std::string PP_BrighterImage::get_categorie() const {
  return localized("Trash");
}

PostProcessParameter* PP_BrighterImage::param_1() {
  if (!m_param_1)
    m_param_1 = std::make_unique<PostProcessParameter>(localized("Brightness"), 0.1, 3.0, 1.4);
  return m_param_1.get();
}

void PP_BrighterImage::prepare_for_process() {
  m_brightness = param_1()->value();
}

pixel_t PP_BrighterImage::process_pixel_x(int x, int y, int) {
  const pixel_t p = sourcePixel(x, y);
  // Products are formed in double and returned unclamped: at 1.4, a channel of 0.5 gives 0.7 and
  // one of 0.8 gives 1.12.
  return {float(double(p.r) * m_brightness), float(double(p.g) * m_brightness),
          float(double(p.b) * m_brightness)};
}

void PP_BrighterImage::renderGridRow(const GridRow& row) {
  renderGridRowWith(row, [this](int x, int y, int pass) {
    return PP_BrighterImage::process_pixel_x(x, y, pass);
  });
}
