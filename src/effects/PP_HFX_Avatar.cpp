/*
 * Recolours each pixel by turning its hue, raising its saturation and contrast, and adding a glow
 * taken from the pixels around it. The contrast is read once in prepare_for_process, so that has
 * to run before rendering. A grid row goes through the AVX2 renderer, the four-pixel lanes or a
 * per-pixel loop, depending on what is available. The row paths share one row of glows, so
 * neighbour reads are not repeated for each colour.
 */
#include "effects/PP_HFX_Avatar.h"

#include "engine/GridRowLoop.h"

#include "effects/lanes/AlienSkinRowAvx2.h"
#include "effects/lanes/Avx2Lanes.h"
#include "effects/lanes/HslLanes.h"

#include "effects/EdgeLookFunctions.h"
#include "effects/PP_HFX_RowNeighbours.h"
#include "kernels/ColorBlend.h"

#include <algorithm>

std::string PP_HFX_Avatar::get_name() const {
  return localized("Alien Skin");
}

std::string PP_HFX_Avatar::get_categorie() const {
  return localized("Vudeveziz IR");
}

PostProcessParameter* PP_HFX_Avatar::param_1() {
  if (!m_param_1)
    m_param_1 = std::make_unique<PostProcessParameter>(localized("Contrast"), 1.1, 2.0, 1.35);
  return m_param_1.get();
}

void PP_HFX_Avatar::prepare_for_process() {
  m_contrast = param_1()->value();
}

namespace {

// The colour turned half round the hue circle, saturated by 1.3, stretched by the contrast
// around mid-grey and lit by the glow.
pixel_t alienSkinColour(const pixel_t& source, float contrast, double glow) {
  pixel_t hsl = RGBToHSL(source);
  hsl.r += 0.5f;
  // The factor is a double, so the product is rounded to float only once, at the end; the lanes
  // widen and narrow to get the same bits.
  hsl.g = float(hsl.g * 1.3);
  // Half a turn can carry the hue past 1: 0.7 becomes 1.2 and wraps to 0.2. A hue of exactly 1
  // stays as it is.
  if (hsl.r < -1.0f)
    hsl.r += 1.0f;
  else if (hsl.r > 1.0f)
    hsl.r -= 1.0f;
  const pixel_t q = HSLToRGB(hsl);
  // With contrast 1.35 a channel of 0.8 becomes 0.3 × 1.35 + 0.5 = 0.905, before the glow is
  // added. Nothing is limited to 0 .. 1 here.
  auto stretch = [contrast](float v) { return (v - 0.5f) * contrast + 0.5f; };
  return {float(stretch(q.r) + glow), float(stretch(q.g) + glow), float(stretch(q.b) + glow)};
}

} // namespace

pixel_t PP_HFX_Avatar::process_pixel_x(int x, int y, int) {
  return alienSkinColour(sourcePixel(x, y), float(m_contrast), softGlow(workingImage(), x, y));
}

#if PIXEL_LANES
PIXEL_LANES_BEGIN

namespace {

using namespace pixel_lanes;

// Alien Skin four pixels at a time: the hue turned half round and the saturation raised,
// stretched by the contrast, plus the glow, as the pixel path takes them.
void alienSkinRowLanes(const GridRow& row, const double* glow, float contrast) {
  const int32_t count = row.count();
  const __m128 k = _mm_set1_ps(1.0f / 255.0f);
  const __m128 one = _mm_set1_ps(1.0f);
  // The last span can hold fewer than four pixels, so its count goes along with each load of
  // glows.
  for (int32_t first = 0; first < count; first += kLanes) {
    const RowSpan span = spanAt(row, first);
    const __m128i source = sourceWords(span);
    const Colours hsl =
        hsl_lanes::rgbToHsl({_mm_mul_ps(byteOf<1>(source), k), _mm_mul_ps(byteOf<2>(source), k),
                             _mm_mul_ps(byteOf<3>(source), k)});
    __m128 h = _mm_add_ps(hsl.r, _mm_set1_ps(0.5f));
    const __m128 s = narrow(_mm256_mul_pd(wide(hsl.g), _mm256_set1_pd(1.3)));
    // Both wraps are worked out for all four hues and the masks pick one, since the lanes cannot
    // branch separately.
    h = hsl_lanes::where(_mm_cmplt_ps(h, _mm_set1_ps(-1.0f)), _mm_add_ps(h, one),
                         hsl_lanes::where(_mm_cmpgt_ps(h, one), _mm_sub_ps(h, one), h));
    const Colours q = hsl_lanes::hslToRgb({h, s, hsl.b});
    const __m256d g = firstDoubles(glow + first, span.count);
    auto stretched = [&](__m128 v) {
      const __m128 t = _mm_add_ps(
          _mm_mul_ps(_mm_sub_ps(v, _mm_set1_ps(0.5f)), _mm_set1_ps(contrast)), _mm_set1_ps(0.5f));
      // The glow is added in double and then narrowed, in the order the scalar code uses.
      return narrow(_mm256_add_pd(wide(t), g));
    };
    storeColours(span, source, {stretched(q.r), stretched(q.g), stretched(q.b)});
  }
}

} // namespace

PIXEL_LANES_END
#endif

void PP_HFX_Avatar::renderGridRow(const GridRow& row) {
  // Without usable neighbour rows, each pixel finds its own neighbours through the working image.
  if (!PP_HFX_RowNeighbours::available(workingImage())) {
    renderGridRowWith(
        row, [this](int x, int y, int pass) { return PP_HFX_Avatar::process_pixel_x(x, y, pass); });
    return;
  }
  const PP_HFX_RowNeighbours rows(workingImage(), row.y);
  const PP_HFX_RowNeighbours::Glow glowRows = rows.glowRows();
  // Null unless the step is 1; softGlowsOfGrid then fills a row with one glow per grid pixel.
  const double* glowRow = rows.softGlowRowAtFullStep(glowRows, row.step);
  const float contrast = float(m_contrast);
  if (avx2_lanes::enabled() && WorkingImage::bytesPerPixel == 4) {
    alien_skin_avx2::renderRow(row, rows.softGlowsOfGrid(glowRows, glowRow, row), contrast);
    return;
  }
#if PIXEL_LANES
  if (pixel_lanes::available() && WorkingImage::bytesPerPixel == 4) {
    alienSkinRowLanes(row, rows.softGlowsOfGrid(glowRows, glowRow, row), contrast);
    return;
  }
#endif
  renderGridRowWith(row, [&](int x, int, int) {
    // A full-step row is indexed by image column, which is why it can be read with x directly.
    const double glow = glowRow ? glowRow[x] : rows.softGlowAt(glowRows, x);
    return alienSkinColour(rows.colourOf(rows.at(glowRows.level, x)), contrast, glow);
  });
}
