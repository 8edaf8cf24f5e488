/*
 * Turns each pixel into a contrast-adjusted grey plus random grain. prepare_for_process copies the
 * parameters into floats that both paths read. process_pixel_x takes its number from lumi_rand as
 * it is called, so its grain follows the visit order. The row path claims a block of draws in
 * prepareGridRows and finds each pixel's draw from its grid position, so prepareGridRows must run
 * before renderGridRow, while the rows themselves can come in any order.
 */
#include "effects/PP_BWGrained.h"

#include "effects/lanes/DrawLanes.h"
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
  // Green and red are added before blue, and the lane version keeps that grouping, because
  // regrouped float sums can differ in the last bit. White gives a = 0.5, which the default
  // Contrast's slope of 1 turns back into 1.
  const float a = ((S.g + S.r) + S.b) / 3.0f - 0.5f;
  const float v = (m_contrast + 0.5f) * a + 0.5f;
  // A low byte of 255 at Grain 0.5 adds 0.25; one of 0 adds nothing.
  const int n = draw & 0xff;
  const float grain = float(n) * m_grain / 255.0f * 0.5f;
  const float q = std::min(1.0f, std::max(0.0f, v + grain));
  return {q, q, q};
}

void PP_BWGrained::prepareGridRows(int) {
  // Rounded up, since a partial last step still holds a grid pixel: width 10 at step 4 has columns
  // 0, 4 and 8.
  const int64_t columns = (int64_t(workingImage().width) + step_x - 1) / step_x;
  m_gridRows = (int64_t(workingImage().height) + step_y - 1) / step_y;
  m_draws = lumi_rand_claim(uint64_t(columns * m_gridRows));
}

#if PIXEL_LANES
PIXEL_LANES_BEGIN

namespace {

using namespace pixel_lanes;

// grainedPixel of a row's pixels four at a time, each lane taking its float steps in the
// same order; grid column n takes draw n × grid rows + grid row.
void grainedRowLanes(const GridRow& row, uint64_t draws, uint64_t gridRows, uint64_t gridRow,
                     float grainAmount, float contrast) {
  draw_lanes::ClaimedDraws grainDraws(draws, gridRow, gridRows);
  const __m128 k = _mm_set1_ps(1.0f / 255.0f), third = _mm_set1_ps(3.0f), half = _mm_set1_ps(0.5f),
               slope = _mm_set1_ps(contrast + 0.5f), amount = _mm_set1_ps(grainAmount),
               full = _mm_set1_ps(255.0f), zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
  const int32_t count = row.count();
  for (int32_t first = 0; first < count; first += kLanes) {
    const RowSpan span = spanAt(row, first);
    const __m128i words = sourceWords(span);
    const __m128 sum =
        _mm_add_ps(_mm_add_ps(_mm_mul_ps(byteOf<2>(words), k), _mm_mul_ps(byteOf<1>(words), k)),
                   _mm_mul_ps(byteOf<3>(words), k));
    const __m128 a = _mm_sub_ps(_mm_div_ps(sum, third), half);
    const __m128 v = _mm_add_ps(_mm_mul_ps(slope, a), half);
    const __m128 n = _mm_cvtepi32_ps(_mm_and_si128(grainDraws.next(), _mm_set1_epi32(0xff)));
    const __m128 grain = _mm_mul_ps(_mm_div_ps(_mm_mul_ps(n, amount), full), half);
    // std::max(0, x) gives 0 for NaN, as the instruction's second operand does.
    const __m128 q = _mm_min_ps(_mm_max_ps(_mm_add_ps(v, grain), zero), one);
    storeColours(span, words, {q, q, q});
  }
}

} // namespace

PIXEL_LANES_END
#endif

void PP_BWGrained::renderGridRow(const GridRow& row) {
  const uint64_t gridRow = uint64_t(row.y / step_y);
  const uint64_t gridRows = uint64_t(m_gridRows);
#if PIXEL_LANES
  if (pixel_lanes::available()) {
    grainedRowLanes(row, m_draws, gridRows, gridRow, m_grain, m_contrast);
    return;
  }
#endif
  renderGridRowWith(row, [this, gridRow, gridRows](int x, int y, int) {
    // With 3 grid rows and a step of 4, the pixel at x = 8 in grid row 1 takes draw 2 × 3 + 1 = 7.
    return grainedPixel(x, y,
                        lumi_rand_claimed(m_draws, uint64_t(x / step_x) * gridRows + gridRow));
  });
}
