#include "effects/PP_Invert.h"

#include "effects/ToneMath.h"

std::string PP_Invert::get_name() const {
  return localized("Invert Image");
}

std::string PP_Invert::get_categorie() const {
  return localized("Color Fantasy");
}

PostProcessParameter* PP_Invert::param_1() {
  // Label, lowest value, highest value, default.
  if (!m_param_1)
    m_param_1 = std::make_unique<PostProcessParameter>(localized("Contrast"), 0.5, 2.0, 1.0);
  return m_param_1.get();
}

void PP_Invert::prepare_for_process() {
  // The row path reads the parameter once per run; a pixel asked for alone reads it anew.
  const float k = float(param_1()->value());
  m_channelBytes.prepareFromGrey([k](pixel_t grey) { return inverted(grey, k); });
}

pixel_t PP_Invert::inverted(pixel_t source, float contrast) {
  const pixel_t t = contrastAroundMidGrey(source, contrast);
  return {1.0f - t.r, 1.0f - t.g, 1.0f - t.b};
}

pixel_t PP_Invert::process_pixel_x(int x, int y, int) {
  // sourcePixel reads the run's working image (full size or preview grid) as 0..1 floats;
  // the engine clamps and stores the result.
  return inverted(sourcePixel(x, y), float(param_1()->value()));
}

void PP_Invert::renderGridRow(const GridRow& row) {
  m_channelBytes.renderRow(row);
}
