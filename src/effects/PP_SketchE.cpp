/*
 * Soft-lights the charcoal tone of PP_SketchD with the photo's own channels, so the drawing keeps
 * the picture's colour. prepareGridRows has to run before any row: it fills the tones, then their
 * square roots, then the grain grid, and for large runs a table of finished bytes. renderGridRow
 * reads that table through renderWholeRow when it exists and the row takes every pixel; otherwise
 * it computes each pixel with softLitBytes. process_pixel_x reaches the same formula without any
 * of the prepared tables.
 */
#include "effects/PP_SketchE.h"

#include "engine/GridRowLoop.h"

#include "effects/TextureGridRows.h"

#include "effects/PP_SketchD.h"
#include "effects/lanes/PixelBytesRowLoop.h"
#include "engine/ResourceNames.h"
#include "platform/foundation/ParallelRows.h"

#include <algorithm>
#include <cmath>
#include <emmintrin.h>

namespace {

// Soft light of the charcoal tone a (whose square root is rootOfA) by the photo's channel
// z, capped at 1.
float softLitWithRoot(float a, double rootOfA, float z) {
  // Squared in float and only then widened; softLitPair does the same, which keeps the two results
  // equal.
  const float squared = a * a;
  // Both branches meet at z = 0.5, where each gives a. A tone of 0.25 runs from its square,
  // 0.0625, at z = 0 to its root, 0.5, at z = 1.
  const double out = z < 0.5f
                         ? (1.0 - 2.0 * double(z)) * double(squared) + 2.0 * double(a) * double(z)
                         : (1.0 - double(z)) * 2.0 * double(a) + (2.0 * double(z) - 1.0) * rootOfA;
  // The cap matters because tones are limited only below: a full grain byte on a light level
  // passes 1.
  return std::min(1.0f, float(out));
}

// softLitWithRoot of two channels in double lanes, each lane taking the scalar steps and
// choosing its own branch, rounded to float but not yet capped.
__m128 softLitPair(__m128 a, __m128d rootOfA, __m128 z) {
  // Only the two low floats of a and z are widened and used; the upper ones are ignored.
  const __m128d squared = _mm_cvtps_pd(_mm_mul_ps(a, a));
  const __m128d wideA = _mm_cvtps_pd(a), wideZ = _mm_cvtps_pd(z);
  const __m128d one = _mm_set1_pd(1.0), two = _mm_set1_pd(2.0);
  const __m128d twiceZ = _mm_mul_pd(two, wideZ);
  const __m128d dark = _mm_add_pd(_mm_mul_pd(_mm_sub_pd(one, twiceZ), squared),
                                  _mm_mul_pd(_mm_mul_pd(two, wideA), wideZ));
  const __m128d light = _mm_add_pd(_mm_mul_pd(_mm_mul_pd(_mm_sub_pd(one, wideZ), two), wideA),
                                   _mm_mul_pd(_mm_sub_pd(twiceZ, one), rootOfA));
  // z < 0.5f, compared exactly in double.
  const __m128d isDark = _mm_cmplt_pd(wideZ, _mm_set1_pd(0.5));
  // Both branches were computed for both lanes; the all-ones or all-zeros mask keeps one of them
  // in each lane.
  const __m128d out = _mm_or_pd(_mm_and_pd(isDark, dark), _mm_andnot_pd(isDark, light));
  return _mm_cvtpd_ps(out);
}

// The three result bytes (red in bits 0-7) of storePixel for softLitWithRoot of each
// channel z by the tone of its grain byte.
uint32_t softLitBytes(const std::array<float, 256>& tones, const std::array<double, 256>& roots,
                      uint32_t grain, float r, float g, float b) {
  const uint32_t gr = grain & 0xff, gg = (grain >> 8) & 0xff, gb = (grain >> 16) & 0xff;
  const __m128 redGreen = softLitPair(_mm_setr_ps(tones[gr], tones[gg], 0.0f, 0.0f),
                                      _mm_setr_pd(roots[gr], roots[gg]), _mm_setr_ps(r, g, 0, 0));
  // Blue's partner lane has tone, root and z all 0, so it yields 0 and the top byte of the result
  // stays 0.
  const __m128 blue = softLitPair(_mm_setr_ps(tones[gb], 0.0f, 0.0f, 0.0f),
                                  _mm_setr_pd(roots[gb], 0.0), _mm_setr_ps(b, 0, 0, 0));
  // The cap at 1, then storePixel's floor at 0, scale to 255 and truncation.
  const __m128 lit = _mm_min_ps(_mm_movelh_ps(redGreen, blue), _mm_set1_ps(1.0f));
  const __m128i words =
      _mm_cvttps_epi32(_mm_mul_ps(_mm_max_ps(lit, _mm_setzero_ps()), _mm_set1_ps(255.0f)));
  // Saturating packs narrow the lanes from 32 to 16 to 8 bits; the values already lie in 0 .. 255,
  // so nothing is altered.
  const __m128i halves = _mm_packs_epi32(words, words);
  return uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(halves, halves)));
}

// Takes the root afresh for the single-pixel route; rows use the stored m_toneRoots instead.
float softLit(float a, float z) {
  return softLitWithRoot(a, std::sqrt(double(a)), z);
}

} // namespace

PP_SketchE::PP_SketchE()
    : PencilSketchLook({"Contrast", 1, 8, 4.5}, {"Brightness", -double(0.3f), double(0.3f), 0},
                       {.sheet = ResourceNames::kCharcoalGrain}) {}

