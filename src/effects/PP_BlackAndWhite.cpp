/*
 * Makes a weighted grey of each pixel and scales it around mid-grey by the Contrast value stored
 * before the pass. With SSE2 a grid row goes through colour lanes; otherwise it calls
 * process_pixel_x for each pixel.
 */
#include "effects/PP_BlackAndWhite.h"

#include "effects/lanes/ColourLanesRowLoop.h"
#include "engine/GridRowLoop.h"

#include "effects/ToneMath.h"

PostProcessParameter* PP_BlackAndWhite::param_1() {
  if (!m_param_1) m_param_1 = std::make_unique<PostProcessParameter>("Contrast", 0.4, 2.0, 1.0);
  return m_param_1.get();
}

void PP_BlackAndWhite::prepare_for_process() {
  m_contrast = param_1()->value();
}

pixel_t PP_BlackAndWhite::process_pixel_x(int x, int y, int) {
  const pixel_t p = sourcePixel(x, y);
  // The sum is formed in double and rounded to float once; white gives 1.03, which goes into the
  // contrast step unclamped.
  const float Y = float((0.59 * p.g + 0.33 * p.r) + 0.11 * p.b);
  const float v = contrastAroundMidGrey(Y, float(m_contrast));
  return {v, v, v};
}

void PP_BlackAndWhite::renderGridRow(const GridRow& row) {
#if defined(__SSE2__)
  const __m128 contrast = _mm_set1_ps(float(m_contrast));
  renderColourLanesRow(row, [contrast](const ColourLanes& p, int32_t) {
    // The two first terms swapped: a sum does not depend on the order of its operands.
    const __m128 v = contrastAroundMidGrey4(weightedSum4(p, 0.33, 0.59, 0.11), contrast);
    return ColourLanes{v, v, v};
  });
#else
  renderGridRowWith(row, [this](int x, int y, int pass) {
    return PP_BlackAndWhite::process_pixel_x(x, y, pass);
  });
#endif
}
