/*
 * Lays the photo's colour into coloured hatching and leaves the gaps white. preparePencilRun
 * tabulates the tone curve as ratios and prepareGridRows sets up the three paper grids, both
 * needed before renderGridRow, which picks a paper by brightness, blends colour and white by it
 * and darkens by the edge term. Rows go through AVX2 lanes as far as groups of eight reach, and a
 * loop over single pixels does the rest. process_pixel_x works out the same colour for one pixel
 * through colourWith, so a change to the formula belongs in all three places.
 */
#include "effects/PP_SketchB.h"

#include "engine/GridRowLoop.h"

#include "effects/PixelFloats.h"

#include "effects/TextureGridRows.h"
#include "effects/lanes/Avx2Lanes.h"
#include "effects/lanes/Avx2Words.h"
#include "engine/ResourceNames.h"

#include <algorithm>
#include <cmath>
#include <emmintrin.h>

namespace {

// The paper level that stretching leaves in place, about 0.784; darker paper moves up from it and
// lighter paper down.
constexpr float kTintLevel = 200.0f / 255.0f;

float clamp01(float v) {
  return std::clamp(v, 0.0f, 1.0f);
}

#if defined(__x86_64__)
// renderGridRow's words of the first pixels of a whole row in AVX2 lanes, channel by
// channel, each lane taking the scalar steps; curveRatios holds the tone curve's ratio of
// each level, negative where it has none. Returns how many it took.
LUMI_AVX2 int colourPencilWordsInLanes(const uint8_t* source, int count,
                                       const sketch::TextureGridRows* papers,
                                       const float* curveRatios, const float* edges, float inverted,
                                       uint8_t* target) {
  const __m256 k = _mm256_set1_ps(1.0f / 255.0f), three = _mm256_set1_ps(3.0f);
  const __m256 dark = _mm256_set1_ps(sketch::kDarkBandLimit);
  const __m256 middle = _mm256_set1_ps(sketch::kMiddleBandLimit);
  const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
  const __m256 full = _mm256_set1_ps(255.0f), tint = _mm256_set1_ps(kTintLevel);
  const __m256 contrast = _mm256_set1_ps(inverted);
  const __m256i byteMask = _mm256_set1_epi32(0xff);
  int x = 0;
  for (; x + 8 <= count; x += 8) {
    const __m256i words = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + 4 * x));
    const __m256i alpha = _mm256_and_si256(words, byteMask);
    const __m256i transparent = _mm256_cmpeq_epi32(alpha, _mm256_setzero_si256());
    __m256 z[3];
    // Channel c lies in bits 8(c + 1) and up, above the alpha byte, so red is shifted by 8, green
    // by 16 and blue by 24.
    for (int c = 0; c < 3; ++c)
      z[c] = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_and_si256(
                               _mm256_srl_epi32(words, _mm_cvtsi32_si128(8 * (c + 1))), byteMask)),
                           k);
    // Summed in the scalar loop's order, since float addition can round differently in another.
    const __m256 m = _mm256_div_ps(_mm256_add_ps(_mm256_add_ps(z[0], z[1]), z[2]), three);
    const __m256 isDark = _mm256_cmp_ps(m, dark, _CMP_LT_OQ);
    const __m256 isMiddle = _mm256_cmp_ps(m, middle, _CMP_LT_OQ);
    // The tone curve's clamped factor where the curve has the level.
    alignas(32) int32_t levels[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(levels),
                       _mm256_cvttps_epi32(_mm256_mul_ps(m, full)));
    alignas(32) float ratios[8];
    // The ratios are fetched lane by lane from the table, with the index held to 0 .. 255 so no
    // lane reads outside it.
    for (int i = 0; i < 8; ++i)
      ratios[i] = curveRatios[std::min(std::max(levels[i], 0), 255)];
    const __m256 ratio = _mm256_load_ps(ratios);
    // Lanes with a negative ratio have no curve level and keep their own colour further down.
    const __m256 curved = _mm256_cmp_ps(ratio, zero, _CMP_GE_OQ);
    __m256i channels[3][3];
    // All three papers are read, as neighbouring lanes can fall in different tone bands.
    for (int band = 0; band < 3; ++band)
      papers[band].channelsAcross(x, channels[band]);
    const __m256 edge = _mm256_loadu_ps(edges + x);
    __m256i result = alpha;
    for (int c = 0; c < 3; ++c) {
      // A dark lane also passes the middle test, so the dark paper is blended in last to win.
      const __m256 upper = _mm256_blendv_ps(_mm256_castsi256_ps(channels[2][c]),
                                            _mm256_castsi256_ps(channels[1][c]), isMiddle);
      const __m256i paperWord =
          _mm256_castps_si256(_mm256_blendv_ps(upper, _mm256_castsi256_ps(channels[0][c]), isDark));
      const __m256 fraction = _mm256_div_ps(_mm256_cvtepi32_ps(paperWord), full);
      const __m256 paper = _mm256_min_ps(
          _mm256_max_ps(_mm256_add_ps(tint, _mm256_mul_ps(_mm256_sub_ps(tint, fraction), contrast)),
                        zero),
          one);
      const __m256 toned = _mm256_blendv_ps(
          z[c], _mm256_min_ps(_mm256_max_ps(_mm256_mul_ps(z[c], ratio), zero), one), curved);
      // Full paper tone keeps the colour, tone 0 gives white, and the edge term then scales
      // either.
      const __m256 colour = _mm256_mul_ps(
          _mm256_add_ps(_mm256_mul_ps(toned, paper), _mm256_sub_ps(one, paper)), edge);
      const __m256i bytes =
          _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_min_ps(_mm256_max_ps(colour, zero), one), full));
      // Transparent lanes keep only their alpha byte, which is 0, so the whole word is 0.
      result = _mm256_or_si256(result, _mm256_sll_epi32(_mm256_andnot_si256(transparent, bytes),
                                                        _mm_cvtsi32_si128(8 * (c + 1))));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(target + 4 * x), result);
  }
  return x;
}
#endif

} // namespace

