/*
 * Draws a coloured comic look by halving the saturation, darkening along Sobel edges in a chosen
 * number of steps and stretching the contrast of each channel. Both settings are copied in
 * prepare_for_process and only read while rows are rendered. renderGridRow picks between AVX2,
 * SSE2 and scalar loops, which have to keep to the arithmetic of process_pixel_x.
 */
#include "effects/PP_HFX_ColorComics.h"

#include "effects/lanes/Avx2Lanes.h"
#include "effects/lanes/ColourLanesRowLoop.h"
#include "effects/lanes/ComicsRowAvx2.h"
#include "engine/GridRowLoop.h"

#include "effects/EdgeLookFunctions.h"
#include "effects/PP_HFX_RowNeighbours.h"
#include "kernels/Neighbourhood.h"

std::string PP_HFX_ColorComics::get_name() const {
  return localized("Color Comics");
}

std::string PP_HFX_ColorComics::get_categorie() const {
  return localized("Vudeveziz IR");
}

PostProcessParameter* PP_HFX_ColorComics::param_1() {
  if (!m_param_1)
    m_param_1 = std::make_unique<PostProcessParameter>(localized("Posterize"), 3.0, 16.0, 12.0);
  return m_param_1.get();
}

PostProcessParameter* PP_HFX_ColorComics::param_2() {
  if (!m_param_2)
    m_param_2 = std::make_unique<PostProcessParameter>(localized("Contrast"), 1.2, 3.0, 1.3);
  return m_param_2.get();
}

// Has to run before any pixel: with the initial contrast of 0 each channel would come out as 0.5,
// a flat grey.
void PP_HFX_ColorComics::prepare_for_process() {
  // The conversion truncates, so a slider value of 12.7 gives 12 steps.
  m_posterize = int(param_1()->value());
  m_contrast = param_2()->value();
}

pixel_t PP_HFX_ColorComics::process_pixel_x(int x, int y, int) {
  const pixel_t s = do_saturation(sourcePixel(x, y), 0.5f);
  const float edge = posterizedEdgeFactor(
      do_edge_detection(workingImage(), x, y, false, 1.0f, 1.0f, 1.0f), m_posterize);
  const float contrast = float(m_contrast);
  // Stretches around mid-grey after darkening: 0.8 with edge 0.5 and contrast 1.3 gives (0.4 -
  // 0.5) × 1.3 + 0.5 = 0.37.
  auto channel = [&](float v) { return (v * edge - 0.5f) * contrast + 0.5f; };
  return {channel(s.r), channel(s.g), channel(s.b)};
}

void PP_HFX_ColorComics::renderGridRow(const GridRow& row) {
  // The row helper cannot serve this image, so the row is visited pixel by pixel.
  if (!PP_HFX_RowNeighbours::available(workingImage())) {
    renderGridRowWith(row, [this](int x, int y, int pass) {
      return PP_HFX_ColorComics::process_pixel_x(x, y, pass);
    });
    return;
  }
  const PP_HFX_RowNeighbours rows(workingImage(), row.y);
  const PP_HFX_RowNeighbours::Sobel sobel = rows.sobelRows();
  // Filled only at step 1, where every column is needed; a coarser grid would waste most of the
  // work.
  const float* edgeRow = rows.sobelRowAtFullStep(sobel, row.step);
  const float contrast = float(m_contrast);
  const int steps = m_posterize;
  // Needs the finished edge row, so coarser grids go on to the loops below.
  if (edgeRow && avx2_lanes::enabled())
    return comics_avx2::renderRow(row, edgeRow, steps, contrast, /*grey=*/false);
#if defined(__SSE2__)
  const int32_t step = row.step, count = row.count();
  renderColourLanesRow(row, [&](const ColourLanes& p, int32_t n) {
    const ColourLanes s = saturated4(p, 0.5f);
    const __m128 edge = rows.posterizedEdges4(sobel, edgeRow, n, step, count, steps);
    const __m128 k = _mm_set1_ps(contrast);
    auto channel = [&](__m128 v) { return contrastAroundMidGrey4(_mm_mul_ps(v, edge), k); };
    return ColourLanes{channel(s.r), channel(s.g), channel(s.b)};
  });
#else
  renderGridRowWith(row, [&](int x, int, int) {
    const pixel_t s = PP_HFX_RowNeighbours::saturated(rows.colourOf(rows.at(sobel.level, x)), 0.5f);
    // Either source gives the magnitude of column x, which is then reduced to the chosen steps.
    const float edge =
        PP_HFX_RowNeighbours::posterizedEdge(edgeRow ? edgeRow[x] : rows.sobelAt(sobel, x), steps);
    auto channel = [&](float v) { return (v * edge - 0.5f) * contrast + 0.5f; };
    return pixel_t{channel(s.r), channel(s.g), channel(s.b)};
  });
#endif
}
