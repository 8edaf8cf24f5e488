/*
 * Draws edges as dark lines on white: the grey of a pixel is one minus its edge value, and its own
 * colour is not used. prepare_for_process sets the sampling distance that both the single-pixel
 * path and the edge grid read, so it must come before prepareGridRows, which in turn must come
 * before renderGridRow.
 */
#include "effects/PP_PencilPaint2.h"

#include "engine/GridRowLoop.h"
#include "engine/PixelStore.h"

#include <vector>

#include "kernels/Neighbourhood.h"

std::string PP_PencilPaint2::get_name() const {
  return localized("Pencil Paint 2");
}

std::string PP_PencilPaint2::get_categorie() const {
  return localized("Art");
}

PostProcessParameter* PP_PencilPaint2::param_1() {
  if (!m_param_1)
    m_param_1 = std::make_unique<PostProcessParameter>(localized("Edges"), 1.0, 3.0, 1.0);
  return m_param_1.get();
}

void PP_PencilPaint2::prepare_for_process() {
  // The slider's 1 to 3 becomes a distance of 3 to 5.
  m_inner_edge = param_1()->value() + 2.0;
  m_outer_edge = param_2() ? param_2()->value() : 0.0;
}

pixel_t PP_PencilPaint2::process_pixel_x(int x, int y, int) {
  const float line =
      1.0f - do_edge_detection(workingImage(), x, y, false, float(m_inner_edge), 0.0f, 0.0f);
  return {line, line, line};
}

void PP_PencilPaint2::prepareGridRows(int) {
  m_edges.prepare(workingImage(), float(m_inner_edge));
}

void PP_PencilPaint2::renderGridRow(const GridRow& row) {
  thread_local std::vector<float> edges;
  edges.resize(size_t(row.count()));
  m_edges.rowEdges(row, edges.data());
  const uint8_t* source = row.source;
  uint8_t* target = row.target;
  for (int32_t n = 0, count = row.count(); n < count;
       ++n, source += row.sourceStep, target += row.targetStep) {
    // No edge (0) gives white, a full edge (1) black.
    const float line = 1.0f - edges[size_t(n)];
    storePixel(target, source[0], {line, line, line});
  }
}