std::string PP_SketchE::get_name() const {
  return localized("Color Charcoal Sketch");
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
      // Must come before the square root: a brightness of −0.3 on tone 0 and grain 0 gives a
      // negative sum, whose root would be NaN.
      tone = std::max(0.0f, tone);
      m_toneRoots[step][grain] = std::sqrt(double(tone));
    }
  m_grainGrid.prepare(
      m_tex.get(), width, [width](int x) { return float(x) / float(width); }, height,
      [height](int y) { return float(y) / float(height); });
  // Counts the pixels actually drawn, rounding up: a width of 1001 at step 2 gives 501 columns.
  // The product is taken in 64 bits so that it cannot overflow an int.
  const int64_t gridPixels =
      int64_t((width + step_x - 1) / step_x) * int64_t((height + step_y - 1) / step_y);
  // buildLitBytes reads m_tones and m_toneRoots, so it comes after both. A small run empties the
  // table, since renderGridRow takes a non-empty one as valid and would otherwise use bytes made
  // for earlier parameters.
  if (gridPixels > s_litTableMinimumPixels)
    buildLitBytes();
  else
    m_litBytes.clear();
}

// The table costs about as much as soft-lighting half a million pixels.
int64_t PP_SketchE::s_litTableMinimumPixels = int64_t(4) << 20;

// Shared by all instances and read in prepareGridRows, so a new value has no effect on a run
// already prepared.
void PP_SketchE::setLitTableMinimumPixels(int64_t pixels) {
  s_litTableMinimumPixels = pixels;
}

void PP_SketchE::buildLitBytes() {
  m_litBytes.resize(size_t(8) << 16);
  constexpr float k = 1.0f / 255.0f;
  // Each of the 2048 rows stands for one step and grain byte and fills its own 256 bytes, so bands
  // can run in parallel without locking.
  foundation::runInRowBands(8 * 256, 16, 256 * 40, [this](int first, int end) {
    for (int row = first; row < end; ++row) {
      const size_t step = size_t(row) >> 8;
      const uint32_t grain = uint32_t(row) & 0xff;
      const uint32_t grains = grain | grain << 8 | grain << 16;
      uint8_t* bytes = m_litBytes.data() + (size_t(row) << 8);
      // One softLitBytes call yields three neighbouring table entries, by passing z, z + 1 and z +
      // 2 as red, green and blue over the same grain byte. The last round starts at 255, where all
      // three indices are 255 and write the same byte.
      for (int z = 0; z < 256; z += 3) {
        const int g = std::min(z + 1, 255), b = std::min(z + 2, 255);
        const uint32_t lit = softLitBytes(m_tones[step], m_toneRoots[step], grains, float(z) * k,
                                          float(g) * k, float(b) * k);
        bytes[z] = uint8_t(lit);
        bytes[g] = uint8_t(lit >> 8);
        bytes[b] = uint8_t(lit >> 16);
      }
    }
  });
}

void PP_SketchE::renderWholeRow(const GridRow& row, const uint32_t* grains) const {
  thread_local std::vector<uint8_t> steps;
  steps.resize(size_t(row.width));
  PP_SketchD::levelStepsOfRow(row.source, row.width, steps.data());
  const uint8_t* source = row.source;
  uint8_t* target = row.target;
  for (int32_t x = 0; x < row.width; ++x, source += 4, target += 4) {
    const uint8_t alpha = source[0];
    // Each step owns 65536 bytes. Step 3, grain 10 and channel 200 lie at 3 × 65536 + 10 × 256 +
    // 200 = 199368.
    const uint8_t* lit = m_litBytes.data() + (size_t(steps[size_t(x)]) << 16);
    const uint32_t grain = grains[x];
    target[0] = alpha;
    target[1] = alpha ? lit[((grain & 0xff) << 8) | source[1]] : 0;
    // Green's grain byte already sits in bits 8-15, where the index wants it; red's is shifted up
    // and blue's down to the same place.
    target[2] = alpha ? lit[(grain & 0xff00) | source[2]] : 0;
    target[3] = alpha ? lit[((grain >> 8) & 0xff00) | source[3]] : 0;
  }
}

void PP_SketchE::renderGridRow(const GridRow& row) {
  thread_local sketch::TextureGridRows grainRows;
  const uint32_t* grains = grainRows.samplesOfRow(m_grainGrid, row, 3);
  if (grains && !m_litBytes.empty() && row.targetStep == 4) {
    renderWholeRow(row, grains);
    return;
  }
  constexpr float k = 1.0f / 255.0f;
  renderOpaquePixelsRow(row, [&](const uint8_t* source, uint8_t* target, int32_t n) {
    // n counts the pixels drawn, while the grain samples are indexed by image column, hence the
    // multiplication by the step.
    const int32_t x = n * row.step;
    const float r = float(source[1]) * k, g = float(source[2]) * k, b = float(source[3]) * k;
    const size_t step = size_t(PP_SketchD::levelStep((r + g + b) / 3.0f));
    const uint32_t bytes = softLitBytes(m_tones[step], m_toneRoots[step],
                                        grains ? grains[x] : m_grainGrid.at(x, row.y), r, g, b);
    target[1] = uint8_t(bytes);
    target[2] = uint8_t(bytes >> 8);
    target[3] = uint8_t(bytes >> 16);
  });
}
