#include "effects/PP_BWGrained.h"

#include "kernels/RandomStreams.h"

#include <algorithm>

std::string PP_BWGrained::get_name() const {
  return localized("B&W Grained");
}

std::string PP_BWGrained::get_categorie() const {
  return localized("Black&White");
}

void PP_BWGrained::prepare_for_process() {
  m_grain = float(param_1()->value());
  m_contrast = float(param_2()->value());
}

PostProcessParameter* PP_BWGrained::param_1() {
  if (!m_param_1)
    m_param_1 = std::make_unique<PostProcessParameter>(localized("Grain"), 0.0, 1.0, 0.5);
  return m_param_1.get();
}

PostProcessParameter* PP_BWGrained::param_2() {
  if (!m_param_2)
    m_param_2 = std::make_unique<PostProcessParameter>(localized("Contrast"), 0.0, 1.0, 0.5);
  return m_param_2.get();
}

pixel_t PP_BWGrained::process_pixel_x(int x, int y, int) {
  const pixel_t S = sourcePixel(x, y);
  const float a = ((S.g + S.r) + S.b) / 3.0f - 0.5f;
  const float v = (m_contrast + 0.5f) * a + 0.5f;
  const int n = lumi_rand() & 0xff;
  const float grain = float(n) * m_grain / 255.0f * 0.5f;
  const float q = std::min(1.0f, std::max(0.0f, v + grain));
  return {q, q, q};
}
