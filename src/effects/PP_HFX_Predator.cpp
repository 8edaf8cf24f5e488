/*
 * Maps brightness to a five-band heat palette. prepare_for_process evaluates colourOf once for
 * each possible byte sum, and renderGridRow then replaces each pixel by a table lookup, so the
 * table has to be filled before rows are rendered.
 */
#include "effects/PP_HFX_Predator.h"

#include "effects/lanes/PixelBytesRowLoop.h"
#include "engine/GridRowLoop.h"
#include "engine/PixelStore.h"

#include "kernels/ColorBlend.h"

#include <algorithm>

std::string PP_HFX_Predator::get_name() const {
  return localized("Predator Vision");
}

std::string PP_HFX_Predator::get_categorie() const {
  return localized("SFX");
}

pixel_t PP_HFX_Predator::process_pixel_x(int x, int y, int) {
  return colourOf(sourcePixel(x, y));
}

pixel_t PP_HFX_Predator::colourOf(pixel_t p) {
  const float brightness = float(double((p.g + p.r) + p.b) * (1.0 / 3.0));
  // The upper edge of 1.6 keeps white at about 0.68, band 4.1, so red is left to near-white.
  // Brightness 0.4 gives 0.156, band 0.94, still blue.
  const float s = float(smoothstep(0.0, 1.6, double(brightness)));
  const float band = 6.0f * s;
  const float v = std::min(1.0f, s + 0.5f);
  if (band < 1.0f) return {0.0f, 0.0f, v};
  if (band < 2.0f) return {0.0f, v, v};
  if (band < 3.0f) return {0.0f, v, 0.0f};
  if (band < 4.0f) return {v, v, 0.0f};
  return {v, 0.0f, 0.0f};
}

uint32_t PP_HFX_Predator::resultBytesForSum(int sum) {
  // Any bytes with this sum: red first, then green, then blue.
  const int r = std::min(sum, 255);
  // A sum of 300 splits into 255, 45 and 0.
  const int g = std::min(sum - r, 255);
  const int b = sum - r - g;
  constexpr float k = 1.0f / 255.0f; // as sourcePixel scales
  const pixel_t c = colourOf({float(r) * k, float(g) * k, float(b) * k});
  return uint32_t(channelByte(c.r)) | uint32_t(channelByte(c.g)) << 8 |
         uint32_t(channelByte(c.b)) << 16;
}

void PP_HFX_Predator::prepare_for_process() {
  // Three bytes add up to at most 765, hence 766 entries.
  for (int sum = 0; sum < 766; ++sum)
    m_resultBySum[size_t(sum)] = resultBytesForSum(sum);
}

void PP_HFX_Predator::renderGridRow(const GridRow& row) {
  const uint32_t* resultBySum = m_resultBySum.data();
  renderPixelWordsRow(row, [resultBySum](uint32_t word) {
    // The low byte is left out of the sum, and the shift puts the result back into bytes 1 .. 3.
    return resultBySum[((word >> 8) & 0xff) + ((word >> 16) & 0xff) + (word >> 24)] << 8;
  });
}
