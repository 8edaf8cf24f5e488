#include "effects/PP_Explosion.h"

#include "engine/GridRowLoop.h"

#include <algorithm>
#include <cmath>

std::string PP_Explosion::get_name() const {
  return localized("Explosion");
}

std::string PP_Explosion::get_categorie() const {
  return localized("Blur");
}

PostProcessParameter* PP_Explosion::param_1() {
  if (!m_param_1)
    m_param_1 = std::make_unique<PostProcessParameter>(localized("Amount"), 2.0, 10.0, 5.0);
  return m_param_1.get();
}

PostProcessParameter* PP_Explosion::param_2() {
  if (!m_param_2)
    m_param_2 = std::make_unique<PostProcessParameter>(localized("Radius"), 1.0, 10.0, 5.0);
  return m_param_2.get();
}

void PP_Explosion::prepare_for_process() {
  m_blur_scale = param_1()->value();
  m_canter_radius = double(param_2()->get_inverted_value());
  const graphics::Point center = newEffectCenter();
  m_center_x = int(center.x);
  m_center_y = int(center.y);
}

pixel_t PP_Explosion::process_pixel_x(int x, int y, int) {
  if (gp_data == nullptr) return {0, 0, 0};
  const float R = float(std::max(m_width, m_height));
  const int dx = x - m_center_x;
  const int dy = y - m_center_y;
  const float dist = float(int64_t(std::sqrt(double(int64_t(dx) * dx + int64_t(dy) * dy))));
  const float q = dist / R;
  const float k = float(double(q * q) * m_canter_radius);
  const float f = std::clamp(k, 0.0f, 1.0f);
  const float S = float(m_blur_scale);
  // At the centre itself there is no direction (0/0): every sample would fall on the
  // pixel, so it keeps its colour exactly.
  if (dist == 0.0f) return sourcePixel(x, y);
  const float ux = float(dx) / dist;
  const float uy = float(dy) / dist;

  constexpr float kByte = 1.0f / 255.0f;
  pixel_t sum{0, 0, 0};
  int count = 0;
  for (int i = 0; i < 35; ++i) {
    const float fx = float(x) - ux * float(i) * S * f;
    const float fy = float(y) - float(i) * uy * S * f;
    // Tested before truncating toward zero, so that -0.5 still lands on column 0 and an
    // overlong streak never overflows the conversion.
    if (!(fx > -1.0f && fy > -1.0f && fx < float(g_width) && fy < float(g_height))) continue;
    const int sx = int(fx);
    const int sy = int(fy);
    const uint8_t* p = gp_data + (size_t(g_width) * size_t(sy) + size_t(sx)) * size_t(g_bpp_dv);
    sum.r += float(p[1]) * kByte;
    sum.g += float(p[2]) * kByte;
    sum.b += float(p[3]) * kByte;
    ++count;
  }
  if (count == 0) return {0, 0, 0};
  return {sum.r / float(count), sum.g / float(count), sum.b / float(count)};
}

void PP_Explosion::renderGridRow(const GridRow& row) {
  renderGridRowWith(
      row, [this](int x, int y, int pass) { return PP_Explosion::process_pixel_x(x, y, pass); });
}
