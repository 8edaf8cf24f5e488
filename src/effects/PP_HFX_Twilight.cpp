/*
 * Halves the saturation, brightens, burns the colour with a pale blue and adds a soft glow taken
 * from neighbours three pixels away. The row form finds the neighbour rows once, gets the glow for
 * the row, then runs either the lanes or a loop over the same steps. Without a working image it
 * falls back to the pixel form. prepare_for_process must come first, because the brightness member
 * starts at 0.
 */
#include "effects/PP_HFX_Twilight.h"

#include "engine/GridRowLoop.h"

#include "effects/lanes/PixelLanes.h"

#include "effects/EdgeLookFunctions.h"
#include "effects/PP_HFX_RowNeighbours.h"
#include "kernels/ColorBlend.h"
#include "kernels/Neighbourhood.h"

#include <algorithm>

std::string PP_HFX_Twilight::get_name() const {
  return localized("Twilight");
}

std::string PP_HFX_Twilight::get_categorie() const {
  return localized("Vudeveziz IR");
}

PostProcessParameter* PP_HFX_Twilight::param_1() {
  if (!m_param_1)
    m_param_1 = std::make_unique<PostProcessParameter>(localized("Brightness"), 1.0, 2.0, 1.15);
  return m_param_1.get();
}

void PP_HFX_Twilight::prepare_for_process() {
  m_overbright = param_1()->value();
}

pixel_t PP_HFX_Twilight::process_pixel_x(int x, int y, int) {
  static constexpr pixel_t kPaleBlue = {152.0f / 255.0f, 235.0f / 255.0f, 1.0f};
  const pixel_t s = do_saturation(sourcePixel(x, y), 0.5f);
  // Brightness is multiplied in double and rounded to float before the burn; the row forms round
  // at the same points to give the same result.
  const pixel_t base = {float(s.r * m_overbright), float(s.g * m_overbright),
                        float(s.b * m_overbright)};
  const pixel_t u = blend_color_burn(base, kPaleBlue);
  const double glow = softGlow(workingImage(), x, y);
  return {float(u.r + glow), float(u.g + glow), float(u.b + glow)};
}

#if PIXEL_LANES
PIXEL_LANES_BEGIN

namespace {

using namespace pixel_lanes;

// max(0, 1 − (1 − a) ÷ b) in double, b one of the pale blue's channels.
[[gnu::always_inline]] inline __m256d burnLanes(__m256d a, double b) {
  const __m256d one = _mm256_set1_pd(1.0);
  // Red has b = 152/255, about 0.596, so an input of 0.5 becomes 1 - 0.5 / 0.596, about 0.16, and
  // inputs below about 0.404 become 0. Blue has b = 1 and passes unchanged unless negative.
  return maxZero(_mm256_sub_pd(one, _mm256_div_pd(_mm256_sub_pd(one, a), _mm256_set1_pd(b))));
}

// Twilight four pixels at a time: the saturated source times the overbright, burnt by the
// pale blue (float), plus the glow (double), as the pixel path takes them.
void twilightRowLanes(const GridRow& row, const double* glow, double overbright,
                      const pixel_t& paleBlue) {
  // Counts grid pixels, not columns: at step 3, grid pixel 4 is column 12. The glow array must be
  // in grid order too.
  const int32_t count = row.count();
  const __m128 k = _mm_set1_ps(1.0f / 255.0f);
  for (int32_t first = 0; first < count; first += kLanes) {
    const RowSpan span = spanAt(row, first);
    const __m128i source = sourceWords(span);
    const Colours s = saturated({_mm_mul_ps(byteOf<1>(source), k), _mm_mul_ps(byteOf<2>(source), k),
                                 _mm_mul_ps(byteOf<3>(source), k)},
                                0.5f);
    // Asks for span.count glows only, since the last group may have fewer than four pixels.
    const __m256d g = firstDoubles(glow + first, span.count);
    const __m256d factor = _mm256_set1_pd(overbright);
    auto channel = [&](__m128 v, float blue) {
      const __m128 base = narrow(_mm256_mul_pd(wide(v), factor));
      const __m128 burnt = narrow(burnLanes(wide(base), blue));
      return narrow(_mm256_add_pd(wide(burnt), g));
    };
    storeColours(span, source,
                 {channel(s.r, paleBlue.r), channel(s.g, paleBlue.g), channel(s.b, paleBlue.b)});
  }
}

} // namespace

PIXEL_LANES_END
#endif

void PP_HFX_Twilight::renderGridRow(const GridRow& row) {
  // The rows below are pointers into the working image, so they need its data and positive sizes.
  if (!PP_HFX_RowNeighbours::available(workingImage())) {
    renderGridRowWith(row, [this](int x, int y, int pass) {
      return PP_HFX_Twilight::process_pixel_x(x, y, pass);
    });
    return;
  }
  static constexpr pixel_t kPaleBlue = {152.0f / 255.0f, 235.0f / 255.0f, 1.0f};
  // row.y must lie inside the image: the level row would otherwise be null, and the loop below
  // reads its pixels from it.
  const PP_HFX_RowNeighbours rows(workingImage(), row.y);
  const PP_HFX_RowNeighbours::Glow glowRows = rows.glowRows();
  // Null unless the step is 1. The buffer belongs to this thread and is overwritten by its next
  // call, so the pointer must not outlive this row.
  const double* glowRow = rows.softGlowRowAtFullStep(glowRows, row.step);
  const double overbright = m_overbright;
#if PIXEL_LANES
  // The lanes pick a pixel's channels out of one 32-bit word, hence the test for four bytes per
  // pixel.
  if (pixel_lanes::available() && WorkingImage::bytesPerPixel == 4) {
    twilightRowLanes(row, rows.softGlowsOfGrid(glowRows, glowRow, row), overbright, kPaleBlue);
    return;
  }
#endif
  renderGridRowWith(row, [&](int x, int, int) {
    const pixel_t s =
        PP_HFX_RowNeighbours::saturated(rows.colourOf(rows.at(glowRows.level, x)), 0.5f);
    const pixel_t base = {float(s.r * overbright), float(s.g * overbright),
                          float(s.b * overbright)};
    // Colour burn by the pale blue, inline: none of its channels is 0.
    auto burn = [](float a, float b) {
      return static_cast<float>(std::max(0.0, 1.0 - (1.0 - double(a)) / double(b)));
    };
    const pixel_t u = {burn(base.r, kPaleBlue.r), burn(base.g, kPaleBlue.g),
                       burn(base.b, kPaleBlue.b)};
    // Indexing by column is right here because a non-null glowRow covers every column. The glow
    // runs from -0.025 around black to 0.125 around white, so it can also darken slightly.
    const double glow = glowRow ? glowRow[x] : rows.softGlowAt(glowRows, x);
    return pixel_t{float(u.r + glow), float(u.g + glow), float(u.b + glow)};
  });
}
