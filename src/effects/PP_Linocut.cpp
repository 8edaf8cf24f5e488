#include "effects/PP_Linocut.h"

#include "engine/GridRowLoop.h"

#include "kernels/WorkingImage.h"

#include <algorithm>
#include <cmath>

PP_Linocut::~PP_Linocut() {
  freeTextures();
}

std::string PP_Linocut::get_name() const {
  return localized(m_type == 0 ? "Linocut" : "Linocut 2");
}

std::string PP_Linocut::get_categorie() const {
  return localized("Art");
}

PostProcessParameter* PP_Linocut::param_1() {
  if (!m_param_1)
    m_param_1 = std::make_unique<PostProcessParameter>(localized("Inner Radius"), 0.0, 20.0, 3.0);
  return m_param_1.get();
}

PostProcessParameter* PP_Linocut::param_2() {
  if (!m_param_2)
    m_param_2 = std::make_unique<PostProcessParameter>(localized("Outer Radius"), 7.0, 200.0, 10.0);
  return m_param_2.get();
}

void PP_Linocut::freeTextures() {
  if (m_inner) tex_free(m_inner);
  if (m_outer) tex_free(m_outer);
  m_inner = m_outer = nullptr;
}

tex_t* PP_Linocut::blurredCopy(double radius) const {
  tex_t* copy = m_type == 1 ? tex_create_inv(m_width, m_height, gp_data, 4, 1.0f, 1.0f)
                            : tex_create(m_width, m_height, gp_data, 4, 1.0f, 1.0f);
  // A negative stored radius means no blur; a huge one is no wider than the picture.
  const double limit = double(std::max(copy->width, copy->height));
  const double r = std::trunc(radius);
  tex_blur_fast(copy, r >= 0.0 ? int32_t(std::min(r, limit)) : 0);
  return copy;
}

void PP_Linocut::prepare_for_process() {
  freeTextures();
  if (gp_data == nullptr || m_width <= 0 || m_height <= 0) return;
  m_inner = blurredCopy(param_1()->value());
  m_outer = blurredCopy(param_2()->value());
}

float PP_Linocut::meanAt(const tex_t* texture, float u, float v) const {
  const uint32_t c = tex_get_pixel_bilinear(texture, u, v);
  const double sum = (c & 0xff) / 255.0 + ((c >> 8) & 0xff) / 255.0 + ((c >> 16) & 0xff) / 255.0;
  return float(sum * (1.0 / 3.0));
}

pixel_t PP_Linocut::process_pixel_x(int x, int y, int) {
  if (!m_inner || !m_outer) return {0, 0, 0};
  const float u = float(x - 1) / float(m_width);
  const float v = float(y - 1) / float(m_height);
  const float a = meanAt(m_inner, u, v);
  const float b = meanAt(m_outer, u, v);
  const float cut = a - b < 0.0f ? 1.0f : 0.0f;
  return {cut, cut, cut};
}

void PP_Linocut::process_ended() {
  freeTextures();
}

void PP_Linocut::renderGridRow(const GridRow& row) {
  renderGridRowWith(
      row, [this](int x, int y, int pass) { return PP_Linocut::process_pixel_x(x, y, pass); });
}
