/*
 * Tints the picture with fixed channel factors, washes it towards white and darkens it where edges
 * are found. prepare_for_process copies both parameters into members that the pixel path and the
 * row path share. process_pixel_x works out one pixel's edge and colour directly, while
 * prepareGridRows sets up the edge grid and a colour table for renderGridRow, so it has to run
 * after prepare_for_process and before the rows.
 */
#include "effects/PP_PencilPaint.h"

#include "engine/GridRowLoop.h"
#include "engine/PixelStore.h"

#include "kernels/Neighbourhood.h"

#include <vector>

std::string PP_PencilPaint::get_name() const {
  return localized("Pencil Paint");
}

std::string PP_PencilPaint::get_categorie() const {
  return localized("Art");
}

PostProcessParameter* PP_PencilPaint::param_1() {
  if (!m_param_1)
    m_param_1 = std::make_unique<PostProcessParameter>(localized("Edges"), 1.0, 7.0, 3.0);
  return m_param_1.get();
}

PostProcessParameter* PP_PencilPaint::param_2() {
  if (!m_param_2)
    m_param_2 = std::make_unique<PostProcessParameter>(localized("Amount"), 0.3, 1.0, 0.6);
  return m_param_2.get();
}

void PP_PencilPaint::prepare_for_process() {
  m_inner_edge = param_1()->value();
  // Amount 0.6 gives a wash of 1.0 - 0.6 = 0.4; Amount 1.0 gives none.
  m_outer_edge = param_2()->max_value() - param_2()->value();
}

pixel_t PP_PencilPaint::process_pixel_x(int x, int y, int) {
  return colourWith(
      x, y, do_edge_detection(workingImage(), x, y, false, float(m_inner_edge), 0.0f, 0.0f));
}

pixel_t PP_PencilPaint::colourWith(int x, int y, float e) const {
  const float keep = 1.0f - e;
  const pixel_t p = sourcePixel(x, y);
  const pixel_t tint = {float(p.r * (232.0 / 255.0)), float(p.g * (216.0 / 255.0)),
                        float(p.b * (178.0 / 255.0))};
  const float wash = float(m_outer_edge);
  // With wash 0.4, t = 0.5 becomes 0.5 * 0.4 + 0.5 = 0.7, and an edge of 0.25 then darkens it to
  // 0.525.
  auto channel = [&](float t) { return ((1.0f - t) * wash + t) * keep; };
  return {channel(tint.r), channel(tint.g), channel(tint.b)};
}

void PP_PencilPaint::prepareGridRows(int) {
  m_edges.prepare(workingImage(), float(m_inner_edge));
  // colourWith's washed tint of every byte, before the edge darkens it.
  constexpr double kTint[3] = {232.0 / 255.0, 216.0 / 255.0, 178.0 / 255.0};
  const float wash = float(m_outer_edge);
  for (int c = 0; c < 3; ++c)
    for (int v = 0; v < 256; ++v) {
      // Widened to double by kTint and rounded back to float, as in colourWith, to keep both paths
      // in step.
      const float t = float(float(v) * (1.0f / 255.0f) * kTint[c]);
      m_washed[size_t(c)][size_t(v)] = (1.0f - t) * wash + t;
    }
}

void PP_PencilPaint::renderGridRow(const GridRow& row) {
  // Each thread has its own buffer, reused from row to row.
  thread_local std::vector<float> edges;
  edges.resize(size_t(row.count()));
  m_edges.rowEdges(row, edges.data());
  const float *red = m_washed[0].data(), *green = m_washed[1].data(), *blue = m_washed[2].data();
  const uint8_t* source = row.source;
  uint8_t* target = row.target;
  for (int32_t n = 0, count = row.count(); n < count;
       ++n, source += row.sourceStep, target += row.targetStep) {
    const float keep = 1.0f - edges[size_t(n)];
    storePixel(target, source[0],
               {red[source[1]] * keep, green[source[2]] * keep, blue[source[3]] * keep});
  }
}
