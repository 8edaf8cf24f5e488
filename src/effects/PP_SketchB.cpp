#include "effects/PP_SketchB.h"

#include "engine/GridRowLoop.h"

#include "engine/ResourceNames.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kTintLevel = 200.0f / 255.0f;

float clamp01(float v) {
  return std::clamp(v, 0.0f, 1.0f);
}

} // namespace

std::string PP_SketchB::get_name() const {
  return localized("Color Pencil Sketch");
}

std::string PP_SketchB::get_categorie() const {
  return localized("Sketch");
}

PostProcessParameter* PP_SketchB::param_1() {
  if (!m_param_1) m_param_1 = std::make_unique<PostProcessParameter>(localized("Edges"), 1, 10, 1);
  return m_param_1.get();
}

PostProcessParameter* PP_SketchB::param_2() {
  if (!m_param_2)
    m_param_2 = std::make_unique<PostProcessParameter>(localized("Contrast"), 1, 5, 2);
  return m_param_2.get();
}

void PP_SketchB::prepare_for_process() {
  m_scrapes1 = sketch::loadTexture(ResourceNames::kColourPencilCross);
  m_scrapes2 = sketch::loadTexture(ResourceNames::kColourPencilOblique);
  m_scrapes3 = sketch::loadTexture(ResourceNames::kColourPencilVertical);
  m_gradient = ImageEditable::setup_overlay_e(ResourceNames::stem(ResourceNames::kToneCurve));
  // A tone curve shorter than the level (or none at all) leaves the colour as it is
  // rather than reading past its pixels.
  const uint64_t pixels = m_gradient ? m_gradient->pixelWidth() * m_gradient->pixelHeight() : 0;
  for (int level = 0; level < 256; ++level) {
    m_hasCurveRatio[size_t(level)] = level > 0 && uint64_t(level) < pixels;
    m_curveRatios[size_t(level)] = m_hasCurveRatio[size_t(level)]
                                       ? float(m_gradient->data()[size_t(level) * 4]) / float(level)
                                       : 1.0f;
  }
  param_1();
  param_2();
}

void PP_SketchB::process_ended() {
  m_scrapes1.reset();
  m_scrapes2.reset();
  m_scrapes3.reset();
  m_gradient.reset();
}

pixel_t PP_SketchB::toneCurved(pixel_t colour, int level) const {
  if (level <= 0) return colour;
  float f = 1.0f;
  if (level < 256) {
    if (!m_hasCurveRatio[size_t(level)]) return colour;
    f = m_curveRatios[size_t(level)];
  } else {
    const uint64_t pixels = m_gradient ? m_gradient->pixelWidth() * m_gradient->pixelHeight() : 0;
    if (uint64_t(level) >= pixels) return colour;
    f = float(m_gradient->data()[size_t(level) * 4]) / float(level);
  }
  return {clamp01(colour.r * f), clamp01(colour.g * f), clamp01(colour.b * f)};
}

pixel_t PP_SketchB::process_pixel_x(int x, int y, int) {
  const pixel_t s = sourcePixel(x, y);
  const float m = (s.r + s.g + s.b) / 3.0f;
  const int radius = sketch::edgeRadius(double(getEdgesScale()) * param_1()->value());
  // Axes exchanged: the first coordinate follows the row.
  const float u = float(y) * 2.5f / float(m_height);
  const float v = float(x) * 2.5f / float(m_width);
  const tex_t* paper = sketch::toneBand(m, m_scrapes1.get(), m_scrapes2.get(), m_scrapes3.get());
  const float e = sketch::edgeTerm(x, y, s.r + s.g + s.b, radius);
  const uint32_t t = tex_get_pixel_bilinear_rgba(paper, u, v);
  const float k = param_2()->get_inverted_value();
  const pixel_t t2 = {stretchedPaper(t & 0xff, k), stretchedPaper((t >> 8) & 0xff, k),
                      stretchedPaper((t >> 16) & 0xff, k)};
  return colourWith(x, y, t2, e);
}

float PP_SketchB::stretchedPaper(uint32_t paperByte, float k) {
  return clamp01(kTintLevel + (kTintLevel - sketch::kByteFractions[paperByte]) * k);
}

pixel_t PP_SketchB::colourWith(int x, int y, const pixel_t& t2, float e) const {
  const pixel_t s = sourcePixel(x, y);
  const float sum = s.r + s.g + s.b;
  const float m = sum / 3.0f;
  // Brightness is 0 .. 1, where the conversion truncates as std::trunc does.
  const pixel_t z = toneCurved(s, int(m * 255.0f));
  return {(z.r * t2.r + (1.0f - t2.r)) * e, (z.g * t2.g + (1.0f - t2.g)) * e,
          (z.b * t2.b + (1.0f - t2.b)) * e};
}

void PP_SketchB::prepareGridRows(int) {
  const float k = param_2()->get_inverted_value();
  for (uint32_t paperByte = 0; paperByte < 256; ++paperByte)
    m_stretched[paperByte] = stretchedPaper(paperByte, k);
  const int width = m_width, height = m_height;
  const tex_t* papers[3] = {m_scrapes1.get(), m_scrapes2.get(), m_scrapes3.get()};
  for (int i = 0; i < 3; ++i)
    m_paperGrids[i].prepare(
        papers[i], height, [height](int y) { return float(y) * 2.5f / float(height); }, width,
        [width](int x) { return float(x) * 2.5f / float(width); },
        sketch::TextureGrid::Layout::Transposed);
}

void PP_SketchB::renderGridRow(const GridRow& row) {
  const int radius = sketch::edgeRadius(double(getEdgesScale()) * param_1()->value());
  float* edges = sketch::rowScratch(row.width);
  sketch::edgeTermsOfRow(row, radius, edges);
  renderGridRowWith(row, [&](int x, int y, int) {
    const pixel_t s = sourcePixel(x, y);
    const float m = (s.r + s.g + s.b) / 3.0f;
    const int band = m < sketch::kDarkBandLimit ? 0 : m < sketch::kMiddleBandLimit ? 1 : 2;
    const uint32_t t = m_paperGrids[band].at(y, x);
    const pixel_t t2 = {m_stretched[t & 0xff], m_stretched[(t >> 8) & 0xff],
                        m_stretched[(t >> 16) & 0xff]};
    return colourWith(x, y, t2, edges[x]);
  });
}
