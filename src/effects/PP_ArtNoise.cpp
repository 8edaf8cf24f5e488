#include "effects/PP_ArtNoise.h"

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

pixel_t PP_ArtNoise::process_pixel_x(int x, int y, int) {
  const int r = int(double(float(std::min(m_width, m_height))) * (double(m_noise_radius) / 500.0));
  const long span = 2L * r + 1;
  int sx = x + int(lumi_random() % span - r);
  int sy = y + int(lumi_random() % span - r);
  if (sx < 0 || sx >= g_width) sx = x;
  if (sy < 0 || sy >= g_height) sy = y;
  po = sourcePixel(sx, sy);

  const float lo = float(1.0 - m_gamma_range);
  const float hi = float(1.0 + m_gamma_range);
  const float t = float(lumi_random() % 5001) / 5000.0f;
  const float f = (hi - lo) * t + lo;
  po = make_pixel(po.r * f, po.g * f, po.b * f);
  return po;
}
