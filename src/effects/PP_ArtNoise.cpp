#include "effects/PP_ArtNoise.h"

#include "engine/GridRowLoop.h"
#include "kernels/RandomStreams.h"

#include <algorithm>

pixel_t make_pixel(float r, float g, float b) {
  return {r, g, b};
}

void PP_ArtNoise::prepare_for_process() {
  m_noise_radius = int32_t(param_1()->value());
  m_gamma_range = param_2()->value();
}

PostProcessParameter* PP_ArtNoise::param_1() {
  if (!m_param_1) m_param_1 = std::make_unique<PostProcessParameter>("Amount", 1.0, 40.0, 4.8);
  return m_param_1.get();
}

PostProcessParameter* PP_ArtNoise::param_2() {
  if (!m_param_2) m_param_2 = std::make_unique<PostProcessParameter>("Gamma", 0.0, 0.6, 0.2);
  return m_param_2.get();
}

void PP_ArtNoise::prepareGridRows(int) {
  const int64_t columns = (int64_t(g_width) + step_x - 1) / step_x;
  m_gridRows = (int64_t(g_height) + step_y - 1) / step_y;
  m_draws = lumi_random_claim(uint64_t(columns * m_gridRows) * 3);
}

pixel_t PP_ArtNoise::process_pixel_x(int x, int y, int) {
  const long dx = lumi_random();
  const long dy = lumi_random();
  return noisyPixel(x, y, dx, dy, lumi_random());
}

pixel_t PP_ArtNoise::noisyPixel(int x, int y, long dx, long dy, long factor) const {
  const int r = int(double(float(std::min(m_width, m_height))) * (double(m_noise_radius) / 500.0));
  const long span = 2L * r + 1;
  int sx = x + int(dx % span - r);
  int sy = y + int(dy % span - r);
  if (sx < 0 || sx >= g_width) sx = x;
  if (sy < 0 || sy >= g_height) sy = y;
  const pixel_t po = sourcePixel(sx, sy);

  const float lo = float(1.0 - m_gamma_range);
  const float hi = float(1.0 + m_gamma_range);
  const float t = float(factor % 5001) / 5000.0f;
  const float f = (hi - lo) * t + lo;
  return make_pixel(po.r * f, po.g * f, po.b * f);
}

void PP_ArtNoise::renderGridRow(const GridRow& row) {
  renderGridRowWith(row, [this](int x, int y, int) {
    const uint64_t first = (uint64_t(x / step_x) * uint64_t(m_gridRows) + uint64_t(y / step_y)) * 3;
    return noisyPixel(x, y, lumi_random_claimed(m_draws, first),
                      lumi_random_claimed(m_draws, first + 1),
                      lumi_random_claimed(m_draws, first + 2));
  });
}
