#include "effects/PP_Aged.h"

#include "engine/GridRowLoop.h"

#include <algorithm>
#include <cmath>

PostProcessParameter* PP_Aged::param_1() {
  if (!m_param_1) m_param_1 = std::make_unique<PostProcessParameter>("Contrast", -0.75, 0.5, -0.25);
  return m_param_1.get();
}

void PP_Aged::prepare_for_process() {
  m_amount = float(param_1()->value());
}

pixel_t PP_Aged::process_pixel_x(int x, int y, int) {
  const int W = g_width;
  const int H = g_height;
  double s = 0.5;
  if (x >= 0 && y >= 0 && x < W && y < H) {
    const pixel_t p = sourcePixel(x, y);
    const float L = (p.b + (p.g + p.r)) / 3.0f;
    float dx = float(W / 2 - x);
    float dy = float(H / 2 - y);
    if (W > H)
      dx *= float(H) / float(W);
    else
      dy *= float(W) / float(H);
    const float R = float(std::min(W, H)) * 1.1f * 0.5f;
    const float d = std::sqrt(dx * dx + dy * dy);
    const float v = std::max(0.1f, -0.75f * d / R + 1.1f);
    s = double(L * v - 0.5f);
  }
  // Through the accessor: a thumbnail may render before anything asked for the parameter.
  const double P = param_1()->value();
  const float z = float((P + 1.0) * s + 0.5);
  const float a = std::min(1.0f, std::max(0.0f, z));
  return {a + 0.1f, a + 0.1f, a};
}

void PP_Aged::renderGridRow(const GridRow& row) {
  renderGridRowWith(
      row, [this](int x, int y, int pass) { return PP_Aged::process_pixel_x(x, y, pass); });
}