PP_SketchB::PP_SketchB()
    : PencilSketchLook({"Edges", 1, 10, 1}, {"Contrast", 1, 5, 2},
                       {ResourceNames::kColourPencilCross, ResourceNames::kColourPencilOblique,
                        ResourceNames::kColourPencilVertical}) {}

std::string PP_SketchB::get_name() const {
  return localized("Color Pencil Sketch");
}

void PP_SketchB::preparePencilRun() {
  m_gradient = ImageEditable::setup_overlay_e(ResourceNames::stem(ResourceNames::kToneCurve));
  // A tone curve shorter than the level (or none at all) leaves the colour as it is
  // rather than reading past its pixels.
  const uint64_t pixels = m_gradient ? m_gradient->pixelWidth() * m_gradient->pixelHeight() : 0;
  for (int level = 0; level < 256; ++level) {
    // Level 0 is left out because the ratio divides by the level; a curve byte of 150 at level 100
    // gives 1.5.
    m_hasCurveRatio[size_t(level)] = level > 0 && uint64_t(level) < pixels;
    m_curveRatios[size_t(level)] = m_hasCurveRatio[size_t(level)]
                                       ? float(m_gradient->data()[size_t(level) * 4]) / float(level)
                                       : 1.0f;
    // A single table serves the lanes, with -1 marking what the scalar code reads from
    // m_hasCurveRatio.
    m_laneCurveRatios[size_t(level)] =
        m_hasCurveRatio[size_t(level)] ? m_curveRatios[size_t(level)] : -1.0f;
  }
}

void PP_SketchB::endPencilRun() {
  // The ratios stay in their arrays; only the image is released, after which toneCurved leaves
  // levels above 255 unchanged.
  m_gradient.reset();
}

pixel_t PP_SketchB::toneCurved(pixel_t colour, int level) const {
  if (level <= 0) return colour;
  float f = 1.0f;
  if (level < 256) {
    if (!m_hasCurveRatio[size_t(level)]) return colour;
    f = m_curveRatios[size_t(level)];
  } else {
    // Levels past the table are read from the curve image itself, under the same length check.
    const uint64_t pixels = m_gradient ? m_gradient->pixelWidth() * m_gradient->pixelHeight() : 0;
    if (uint64_t(level) >= pixels) return colour;
    f = float(m_gradient->data()[size_t(level) * 4]) / float(level);
  }
  return {clamp01(colour.r * f), clamp01(colour.g * f), clamp01(colour.b * f)};
}

pixel_t PP_SketchB::process_pixel_x(int x, int y, int) {
  const pixel_t s = sourcePixel(x, y);
  const float m = (s.r + s.g + s.b) / 3.0f;
  const int radius = edgeRadiusOfFirstParameter();
  // Axes exchanged: the first coordinate follows the row.
  const float u = float(y) * 2.5f / float(m_height);
  // Coordinates run from 0 to just under 2.5 over the image: column 400 of 1000 gives v = 1.
  const float v = float(x) * 2.5f / float(m_width);
  const tex_t* paper = sketch::toneBand(m, m_scrapes1.get(), m_scrapes2.get(), m_scrapes3.get());
  const float e = sketch::edgeTerm(workingImage(), x, y, s.r + s.g + s.b, radius);
  const uint32_t t = tex_get_pixel_bilinear_rgba(paper, u, v);
  const float k = param_2()->get_inverted_value();
  const pixel_t t2 = {stretchedPaper(t & 0xff, k), stretchedPaper((t >> 8) & 0xff, k),
                      stretchedPaper((t >> 16) & 0xff, k)};
  return colourWith(x, y, t2, e);
}

