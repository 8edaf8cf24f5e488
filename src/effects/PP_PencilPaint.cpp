#include "effects/PP_PencilPaint.h"

#include "engine/GridRowLoop.h"

#include "kernels/Neighbourhood.h"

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
  m_outer_edge = param_2()->max_value() - param_2()->value();
}

pixel_t PP_PencilPaint::process_pixel_x(int x, int y, int) {
  return colourWith(x, y, do_edge_detection(x, y, false, float(m_inner_edge), 0.0f, 0.0f));
}

pixel_t PP_PencilPaint::colourWith(int x, int y, float e) const {
  const float keep = 1.0f - e;
  const pixel_t p = sourcePixel(x, y);
  const pixel_t tint = {float(p.r * (232.0 / 255.0)), float(p.g * (216.0 / 255.0)),
                        float(p.b * (178.0 / 255.0))};
  const float wash = float(m_outer_edge);
  auto channel = [&](float t) { return ((1.0f - t) * wash + t) * keep; };
  return {channel(tint.r), channel(tint.g), channel(tint.b)};
}

void PP_PencilPaint::prepareGridRows(int) {
  m_edges.prepare(float(m_inner_edge));
}

void PP_PencilPaint::renderGridRow(const GridRow& row) {
  renderGridRowWith(row, [this](int x, int y, int) { return colourWith(x, y, m_edges.at(x, y)); });
}
