#include "effects/PP_SketchB.h"

#include "engine/GridRowLoop.h"

#include "effects/TextureGridRows.h"

#include "effects/PixelFloats.h"

#include "engine/ResourceNames.h"

#include <algorithm>
#include <cmath>
#include <emmintrin.h>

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
  // colourWith and storePixel with the three channels in vector lanes, each taking the
  // scalar steps: the tone curve's clamped factor, the tinted paper, the edge term, then
  // the clamp to 0 .. 1, the scale to 255 and the truncation.
  constexpr float k = 1.0f / 255.0f;
  const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f), full = _mm_set1_ps(255.0f);
  const __m128 tint = _mm_set1_ps(kTintLevel);
  const __m128 contrast = _mm_set1_ps(param_2()->get_inverted_value());
  const bool hasPaper[3] = {m_paperGrids[0].usable(), m_paperGrids[1].usable(),
                            m_paperGrids[2].usable()};
  thread_local sketch::TextureGridRows paperRows[3];
  bool acrossRow[3];
  for (int band = 0; band < 3; ++band)
    acrossRow[band] = paperRows[band].prepareAcrossRow(m_paperGrids[band], row);
  const uint8_t* source = row.source;
  uint8_t* target = row.target;
  for (int32_t x = 0; x < row.width; x += row.step) {
    const float r = float(source[1]) * k, g = float(source[2]) * k, b = float(source[3]) * k;
    const float m = (r + g + b) / 3.0f;
    const int band = m < sketch::kDarkBandLimit ? 0 : m < sketch::kMiddleBandLimit ? 1 : 2;
    // stretchedPaper of each paper byte (a missing paper samples as 0).
    const __m128i paperWords = acrossRow[band]  ? paperRows[band].wordsAcross(x)
                               : hasPaper[band] ? m_paperGrids[band].wordsAt(row.y, x)
                                                : _mm_setzero_si128();
    const __m128 paperFractions = _mm_div_ps(_mm_cvtepi32_ps(paperWords), full);
    const __m128 paper = _mm_min_ps(
        _mm_max_ps(_mm_add_ps(tint, _mm_mul_ps(_mm_sub_ps(tint, paperFractions), contrast)), zero),
        one);
    __m128 z = _mm_set_ps(0.0f, b, g, r);
    // Brightness is 0 .. 1, where the conversion truncates as std::trunc does.
    const int level = int(m * 255.0f);
    if (level > 0 && m_hasCurveRatio[size_t(level)])
      z = _mm_min_ps(_mm_max_ps(_mm_mul_ps(z, _mm_set1_ps(m_curveRatios[size_t(level)])), zero),
                     one);
    const __m128 colour =
        _mm_mul_ps(_mm_add_ps(_mm_mul_ps(z, paper), _mm_sub_ps(one, paper)), _mm_set1_ps(edges[x]));
    const uint32_t bytes = unitFloatsToBytes(colour);
    const uint8_t alpha = source[0];
    target[0] = alpha;
    target[1] = alpha ? uint8_t(bytes) : 0;
    target[2] = alpha ? uint8_t(bytes >> 8) : 0;
    target[3] = alpha ? uint8_t(bytes >> 16) : 0;
    source += row.sourceStep;
    target += row.targetStep;
  }
}
