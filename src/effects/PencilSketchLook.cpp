/*
 * Keeps what a sketch look needs for a run: prepare_for_process loads the named textures, makes
 * both parameters and then calls the look's preparePencilRun; pencilToneAt and preparePapers work
 * from those; process_ended lets the textures go and calls endPencilRun. The parameters outlive
 * the run, being made once and then kept.
 */
#include "effects/PencilSketchLook.h"

namespace {

std::unique_ptr<PostProcessParameter> made(const PencilSketchLook::Parameter& parameter,
                                           const std::string& localizedName) {
  return std::make_unique<PostProcessParameter>(localizedName, parameter.minValue,
                                                parameter.maxValue, parameter.defaultValue);
}

sketch::TexturePtr loaded(const char* name) {
  return name ? sketch::loadTexture(name) : nullptr;
}

} // namespace

PencilSketchLook::PencilSketchLook(Parameter first, Parameter second, Textures textures)
    : m_first(first), m_second(second), m_textures(textures) {}

std::string PencilSketchLook::get_categorie() const {
  return localized("Sketch");
}

PostProcessParameter* PencilSketchLook::param_1() {
  if (!m_param_1) m_param_1 = made(m_first, localized(m_first.name));
  return m_param_1.get();
}

PostProcessParameter* PencilSketchLook::param_2() {
  if (!m_param_2) m_param_2 = made(m_second, localized(m_second.name));
  return m_param_2.get();
}

void PencilSketchLook::prepare_for_process() {
  m_scrapes1 = loaded(m_textures.dark);
  m_scrapes2 = loaded(m_textures.middle);
  m_scrapes3 = loaded(m_textures.light);
  m_tex = loaded(m_textures.sheet);
  // param_1 and param_2 make their object on first use without a lock, and pencilToneAt asks for
  // param_2 at each pixel, so both must exist before threads start.
  param_1();
  param_2();
  preparePencilRun();
}

void PencilSketchLook::process_ended() {
  // Drops this look's share; loadTexture's own store keeps the decoded texture for the next run.
  m_scrapes1.reset();
  m_scrapes2.reset();
  m_scrapes3.reset();
  m_tex.reset();
  endPencilRun();
}

int PencilSketchLook::edgeRadiusOfFirstParameter() {
  return sketch::edgeRadius(double(getEdgesScale()) * param_1()->value());
}

float PencilSketchLook::pencilToneAt(int x, int y, int radius) {
  return sketch::pencilTone(workingImage(), x, y, m_width, m_height, m_scrapes1.get(),
                            m_scrapes2.get(), m_scrapes3.get(), radius, float(param_2()->value()));
}

void PencilSketchLook::preparePapers(sketch::PencilPapers& papers) {
  papers.prepare(m_scrapes1.get(), m_scrapes2.get(), m_scrapes3.get(), m_width, m_height,
                 float(param_2()->value()));
}
