/*
 * Moves each pixel towards a sepia colour that has the pixel's own luminance, by the share given
 * as Amount. prepare_for_process derives the hue and saturation that both paths use and fills
 * lookup tables for the rows. process_pixel_x does the same sum in floating point for one pixel,
 * whereas renderGridRow needs only table reads on packed words.
 */
#include "effects/PP_Sepia.h"

#include "effects/IntegerHsv.h"
#include "effects/lanes/PixelBytesRowLoop.h"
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
  // Comes first because the tables below are built from this hue and saturation; the value is not
  // needed.
  getHsv(kSepiaRed, kSepiaGreen, kSepiaBlue, &sepiaH, &sepiaS, &value);
  // The row path reads Amount once per run; a pixel asked for alone reads it anew.
  const float amount = float(param_1()->value());
  for (int v = 0; v < 256; ++v)
    m_sepiaByValue[size_t(v)] = hsvToRGB(sepiaH, sepiaS, v);
  for (int source = 0; source < 256; ++source) {
    const float p = float(source) * kByteScale;
    for (int sepia = 0; sepia < 256; ++sepia) {
      const float n = float(double(sepia) / 255.0);
      // Amount may exceed 1 and overshoot the sepia colour: from 0.4 towards 0.6 at 1.1 gives
      // 0.62.
      m_blendBytes[size_t(source) * 256 + size_t(sepia)] = channelByte(p + (n - p) * amount);
    }
  }
  // Dividing here spares the row path a division per pixel. Bytes 100, 150, 200 sum to 3000 + 8850
  // + 2200 = 14050, which is value 140; the largest sum, 25500, gives 255.
  for (int sum = 0; sum < kLuminanceSums; ++sum)
    m_sepiaBySum[size_t(sum)] = m_sepiaByValue[size_t(sum / 100)];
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
  // Locals, so the stores cannot be taken to move the tables.
  const uint32_t* sepiaBySum = m_sepiaBySum.data();
  const uint8_t* blend = m_blendBytes.data();
  renderPixelWordsRow(row, [sepiaBySum, blend](uint32_t word) {
    // The pixel word holds red, green and blue from bit 8 up, the sepia word from bit 0, hence the
    // different shifts. The lowest byte of the result is left zero.
    const uint32_t r = (word >> 8) & 0xff, g = (word >> 16) & 0xff, b = word >> 24;
    const uint32_t sepia = sepiaBySum[luminanceSum(uint8_t(r), uint8_t(g), uint8_t(b))];
    return uint32_t(blend[r << 8 | (sepia & 0xff)]) << 8 |
           uint32_t(blend[g << 8 | ((sepia >> 8) & 0xff)]) << 16 |
           uint32_t(blend[b << 8 | ((sepia >> 16) & 0xff)]) << 24;
  });
}