float PP_SketchB::stretchedPaper(uint32_t paperByte, float k) {
  // With k = 4, byte 150 gives 0.784 + 0.196 × 4, clamped to 1 for full colour, while byte 255
  // falls below 0 and leaves white.
  return clamp01(kTintLevel + (kTintLevel - sketch::kByteFractions[paperByte]) * k);
}

pixel_t PP_SketchB::colourWith(int x, int y, const pixel_t& t2, float e) const {
  const pixel_t s = sourcePixel(x, y);
  const float sum = s.r + s.g + s.b;
  const float m = sum / 3.0f;
  // Brightness is 0 .. 1, where the conversion truncates as std::trunc does.
  const pixel_t z = toneCurved(s, int(m * 255.0f));
  // t2 mixes each channel with white: z = 0.4 and t2 = 0.5 give 0.7 before the edge term scales
  // it.
  return {(z.r * t2.r + (1.0f - t2.r)) * e, (z.g * t2.g + (1.0f - t2.g)) * e,
          (z.b * t2.b + (1.0f - t2.b)) * e};
}

void PP_SketchB::prepareGridRows(int) {
  const int width = m_width, height = m_height;
  const tex_t* papers[3] = {m_scrapes1.get(), m_scrapes2.get(), m_scrapes3.get()};
  // The same 2.5 scale and exchanged axes as process_pixel_x; the two have to stay in step, or
  // single pixels and rows would sample different paper spots.
  for (int i = 0; i < 3; ++i)
    m_paperGrids[i].prepare(
        papers[i], height, [height](int y) { return float(y) * 2.5f / float(height); }, width,
        [width](int x) { return float(x) * 2.5f / float(width); },
        sketch::TextureGrid::Layout::Transposed);
}

void PP_SketchB::renderGridRow(const GridRow& row) {
  const int radius = edgeRadiusOfFirstParameter();
  float* edges = sketch::rowScratch(row.width);
  sketch::edgeTermsOfRow(workingImage(), row, radius, edges);
  // colourWith and storePixel with the three channels in vector lanes, each taking the
  // scalar steps: the tone curve's clamped factor, the tinted paper, the edge term, then
  // the clamp to 0 .. 1, the scale to 255 and the truncation.
  constexpr float k = 1.0f / 255.0f;
  const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f), full = _mm_set1_ps(255.0f);
  const __m128 tint = _mm_set1_ps(kTintLevel);
  const __m128 contrast = _mm_set1_ps(param_2()->get_inverted_value());
  // A grid that is not usable counts as a missing paper, whose bytes are taken as 0 below.
  const bool hasPaper[3] = {m_paperGrids[0].usable(), m_paperGrids[1].usable(),
                            m_paperGrids[2].usable()};
  // Kept per thread, so threads drawing different rows do not share these objects and later rows
  // can reuse them.
  thread_local sketch::TextureGridRows paperRows[3];
  bool acrossRow[3];
  for (int band = 0; band < 3; ++band)
    acrossRow[band] = paperRows[band].prepareAcrossRow(m_paperGrids[band], row);
  int32_t x = 0;
#if defined(__x86_64__)
  // The lanes write eight adjacent four-byte pixels and draw on every band, so the target step has
  // to be 4 and all three papers ready across the row.
  if (acrossRow[0] && acrossRow[1] && acrossRow[2] && row.targetStep == 4 && avx2_lanes::enabled())
    x = colourPencilWordsInLanes(row.source, row.width, paperRows, m_laneCurveRatios.data(), edges,
                                 param_2()->get_inverted_value(), row.target);
#endif
  const uint8_t* source = row.source + size_t(x) * row.sourceStep;
  uint8_t* target = row.target + size_t(x) * row.targetStep;
  for (; x < row.width; x += row.step) {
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
    // _mm_set_ps lists its highest lane first, so red lands in lane 0; the fourth lane is not
    // stored.
    __m128 z = _mm_set_ps(0.0f, b, g, r);
    // Brightness is 0 .. 1, where the conversion truncates as std::trunc does.
    const int level = int(m * 255.0f);
    // Level 0 and levels without a ratio keep the colour; the others are scaled and clamped as
    // toneCurved does.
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
