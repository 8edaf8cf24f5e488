#include "effects/PP_BWGrained.h"

#include "engine/GridRowLoop.h"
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
  return grainedPixel(x, y, lumi_rand());
}

pixel_t PP_BWGrained::grainedPixel(int x, int y, int draw) const {
  const pixel_t S = sourcePixel(x, y);
  const float a = ((S.g + S.r) + S.b) / 3.0f - 0.5f;
  const float v = (m_contrast + 0.5f) * a + 0.5f;
  const int n = draw & 0xff;
  const float grain = float(n) * m_grain / 255.0f * 0.5f;
  const float q = std::min(1.0f, std::max(0.0f, v + grain));
  return {q, q, q};
}

void PP_BWGrained::prepareGridRows(int) {
  const int64_t columns = (int64_t(g_width) + step_x - 1) / step_x;
  m_gridRows = (int64_t(g_height) + step_y - 1) / step_y;
  m_draws = lumi_rand_claim(uint64_t(columns * m_gridRows));
}

void PP_BWGrained::renderGridRow(const GridRow& row) {
  const uint64_t gridRow = uint64_t(row.y / step_y);
  const uint64_t gridRows = uint64_t(m_gridRows);
  renderGridRowWith(row, [this, gridRow, gridRows](int x, int y, int) {
    return grainedPixel(x, y,
                        lumi_rand_claimed(m_draws, uint64_t(x / step_x) * gridRows + gridRow));
  });
}
