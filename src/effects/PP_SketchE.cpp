#include "effects/PP_SketchE.h"

#include "engine/GridRowLoop.h"

#include "effects/PP_SketchD.h"
#include "engine/ResourceNames.h"

#include <algorithm>
#include <cmath>

namespace {

// Soft light of the charcoal tone a (whose square root is rootOfA) by the photo's channel
// z, capped at 1.
float softLitWithRoot(float a, double rootOfA, float z) {
  const float squared = a * a;
  const double out = z < 0.5f
                         ? (1.0 - 2.0 * double(z)) * double(squared) + 2.0 * double(a) * double(z)
                         : (1.0 - double(z)) * 2.0 * double(a) + (2.0 * double(z) - 1.0) * rootOfA;
  return std::min(1.0f, float(out));
}

float softLit(float a, float z) {
  return softLitWithRoot(a, std::sqrt(double(a)), z);
}

} // namespace

std::string PP_SketchE::get_name() const {
  return localized("Color Charcoal Sketch");
}

std::string PP_SketchE::get_categorie() const {
  return localized("Sketch");
}

PostProcessParameter* PP_SketchE::param_1() {
  if (!m_param_1)
    m_param_1 = std::make_unique<PostProcessParameter>(localized("Contrast"), 1, 8, 4.5);
  return m_param_1.get();
}

PostProcessParameter* PP_SketchE::param_2() {
  if (!m_param_2)
    m_param_2 = std::make_unique<PostProcessParameter>(localized("Brightness"), -double(0.3f),
                                                       double(0.3f), 0);
  return m_param_2.get();
}

void PP_SketchE::prepare_for_process() {
  m_tex = sketch::loadTexture(ResourceNames::kCharcoalGrain);
  param_1();
  param_2();
}

void PP_SketchE::process_ended() {
  m_tex.reset();
}

pixel_t PP_SketchE::process_pixel_x(int x, int y, int) {
  return colourWith(x, y,
                    tex_get_pixel_bilinear_rgba(m_tex.get(), float(x) / float(m_width),
                                                float(y) / float(m_height)),
                    param_1()->value(), param_2()->value());
}

pixel_t PP_SketchE::colourWith(int x, int y, uint32_t grainSample, double contrast,
                               double b) const {
  const pixel_t s = sourcePixel(x, y);
  const float m = (s.r + s.g + s.b) / 3.0f;
  const float g = PP_SketchD::posterizedLevel(m, contrast);
  const pixel_t grain = sketch::unpack(grainSample);
  // Limited below only: the soft light's square root needs a tone of at least 0.
  auto tone = [g, b](float p) { return std::max(0.0f, float(double(p + g) + b)); };
  return {softLit(tone(grain.r), s.r), softLit(tone(grain.g), s.g), softLit(tone(grain.b), s.b)};
}

void PP_SketchE::prepareGridRows(int) {
  const int width = m_width, height = m_height;
  m_tones = PP_SketchD::grainTones(param_1()->value(), param_2()->value());
  for (size_t step = 0; step < m_tones.size(); ++step)
    for (size_t grain = 0; grain < 256; ++grain) {
      float& tone = m_tones[step][grain];
      tone = std::max(0.0f, tone);
      m_toneRoots[step][grain] = std::sqrt(double(tone));
    }
  m_grainGrid.prepare(
      m_tex.get(), width, [width](int x) { return float(x) / float(width); }, height,
      [height](int y) { return float(y) / float(height); });
}

void PP_SketchE::renderGridRow(const GridRow& row) {
  renderGridRowWith(row, [&](int x, int y, int) {
    const pixel_t s = sourcePixel(x, y);
    const size_t step = size_t(PP_SketchD::levelStep((s.r + s.g + s.b) / 3.0f));
    const auto& tones = m_tones[step];
    const auto& roots = m_toneRoots[step];
    const uint32_t grain = m_grainGrid.at(x, y);
    auto lit = [&](uint32_t grainByte, float z) {
      return softLitWithRoot(tones[grainByte], roots[grainByte], z);
    };
    return pixel_t{lit(grain & 0xff, s.r), lit((grain >> 8) & 0xff, s.g),
                   lit((grain >> 16) & 0xff, s.b)};
  });
}
