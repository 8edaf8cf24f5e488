#include "effects/PP_Sepia.h"

#include "effects/IntegerHsv.h"
#include "engine/PixelStore.h"

std::string PP_Sepia::get_name() const {
  return localized("Sepia");
}

std::string PP_Sepia::get_categorie() const {
  return localized("Vintage");
}

PostProcessParameter* PP_Sepia::param_1() {
  if (!m_param_1)
    m_param_1 = std::make_unique<PostProcessParameter>(localized("Amount"), 0.0, 1.1, 1.0);
  return m_param_1.get();
}

namespace {
constexpr float kByteScale = 1.0f / 255.0f; // as sourcePixel scales

float sepiaChannel(uint32_t packed, int shift) {
  return float(double((packed >> shift) & 0xff) / 255.0);
}
} // namespace

void PP_Sepia::prepare_for_process() {
  int value = 0;
  getHsv(kSepiaRed, kSepiaGreen, kSepiaBlue, &sepiaH, &sepiaS, &value);
  // The row path reads Amount once per run; a pixel asked for alone reads it anew.
  const float amount = float(param_1()->value());
  for (int v = 0; v < 256; ++v) {
    const float channel = float(v) * kByteScale;
    m_redWeights[size_t(v)] = 0.3 * channel;
    m_greenWeights[size_t(v)] = 0.59 * channel;
    m_blueWeights[size_t(v)] = 0.11 * channel;
    m_sepiaByValue[size_t(v)] = hsvToRGB(sepiaH, sepiaS, v);
  }
  for (int source = 0; source < 256; ++source) {
    const float p = float(source) * kByteScale;
    for (int sepia = 0; sepia < 256; ++sepia) {
      const float n = float(double(sepia) / 255.0);
      m_blendBytes[size_t(source) * 256 + size_t(sepia)] = channelByte(p + (n - p) * amount);
    }
  }
}

pixel_t PP_Sepia::process_pixel_x(int x, int y, int) {
  const pixel_t p = sourcePixel(x, y);
  const float luminance = float((0.3 * p.r + 0.59 * p.g) + 0.11 * p.b);
  const int value = int(double(luminance) * 255.0);
  const uint32_t packed = hsvToRGB(sepiaH, sepiaS, value);
  const pixel_t n = {sepiaChannel(packed, 0), sepiaChannel(packed, 8), sepiaChannel(packed, 16)};
  const float amount = float(param_1()->value());
  return {p.r + (n.r - p.r) * amount, p.g + (n.g - p.g) * amount, p.b + (n.b - p.b) * amount};
}

uint32_t PP_Sepia::sepiaFor(const uint8_t* xrgb) const {
  const float luminance =
      float((m_redWeights[xrgb[1]] + m_greenWeights[xrgb[2]]) + m_blueWeights[xrgb[3]]);
  const int value = int(double(luminance) * 255.0);
  return value >= 0 && value < 256 ? m_sepiaByValue[size_t(value)]
                                   : hsvToRGB(sepiaH, sepiaS, value);
}

void PP_Sepia::renderGridRow(const GridRow& row) {
  const int32_t count = row.count();
  for (int32_t n = 0; n < count; ++n) {
    const uint8_t* s = row.source + size_t(n) * row.sourceStep;
    uint8_t* t = row.target + size_t(n) * row.targetStep;
    t[0] = s[0];
    if (s[0] == 0) {
      t[1] = t[2] = t[3] = 0;
      continue;
    }
    const uint32_t sepia = sepiaFor(s);
    t[1] = blendedByte(s[1], uint8_t(sepia));
    t[2] = blendedByte(s[2], uint8_t(sepia >> 8));
    t[3] = blendedByte(s[3], uint8_t(sepia >> 16));
  }
}
