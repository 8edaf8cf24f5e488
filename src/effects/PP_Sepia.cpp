#include "effects/PP_Sepia.h"

#include "effects/IntegerHsv.h"
#include "engine/PixelStore.h"

#include <bit>
#include <cstring>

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
  for (int v = 0; v < 256; ++v)
    m_sepiaByValue[size_t(v)] = hsvToRGB(sepiaH, sepiaS, v);
  for (int source = 0; source < 256; ++source) {
    const float p = float(source) * kByteScale;
    for (int sepia = 0; sepia < 256; ++sepia) {
      const float n = float(double(sepia) / 255.0);
      m_blendBytes[size_t(source) * 256 + size_t(sepia)] = channelByte(p + (n - p) * amount);
    }
  }
  m_resultByLuminanceOnly = true;
  for (uint32_t sepia : m_sepiaByValue)
    m_resultByLuminanceOnly = m_resultByLuminanceOnly && resultDependsOnSepiaOnly(sepia);
  if (!m_resultByLuminanceOnly) return;
  for (int sum = 0; sum < kLuminanceSums; ++sum) {
    const uint32_t sepia = m_sepiaByValue[size_t(sum / 100)];
    m_resultBySum[size_t(sum)] = uint32_t(blendedByte(0, uint8_t(sepia))) |
                                 uint32_t(blendedByte(0, uint8_t(sepia >> 8))) << 8 |
                                 uint32_t(blendedByte(0, uint8_t(sepia >> 16))) << 16;
  }
}

bool PP_Sepia::resultDependsOnSepiaOnly(uint32_t sepia) const {
  for (int shift = 0; shift < 24; shift += 8) {
    const uint8_t channel = uint8_t(sepia >> shift);
    for (int source = 1; source < 256; ++source)
      if (blendedByte(uint8_t(source), channel) != blendedByte(0, channel)) return false;
  }
  return true;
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

void PP_Sepia::renderGridRow(const GridRow& row) {
  const int32_t count = row.count();
  const uint8_t* s = row.source;
  uint8_t* t = row.target;
  if (m_resultByLuminanceOnly) {
    // One word per pixel: byte 0 (alpha/skip) in the low bits, then red, green, blue.
    static_assert(std::endian::native == std::endian::little);
    const uint32_t* table = m_resultBySum.data();
    for (int32_t n = 0; n < count; ++n, s += row.sourceStep, t += row.targetStep) {
      uint32_t word;
      std::memcpy(&word, s, 4);
      const uint32_t sum =
          30 * ((word >> 8) & 0xff) + 59 * ((word >> 16) & 0xff) + 11 * (word >> 24);
      const uint32_t alpha = word & 0xff;
      const uint32_t result = alpha == 0 ? 0 : alpha | table[sum] << 8;
      std::memcpy(t, &result, 4);
    }
    return;
  }
  for (int32_t n = 0; n < count; ++n, s += row.sourceStep, t += row.targetStep) {
    t[0] = s[0];
    if (s[0] == 0) {
      t[1] = t[2] = t[3] = 0;
      continue;
    }
    const uint32_t sepia = m_sepiaByValue[size_t(luminanceValue(s[1], s[2], s[3]))];
    t[1] = blendedByte(s[1], uint8_t(sepia));
    t[2] = blendedByte(s[2], uint8_t(sepia >> 8));
    t[3] = blendedByte(s[3], uint8_t(sepia >> 16));
  }
}
