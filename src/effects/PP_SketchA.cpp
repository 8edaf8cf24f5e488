#include "effects/PP_SketchA.h"

#include "engine/GridRowLoop.h"

#include "engine/ResourceNames.h"

std::string PP_SketchA::get_name() const {
  return localized("Pencil Sketch");
}

std::string PP_SketchA::get_categorie() const {
  return localized("Sketch");
}

PostProcessParameter* PP_SketchA::param_1() {
  if (!m_param_1) m_param_1 = std::make_unique<PostProcessParameter>(localized("Edges"), 1, 20, 5);
  return m_param_1.get();
}

PostProcessParameter* PP_SketchA::param_2() {
  if (!m_param_2)
    m_param_2 = std::make_unique<PostProcessParameter>(localized("Contrast"), 1, 3, 2);
  return m_param_2.get();
}

void PP_SketchA::prepare_for_process() {
  m_scrapes1 = sketch::loadTexture(ResourceNames::kPencilCross);
  m_scrapes2 = sketch::loadTexture(ResourceNames::kPencilOblique);
  m_scrapes3 = sketch::loadTexture(ResourceNames::kPencilVertical);
  // Created here, before the pixels may be visited on several threads at once.
  param_1();
  param_2();
}

void PP_SketchA::process_ended() {
  m_scrapes1.reset();
  m_scrapes2.reset();
  m_scrapes3.reset();
}

pixel_t PP_SketchA::process_pixel_x(int x, int y, int) {
  const int radius = sketch::edgeRadius(double(getEdgesScale()) * param_1()->value());
  const float q = sketch::pencilTone(x, y, m_width, m_height, m_scrapes1.get(), m_scrapes2.get(),
                                     m_scrapes3.get(), radius, float(param_2()->value()));
  return {q, q, q};
}

void PP_SketchA::prepareGridRows(int) {
  m_papers.prepare(m_scrapes1.get(), m_scrapes2.get(), m_scrapes3.get(), m_width, m_height,
                   float(param_2()->value()));
}

void PP_SketchA::renderGridRow(const GridRow& row) {
  const int radius = sketch::edgeRadius(double(getEdgesScale()) * param_1()->value());
  float* edges = sketch::rowScratch(row.width);
  sketch::edgeTermsOfRow(row, radius, edges);
  const float* tones = m_papers.tonesOfRow(row, edges);
  // storePixel of the grey (q, q, q), its byte worked out once.
  const uint8_t* source = row.source;
  uint8_t* target = row.target;
  for (int32_t x = 0; x < row.width; x += row.step) {
    const uint8_t alpha = source[0];
    const float tone = tones ? tones[x] : m_papers.toneOfPixel(source, x, row.y, edges[x]);
    const uint8_t grey = alpha ? channelByte(tone) : 0;
    target[0] = alpha;
    target[1] = target[2] = target[3] = grey;
    source += row.sourceStep;
    target += row.targetStep;
  }
}
