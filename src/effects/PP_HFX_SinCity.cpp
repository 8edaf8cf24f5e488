/*
 * Turns the picture into high-contrast grey and lets colour back in where red leads both green and
 * blue by more than 0.19. The pixel form and the row form, which is built as SSE2 lanes or as a
 * plain loop, follow the same float and double steps in the same order, so a change to one belongs
 * in the others. Both parameters are made on first use, and prepare_for_process makes sure they
 * exist before rendering starts.
 */
#include "effects/PP_HFX_SinCity.h"

#include "effects/lanes/ColourLanesRowLoop.h"
#include "engine/GridRowLoop.h"

#include "effects/PP_HFX_RowNeighbours.h"
#include "kernels/Neighbourhood.h"

#include <algorithm>
#include <cmath>

std::string PP_HFX_SinCity::get_name() const {
  return localized("B&W&Red Comics");
}

std::string PP_HFX_SinCity::get_categorie() const {
  return localized("Vudeveziz IR");
}

// Creation happens on the first call and takes no lock, so that call must not come from several
// render threads at once; later calls return the same object.
PostProcessParameter* PP_HFX_SinCity::param_1() {
  if (!m_param_1)
    m_param_1 = std::make_unique<PostProcessParameter>(localized("Contrast"), 1.0, 3.0, 1.7);
  return m_param_1.get();
}

PostProcessParameter* PP_HFX_SinCity::param_2() {
  if (!m_param_2)
    m_param_2 = std::make_unique<PostProcessParameter>(localized("Saturation"), 1.0, 3.0, 2.0);
  return m_param_2.get();
}

void PP_HFX_SinCity::prepare_for_process() {
  // Create both before the pixels are visited, possibly on several threads.
  param_1();
  param_2();
}

pixel_t PP_HFX_SinCity::process_pixel_x(int x, int y, int) {
  const pixel_t p = sourcePixel(x, y);
  const float contrast = float(param_1()->value());
  // The contrast step stays in float and the gain of 1.4 is taken in double, with no clamp. At
  // contrast 1.7 white gives (0.5 x 1.7 + 0.5) x 1.4 = 1.89 and black gives -0.49.
  auto stretch = [contrast](float c) { return float(double((c - 0.5f) * contrast + 0.5f) * 1.4); };
  const float grey = ((stretch(p.g) + stretch(p.r)) + stretch(p.b)) / 3.0f;
  const pixel_t greyPixel{grey, grey, grey};

  const float overBlue = p.r - p.b, overGreen = p.r - p.g;
  if (!(overBlue > 0.0f && overGreen > 0.0f)) return greyPixel;
  // The smaller lead decides, so yellow stays grey: 1, 0.9, 0 has leads of 1 and 0.1, and 0.1
  // fails the test.
  const float redness = std::min(overBlue, overGreen);
  if (!(double(redness) > 0.19)) return greyPixel;

  const pixel_t q = do_saturation(p, float(param_2()->value()));
  // The weight grows from 0 at the threshold, so colour fades in without a jump. It is 1 at
  // redness 0.69 and 1.62 for pure red, which pushes past the saturated colour.
  const float w = float(double(redness) - 0.19) * 2.0f;
  return {grey + (q.r - grey) * w, grey + (q.g - grey) * w, grey + (q.b - grey) * w};
}

#if defined(__SSE2__)

// Four pixels at a time, the reddish lanes' saturated colour chosen by masks.
void PP_HFX_SinCity::renderGridRow(const GridRow& row) {
  const float contrast = float(param_1()->value());
  const float saturation = float(param_2()->value());
  // double(redness) > 0.19 exactly when redness reaches the first float above 0.19.
  float threshold = float(0.19);
  // Rounding may put float(0.19) on either side of 0.19; when it is not above, the next float up
  // is the smallest that passes.
  if (double(threshold) <= 0.19) threshold = std::nextafter(threshold, 1.0f);
  renderColourLanesRow(row, [&](const ColourLanes& p, int32_t) {
    auto stretch = [&](__m128 c) {
      return timesInDouble(contrastAroundMidGrey4(c, _mm_set1_ps(contrast)), 1.4);
    };
    const __m128 grey = _mm_div_ps(_mm_add_ps(_mm_add_ps(stretch(p.g), stretch(p.r)), stretch(p.b)),
                                   _mm_set1_ps(3.0f));
    const __m128 overBlue = _mm_sub_ps(p.r, p.b), overGreen = _mm_sub_ps(p.r, p.g);
    const __m128 redness = selected4(_mm_cmplt_ps(overGreen, overBlue), overGreen, overBlue);
    const __m128 reddish = _mm_and_ps(_mm_and_ps(_mm_cmpgt_ps(overBlue, _mm_setzero_ps()),
                                                 _mm_cmpgt_ps(overGreen, _mm_setzero_ps())),
                                      _mm_cmpge_ps(redness, _mm_set1_ps(threshold)));
    // Colour and weight are worked out for grey lanes too, where w may be negative; the reddish
    // mask drops those results in channel.
    const ColourLanes q = saturated4(p, saturation);
    const __m128 w = _mm_mul_ps(
        throughDouble(redness, [](__m128d r) { return _mm_sub_pd(r, _mm_set1_pd(0.19)); }),
        _mm_set1_ps(2.0f));
    auto channel = [&](__m128 c) {
      return selected4(reddish, _mm_add_ps(grey, _mm_mul_ps(_mm_sub_ps(c, grey), w)), grey);
    };
    return ColourLanes{channel(q.r), channel(q.g), channel(q.b)};
  });
}

#else

void PP_HFX_SinCity::renderGridRow(const GridRow& row) {
  constexpr float kByte = 1.0f / 255.0f;
  const float contrast = float(param_1()->value());
  const float saturation = float(param_2()->value());
  auto stretch = [contrast](float c) { return float(double((c - 0.5f) * contrast + 0.5f) * 1.4); };
  const uint8_t* source = row.source;
  uint8_t* target = row.target;
  // x counts image columns, while the two pointers move by their own byte steps.
  for (int32_t x = 0; x < row.width; x += row.step) {
    const pixel_t p{float(source[1]) * kByte, float(source[2]) * kByte, float(source[3]) * kByte};
    const float grey = ((stretch(p.g) + stretch(p.r)) + stretch(p.b)) / 3.0f;
    pixel_t result{grey, grey, grey};
    const float overBlue = p.r - p.b, overGreen = p.r - p.g;
    if (overBlue > 0.0f && overGreen > 0.0f) {
      const float redness = std::min(overBlue, overGreen);
      if (double(redness) > 0.19) {
        const pixel_t q = PP_HFX_RowNeighbours::saturated(p, saturation);
        const float w = float(double(redness) - 0.19) * 2.0f;
        result = {grey + (q.r - grey) * w, grey + (q.g - grey) * w, grey + (q.b - grey) * w};
      }
    }
    storePixel(target, *source, result);
    source += row.sourceStep;
    target += row.targetStep;
  }
}

#endif
