/*
 * Draws a grey comic look by halving the saturation, darkening along Sobel edges, stretching the
 * contrast and averaging the channels. process_pixel_x does this for a single pixel, while
 * renderGridRow prepares the edges of a whole row first and hands them to the fastest loop
 * available. The paths repeat the same arithmetic, so a change to one has to be made in the others
 * too.
 */
#include "effects/PP_HFX_BWComics.h"

#include "effects/lanes/Avx2Lanes.h"
#include "effects/lanes/ColourLanesRowLoop.h"
#include "effects/lanes/ComicsRowAvx2.h"
#include "engine/GridRowLoop.h"

#include "effects/EdgeLookFunctions.h"
#include "effects/PP_HFX_RowNeighbours.h"
#include "kernels/Neighbourhood.h"

std::string PP_HFX_BWComics::get_name() const {
  return localized("B&W Comics");
}

std::string PP_HFX_BWComics::get_categorie() const {
  return localized("Vudeveziz IR");
}

PostProcessParameter* PP_HFX_BWComics::param_1() {
  if (!m_param_1)
    m_param_1 = std::make_unique<PostProcessParameter>(localized("Contrast"), 1.5, 3.0, 2.5);
  return m_param_1.get();
}

void PP_HFX_BWComics::prepare_for_process() {
  param_1(); // create it before the pixels are visited, possibly on several threads
}

pixel_t PP_HFX_BWComics::process_pixel_x(int x, int y, int) {
  const pixel_t s = do_saturation(sourcePixel(x, y), 0.5f);
  const float edge =
      posterizedEdgeFactor(do_edge_detection(workingImage(), x, y, false, 1.0f, 1.0f, 1.0f), 12);
  const float contrast = float(param_1()->value());
  // The edge factor is applied before the stretch, so darkened pixels are pushed further down: 0.6
  // with edge 0.5 and contrast 2.5 gives (0.3 - 0.5) × 2.5 + 0.5 = 0.
  auto channel = [&](float v) { return (v * edge - 0.5f) * contrast + 0.5f; };
  // An unweighted mean taken after the stretch; averaging first could round differently from the
  // other paths.
  const float grey = (channel(s.r) + channel(s.g) + channel(s.b)) / 3.0f;
  return {grey, grey, grey};
}

void PP_HFX_BWComics::renderGridRow(const GridRow& row) {
  if (!PP_HFX_RowNeighbours::available(workingImage())) {
    // The qualified call skips virtual dispatch for each pixel.
    renderGridRowWith(row, [this](int x, int y, int pass) {
      return PP_HFX_BWComics::process_pixel_x(x, y, pass);
    });
    return;
  }
  const PP_HFX_RowNeighbours rows(workingImage(), row.y);
  const PP_HFX_RowNeighbours::Sobel sobel = rows.sobelRows();
  // Null when the step is not 1, in which case edges are computed for the visited columns alone.
  const float* edgeRow = rows.sobelRowAtFullStep(sobel, row.step);
  const float contrast = float(param_1()->value());
  // The AVX2 renderer has no Sobel rows to fall back on, so it runs only with a finished edge row.
  if (edgeRow && avx2_lanes::enabled())
    return comics_avx2::renderRow(row, edgeRow, 12, contrast, /*grey=*/true);
#if defined(__SSE2__)
  const int32_t step = row.step, count = row.count();
  renderColourLanesRow(row, [&](const ColourLanes& p, int32_t n) {
    const ColourLanes s = saturated4(p, 0.5f);
    const __m128 edge = rows.posterizedEdges4(sobel, edgeRow, n, step, count, 12);
    const __m128 k = _mm_set1_ps(contrast);
    auto channel = [&](__m128 v) { return contrastAroundMidGrey4(_mm_mul_ps(v, edge), k); };
    const __m128 grey = _mm_div_ps(_mm_add_ps(_mm_add_ps(channel(s.r), channel(s.g)), channel(s.b)),
                                   _mm_set1_ps(3.0f));
    return ColourLanes{grey, grey, grey};
  });
#else
  renderGridRowWith(row, [&](int x, int, int) {
    const pixel_t s = PP_HFX_RowNeighbours::saturated(rows.colourOf(rows.at(sobel.level, x)), 0.5f);
    // The edge row holds raw magnitudes in 0 .. 1; the twelve steps are applied here, at the point
    // of use.
    const float edge =
        PP_HFX_RowNeighbours::posterizedEdge(edgeRow ? edgeRow[x] : rows.sobelAt(sobel, x), 12);
    auto channel = [&](float v) { return (v * edge - 0.5f) * contrast + 0.5f; };
    const float grey = (channel(s.r) + channel(s.g) + channel(s.b)) / 3.0f;
    return pixel_t{grey, grey, grey};
  });
#endif
}
