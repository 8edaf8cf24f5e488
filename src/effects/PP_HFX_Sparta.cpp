/*
 * Lifts contrast and brightness, keeps 0.35 of the saturation and lays a bronze overlay on the
 * result. prepare_for_process copies the parameters into members and fills a table of lifted
 * bytes; the pixel code reads only these, so it has to run first. The SSE2 row form computes the
 * lift in lanes, while the plain loop looks it up in the table.
 */
#include "effects/PP_HFX_Sparta.h"

#include "effects/lanes/ColourLanesRowLoop.h"
#include "engine/GridRowLoop.h"

#include "effects/PP_HFX_RowNeighbours.h"
#include "kernels/ColorBlend.h"
#include "kernels/Neighbourhood.h"

std::string PP_HFX_Sparta::get_name() const {
  return localized("Sparta");
}

std::string PP_HFX_Sparta::get_categorie() const {
  return localized("Vudeveziz IR");
}

PostProcessParameter* PP_HFX_Sparta::param_1() {
  if (!m_param_1)
    m_param_1 = std::make_unique<PostProcessParameter>(localized("Contrast"), 1.2, 2.0, 1.35);
  return m_param_1.get();
}

PostProcessParameter* PP_HFX_Sparta::param_2() {
  if (!m_param_2)
    m_param_2 = std::make_unique<PostProcessParameter>(localized("Brightness"), 1.0, 2.0, 1.2);
  return m_param_2.get();
}

// Must run again after a parameter changes. Until the first run the table is all zeros, although
// the two members already hold their defaults.
void PP_HFX_Sparta::prepare_for_process() {
  m_contrast = param_1()->value();
  m_overbright = param_2()->value();
  const float contrast = float(m_contrast);
  for (int v = 0; v < 256; ++v) {
    const float c = float(v) * (1.0f / 255.0f);
    // Contrast in float, then brightness in double, in the order process_pixel_x uses, so the
    // table holds the same floats. With 1.35 and 1.2, byte 255 gives 1.175 x 1.2 = 1.41 and byte 0
    // gives -0.21; nothing is clamped here.
    const float t = (c - 0.5f) * contrast + 0.5f;
    m_lifted[size_t(v)] = float(double(t) * m_overbright);
  }
}

pixel_t PP_HFX_Sparta::process_pixel_x(int x, int y, int) {
  const pixel_t p = sourcePixel(x, y);
  const float contrast = float(m_contrast);
  auto lift = [&](float c) {
    const float t = (c - 0.5f) * contrast + 0.5f;
    return float(double(t) * m_overbright);
  };
  const pixel_t q = do_saturation({lift(p.r), lift(p.g), lift(p.b)}, 0.35f);
  // Blue is 0, so the overlay removes blue below a half and gives 2a - 1 above it: 0.75 becomes
  // 0.5.
  constexpr pixel_t kBronze{134.0f / 255.0f, 87.0f / 255.0f, 0.0f};
  return blend_overlay(q, kBronze);
}

#if defined(__SSE2__)

namespace {

// The overlay blend of a over b, in double: 2ab below a half, else 1 - 2(1 - a)(1 - b).
[[gnu::always_inline]] inline __m128 overlay4(__m128 a, float b) {
  const __m128d one = _mm_set1_pd(1.0), two = _mm_set1_pd(2.0);
  const __m128d db = _mm_set1_pd(double(b));
  const __m128 lower =
      throughDouble(a, [&](__m128d da) { return _mm_mul_pd(_mm_mul_pd(two, da), db); });
  const __m128 upper = throughDouble(a, [&](__m128d da) {
    return _mm_sub_pd(one, _mm_mul_pd(_mm_mul_pd(two, _mm_sub_pd(one, da)), _mm_sub_pd(one, db)));
  });
  // Both halves are computed and the mask picks one. 0.5 is exact in float, so this test agrees
  // with a test in double, and at a = 0.5 both formulas give b.
  return selected4(_mm_cmplt_ps(a, _mm_set1_ps(0.5f)), lower, upper);
}

} // namespace

// Four pixels at a time: the lift of the table's bytes worked out in lanes, the same floats.
void PP_HFX_Sparta::renderGridRow(const GridRow& row) {
  const float contrast = float(m_contrast);
  const double overbright = m_overbright;
  renderColourLanesRow(row, [contrast, overbright](const ColourLanes& p, int32_t) {
    const ColourLanes t = contrastAroundMidGrey4(p, contrast);
    const ColourLanes q =
        saturated4({timesInDouble(t.r, overbright), timesInDouble(t.g, overbright),
                    timesInDouble(t.b, overbright)},
                   0.35f);
    constexpr pixel_t kBronze{134.0f / 255.0f, 87.0f / 255.0f, 0.0f};
    return ColourLanes{overlay4(q.r, kBronze.r), overlay4(q.g, kBronze.g),
                       overlay4(q.b, kBronze.b)};
  });
}

#else

void PP_HFX_Sparta::renderGridRow(const GridRow& row) {
  auto overlay = [](float a, float b) {
    const double da = a, db = b;
    return float(da < 0.5 ? 2.0 * da * db : 1.0 - 2.0 * (1.0 - da) * (1.0 - db));
  };
  constexpr pixel_t kBronze{134.0f / 255.0f, 87.0f / 255.0f, 0.0f};
  const float* lifted = m_lifted.data();
  const uint8_t* source = row.source;
  uint8_t* target = row.target;
  for (int32_t x = 0; x < row.width; x += row.step) {
    // A byte index cannot leave the 256 entries, so the lookup needs no range check.
    const pixel_t q = PP_HFX_RowNeighbours::saturated(
        {lifted[source[1]], lifted[source[2]], lifted[source[3]]}, 0.35f);
    storePixel(target, *source,
               {overlay(q.r, kBronze.r), overlay(q.g, kBronze.g), overlay(q.b, kBronze.b)});
    source += row.sourceStep;
    target += row.targetStep;
  }
}

#endif
