/*
 * Turns each pixel into a grey from its channel mean, a distance falloff and a contrast factor,
 * then tints it. process_pixel_x states the formula for one pixel; where SSE2 is present,
 * renderGridRow repeats it on lanes, otherwise it calls process_pixel_x. The two forms must change
 * together. Both take the contrast from param_1() at the time of rendering.
 */
#include "effects/PP_Aged.h"

#include "effects/lanes/ColourLanesRowLoop.h"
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
  const int W = workingImage().width;
  const int H = workingImage().height;
  // Coordinates outside the image keep this value and so get a flat tone: at a contrast of -0.25,
  // 0.75 × 0.5 + 0.5 = 0.875.
  double s = 0.5;
  if (x >= 0 && y >= 0 && x < W && y < H) {
    const pixel_t p = sourcePixel(x, y);
    const float L = (p.b + (p.g + p.r)) / 3.0f;
    float dx = float(W / 2 - x);
    float dy = float(H / 2 - y);
    // Shrinking the longer axis makes the falloff follow the picture's shape: at 200 × 100, the
    // left edge gives dx = 100 × 0.5 = 50, the same as dy at the top edge.
    if (W > H)
      dx *= float(H) / float(W);
    else
      dy *= float(W) / float(H);
    const float R = float(std::min(W, H)) * 1.1f * 0.5f;
    const float d = std::sqrt(dx * dx + dy * dy);
    // The falloff is 1.1 at the centre and never drops below 0.1. At 200 × 100, R is 55, so the
    // middle of an edge (d = 50) gets about 0.42.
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
#if defined(__SSE2__)
  // Every grid pixel lies inside the image: the row takes the vignette's branch.
  const int W = workingImage().width;
  const int H = workingImage().height;
  const float xScale = W > H ? float(H) / float(W) : 1.0f;
  // The vertical distance is the same for the whole row, so it is worked out once, with the
  // scaling that process_pixel_x applies to dy.
  const float dy = W > H ? float(H / 2 - row.y) : float(H / 2 - row.y) * (float(W) / float(H));
  const float R = float(std::min(W, H)) * 1.1f * 0.5f;
  const __m128d factor = _mm_set1_pd(param_1()->value() + 1.0);
  const int32_t step = row.step;
  renderColourLanesRow(row, [=](const ColourLanes& p, int32_t index) {
    const __m128 L = _mm_div_ps(_mm_add_ps(p.b, _mm_add_ps(p.g, p.r)), _mm_set1_ps(3.0f));
    const __m128i x = laneColumns(index, step);
    __m128 dx = _mm_cvtepi32_ps(_mm_sub_epi32(_mm_set1_epi32(W / 2), x));
    if (W > H) dx = _mm_mul_ps(dx, _mm_set1_ps(xScale));
    const __m128 d = _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_set1_ps(dy * dy)));
    const __m128 fall = _mm_div_ps(_mm_mul_ps(_mm_set1_ps(-0.75f), d), _mm_set1_ps(R));
    const __m128 v = _mm_max_ps(_mm_add_ps(fall, _mm_set1_ps(1.1f)), _mm_set1_ps(0.1f));
    const __m128 s = _mm_sub_ps(_mm_mul_ps(L, v), _mm_set1_ps(0.5f));
    // The contrast is a double in process_pixel_x, so this step is done in double here too; float
    // arithmetic could round differently.
    const __m128 z = throughDouble(
        s, [factor](__m128d d) { return _mm_add_pd(_mm_mul_pd(factor, d), _mm_set1_pd(0.5)); });
    const __m128 a = _mm_min_ps(_mm_max_ps(z, _mm_setzero_ps()), _mm_set1_ps(1.0f));
    const __m128 warm = _mm_add_ps(a, _mm_set1_ps(0.1f));
    return ColourLanes{warm, warm, a};
  });
#else
  renderGridRowWith(
      row, [this](int x, int y, int pass) { return PP_Aged::process_pixel_x(x, y, pass); });
#endif
}
