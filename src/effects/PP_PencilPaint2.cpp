#include "effects/PP_PencilPaint2.h"

#include "engine/GridRowLoop.h"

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
  m_inner_edge = param_1()->value() + 2.0;
  m_outer_edge = param_2() ? param_2()->value() : 0.0;
}

pixel_t PP_PencilPaint2::process_pixel_x(int x, int y, int) {
  const float line = 1.0f - do_edge_detection(x, y, false, float(m_inner_edge), 0.0f, 0.0f);
  return {line, line, line};
}

void PP_PencilPaint2::prepareGridRows(int) {
  m_edges.prepare(float(m_inner_edge));
}

void PP_PencilPaint2::renderGridRow(const GridRow& row) {
  renderGridRowWith(row, [this](int x, int y, int) {
    const float line = 1.0f - m_edges.at(x, y);
    return pixel_t{line, line, line};
  });
}
