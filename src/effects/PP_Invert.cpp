#include "effects/PP_Invert.h"

#include "effects/ToneMath.h"
#include "engine/PixelStore.h"

std::string PP_Invert::get_name() const {
  return localized("Invert Image");
}

std::string PP_Invert::get_categorie() const {
  return localized("Color Fantasy");
}

PostProcessParameter* PP_Invert::param_1() {
  if (!m_param_1)
    m_param_1 = std::make_unique<PostProcessParameter>(localized("Contrast"), 0.5, 2.0, 1.0);
  return m_param_1.get();
}

void PP_Invert::prepare_for_process() {
  // The row path reads the parameter once per run; a pixel asked for alone reads it anew.
  const float k = float(param_1()->value());
  for (int v = 0; v < 256; ++v) {
    const float t = contrastAroundMidGrey(float(v) * (1.0f / 255.0f), k);
    m_channelBytes[size_t(v)] = channelByte(1.0f - t);
  }
}

pixel_t PP_Invert::process_pixel_x(int x, int y, int) {
  const float k = float(param_1()->value());
  const pixel_t t = contrastAroundMidGrey(sourcePixel(x, y), k);
  return {1.0f - t.r, 1.0f - t.g, 1.0f - t.b};
}

void PP_Invert::renderGridRow(const GridRow& row) {
  const uint8_t* table = m_channelBytes.data();
  const int32_t count = row.count();
  for (int32_t n = 0; n < count; ++n) {
    const uint8_t* s = row.source + size_t(n) * row.sourceStep;
    uint8_t* t = row.target + size_t(n) * row.targetStep;
    const uint8_t alpha = s[0];
    const uint8_t keep = alpha == 0 ? 0 : 0xff;
    t[0] = alpha;
    t[1] = table[s[1]] & keep;
    t[2] = table[s[2]] & keep;
    t[3] = table[s[3]] & keep;
  }
}
