#include "effects/PP_Invert.h"

#include "effects/ToneMath.h"
#include "engine/PixelStore.h"

#include <bit>
#include <cstring>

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
  // One word per pixel: byte 0 (alpha/skip) in the low bits, then red, green, blue.
  static_assert(std::endian::native == std::endian::little);
  const uint8_t* table = m_channelBytes.data();
  const size_t sourceStep = row.sourceStep, targetStep = row.targetStep;
  const int32_t count = row.count();
  const uint8_t* s = row.source;
  uint8_t* t = row.target;
  for (int32_t n = 0; n < count; ++n, s += sourceStep, t += targetStep) {
    uint32_t word;
    std::memcpy(&word, s, 4);
    const uint32_t alpha = word & 0xff;
    const uint32_t colour = uint32_t(table[(word >> 8) & 0xff]) << 8 |
                            uint32_t(table[(word >> 16) & 0xff]) << 16 |
                            uint32_t(table[word >> 24]) << 24;
    const uint32_t result = alpha == 0 ? 0 : alpha | colour;
    std::memcpy(t, &result, 4);
  }
}
