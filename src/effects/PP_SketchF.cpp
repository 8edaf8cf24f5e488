/*
 * Multiplies a pencil tone by the colour of a paper texture whose axes are exchanged against the
 * image's. prepareGridRows readies the pencil papers and the transposed paper grid, and has to run
 * before renderGridRow. For each row the edge terms come first, the tones are made from them, and
 * the tones then scale the paper. AVX2 lanes take what they can of a row and the scalar loop
 * finishes it, or does all of it when the lanes cannot be used. process_pixel_x gives the same
 * product for a single pixel.
 */
#include "effects/PP_SketchF.h"

#include "engine/GridRowLoop.h"

#include "effects/TextureGridRows.h"

#include "effects/PixelFloats.h"

#include "effects/lanes/Avx2Lanes.h"
#include "effects/lanes/Avx2Words.h"
#include "engine/ResourceNames.h"

#include <emmintrin.h>

namespace {

#if defined(__x86_64__)
// renderGridRow's bytes of the first pixels of a row in AVX2 lanes, each lane taking the
// scalar steps: the paper's bytes ÷ 255 times the tone, clamped, scaled and truncated.
// Returns how many it took.
LUMI_AVX2 int paperToneWordsInLanes(const uint8_t* source, const float* tones,
                                    const sketch::TextureGridRows& paper, int count,
                                    uint8_t* target) {
  const __m256i byteMask = _mm256_set1_epi32(0xff);
  const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
  const __m256 full = _mm256_set1_ps(255.0f);
  int x = 0;
  for (; x + 8 <= count; x += 8) {
    // Keeps the low byte of each pixel, its alpha, which also becomes the low byte of the stored
    // word.
    const __m256i alpha = _mm256_and_si256(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + 4 * x)), byteMask);
    const __m256i transparent = _mm256_cmpeq_epi32(alpha, _mm256_setzero_si256());
    const __m256 tone = _mm256_loadu_ps(tones + x);
    __m256i channels[3];
    paper.channelsAcross(x, channels);
    __m256i words = alpha;
    for (int c = 0; c < 3; ++c) {
      const __m256 colour =
          _mm256_mul_ps(_mm256_div_ps(_mm256_cvtepi32_ps(channels[c]), full), tone);
      const __m256i bytes =
          _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_min_ps(_mm256_max_ps(colour, zero), one), full));
      // Moves channel c to byte c + 1, behind alpha: shifts of 8, 16 and 24 bits. Where alpha is 0
      // the colour is masked out, as in the scalar loop. Each value is at most 255 after the
      // clamp, so it cannot spill into its neighbour.
      words = _mm256_or_si256(words, _mm256_sll_epi32(_mm256_andnot_si256(transparent, bytes),
                                                      _mm_cvtsi32_si128(8 * (c + 1))));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(target + 4 * x), words);
  }
  return x;
}
#endif

} // namespace

PP_SketchF::PP_SketchF()
    : PencilSketchLook({"Edges", 1, 20, 5}, {"Contrast", 1, 3, 2},
                       {ResourceNames::kPencilCross, ResourceNames::kPencilOblique,
                        ResourceNames::kPencilVertical, ResourceNames::kOldPaper}) {}

std::string PP_SketchF::get_name() const {
  return localized("Old Sketch");
}

pixel_t PP_SketchF::process_pixel_x(int x, int y, int) {
  const float q = pencilToneAt(x, y, edgeRadiusOfFirstParameter());
  // Axes exchanged: the first coordinate follows the row.
  const pixel_t paper = sketch::unpack(tex_get_pixel_bilinear_rgba(
      m_tex.get(), float(y) / float(m_height), float(x) / float(m_width)));
  return {paper.r * q, paper.g * q, paper.b * q};
}

void PP_SketchF::prepareGridRows(int) {
  preparePapers(m_papers);
  const int width = m_width, height = m_height;
  // The first axis has height entries and the second width, so the grid is addressed as (y, x),
  // the reverse of the usual order.
  m_paperGrid.prepare(
      m_tex.get(), height, [height](int y) { return float(y) / float(height); }, width,
      [width](int x) { return float(x) / float(width); }, sketch::TextureGrid::Layout::Transposed);
}

void PP_SketchF::renderGridRow(const GridRow& row) {
  const int radius = edgeRadiusOfFirstParameter();
  float* edges = sketch::rowScratch(row.width);
  // Has to precede tonesOfRow, which takes these terms; they are also kept for toneOfPixel, and
  // are indexed by image column.
  sketch::edgeTermsOfRow(workingImage(), row, radius, edges);
  // May be null, in which case the lanes are skipped and each pixel's tone is computed singly
  // below.
  const float* tones = m_papers.tonesOfRow(row, edges);
  // The paper's bytes ÷ 255 (no paper samples as black) times the grey, then storePixel's
  // clamp to 0 .. 1, scale to 255 and truncation, with the three channels in vector lanes.
  const __m128 full = _mm_set1_ps(255.0f);
  const bool hasPaper = m_paperGrid.usable();
  thread_local sketch::TextureGridRows paperRows;
  const bool acrossRow = paperRows.prepareAcrossRow(m_paperGrid, row);
  int32_t x = 0;
#if defined(__x86_64__)
  // The lanes load eight tones and write eight neighbouring pixels at once, so they need whole-row
  // tones, paper samples prepared across the row and targets 4 bytes apart.
  if (tones && acrossRow && row.targetStep == 4 && avx2_lanes::enabled())
    x = paperToneWordsInLanes(row.source, tones, paperRows, row.width, row.target);
#endif
  // Continues after the pixels the lanes took. Those were neighbours, so x is both their number
  // and the next column; without lanes it is 0.
  const uint8_t* source = row.source + size_t(x) * row.sourceStep;
  uint8_t* target = row.target + size_t(x) * row.targetStep;
  for (; x < row.width; x += row.step) {
    const uint8_t alpha = source[0];
    target[0] = alpha;
    if (alpha == 0) {
      target[1] = target[2] = target[3] = 0;
    } else {
      const float q = tones ? tones[x] : m_papers.toneOfPixel(source, x, row.y, edges[x]);
      // Prefers the samples prepared for the row, then a single lookup in the grid, with row
      // before column because of its layout.
      const __m128i paperWords = acrossRow  ? paperRows.wordsAcross(x)
                                 : hasPaper ? m_paperGrid.wordsAt(row.y, x)
                                            : _mm_setzero_si128();
      const __m128 paper = _mm_div_ps(_mm_cvtepi32_ps(paperWords), full);
      const __m128 colour = _mm_mul_ps(paper, _mm_set1_ps(q));
      const uint32_t bytes = unitFloatsToBytes(colour);
      target[1] = uint8_t(bytes);
      target[2] = uint8_t(bytes >> 8);
      target[3] = uint8_t(bytes >> 16);
    }
    // The byte steps already span row.step columns, so the pointers keep pace with x.
    source += row.sourceStep;
    target += row.targetStep;
  }
}
