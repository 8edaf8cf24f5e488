#include "effects/PP_SketchD.h"

#include "engine/GridRowLoop.h"

#include "effects/TextureGridRows.h"

#include "engine/ResourceNames.h"

#include <algorithm>
#include <cmath>

std::string PP_SketchD::get_name() const {
  return localized("Charcoal Sketch");
}

std::string PP_SketchD::get_categorie() const {
  return localized("Sketch");
}

PostProcessParameter* PP_SketchD::param_1() {
  if (!m_param_1)
    m_param_1 = std::make_unique<PostProcessParameter>(localized("Contrast"), 1, 8, 4.5);
  return m_param_1.get();
}

PostProcessParameter* PP_SketchD::param_2() {
  if (!m_param_2)
    m_param_2 = std::make_unique<PostProcessParameter>(localized("Brightness"), -double(0.3f),
                                                       double(0.3f), 0);
  return m_param_2.get();
}

void PP_SketchD::prepare_for_process() {
  m_tex = sketch::loadTexture(ResourceNames::kCharcoalGrain);
  param_1();
  param_2();
}

void PP_SketchD::process_ended() {
  m_tex.reset();
}

float PP_SketchD::posterizedLevel(float m, double contrast) {
  return toneOfLevel(int(std::trunc(m * 255.0f)) & 224, contrast);
}

float PP_SketchD::toneOfLevel(int level, double contrast) {
  const double q = double(float(level) / 255.0f - 0.5f);
  return std::clamp(float(q * contrast * 0.25 + 0.5), 0.0f, 1.0f);
}

PP_SketchD::GrainTones PP_SketchD::grainTones(double contrast, double b) {
  GrainTones tones;
  for (int step = 0; step < 8; ++step) {
    const float g = toneOfLevel(step << 5, contrast);
    for (int grain = 0; grain < 256; ++grain)
      tones[size_t(step)][size_t(grain)] =
          float(double(sketch::kByteFractions[size_t(grain)] + g) + b);
  }
  return tones;
}

pixel_t PP_SketchD::process_pixel_x(int x, int y, int) {
  return colourWith(x, y,
                    tex_get_pixel_bilinear_rgba(m_tex.get(), float(x) / float(m_width),
                                                float(y) / float(m_height)),
                    param_1()->value(), param_2()->value());
}

pixel_t PP_SketchD::colourWith(int x, int y, uint32_t grainSample, double contrast,
                               double b) const {
  const pixel_t s = sourcePixel(x, y);
  const float m = (s.r + s.g + s.b) / 3.0f;
  const float g = posterizedLevel(m, contrast);
  const pixel_t grain = sketch::unpack(grainSample);
  auto tone = [g, b](float p) { return std::clamp(float(double(p + g) + b), 0.0f, 1.0f); };
  return {tone(grain.r), tone(grain.g), tone(grain.b)};
}

void PP_SketchD::prepareGridRows(int) {
  const int width = m_width, height = m_height;
  m_tones = grainTones(param_1()->value(), param_2()->value());
  for (auto& byGrain : m_tones)
    for (float& tone : byGrain)
      tone = std::clamp(tone, 0.0f, 1.0f);
  m_grainGrid.prepare(
      m_tex.get(), width, [width](int x) { return float(x) / float(width); }, height,
      [height](int y) { return float(y) / float(height); });
}

void PP_SketchD::renderGridRow(const GridRow& row) {
  thread_local sketch::TextureGridRows grainRows;
  const uint32_t* grains = grainRows.samplesOfRow(m_grainGrid, row, 3);
  renderGridRowWith(row, [&](int x, int y, int) {
    const pixel_t s = sourcePixel(x, y);
    const auto& tones = m_tones[size_t(levelStep((s.r + s.g + s.b) / 3.0f))];
    const uint32_t grain = grains ? grains[x] : m_grainGrid.at(x, y);
    return pixel_t{tones[grain & 0xff], tones[(grain >> 8) & 0xff], tones[(grain >> 16) & 0xff]};
  });
}
