/*
 * Turns the image into grey hatching whose tone joins a paper sample with a darkening term along
 * edges. prepareGridRows fills the papers first; renderGridRow then works out the row's edge
 * terms, asks the papers for tones and writes them, eight at a time where AVX2 allows and one by
 * one for the rest. process_pixel_x gives a single pixel by the inherited pencilToneAt.
 */
#include "effects/PP_SketchA.h"

#include "engine/GridRowLoop.h"

#include "effects/lanes/Avx2Lanes.h"
#include "effects/lanes/Avx2Words.h"
#include "engine/ResourceNames.h"

namespace {

#if defined(__x86_64__)
// The result words of the first pixels of a row in AVX2 lanes: the source's alpha byte and
// channelByte of the tone three times, or 0 where that byte is 0. Returns how many.
LUMI_AVX2 int greyWordsInLanes(const uint8_t* source, const float* tones, int count,
                               uint8_t* target) {
  // Alpha is the lowest byte of each word, and multiplying by 0x01010100 copies a grey byte into
  // the three above it: 0x7f becomes 0x7f7f7f00.
  const __m256i byteMask = _mm256_set1_epi32(0xff), threeTimes = _mm256_set1_epi32(0x01010100);
  const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
  const __m256 full = _mm256_set1_ps(255.0f);
  int x = 0;
  for (; x + 8 <= count; x += 8) {
    const __m256i alpha = _mm256_and_si256(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + 4 * x)), byteMask);
    const __m256 tone = _mm256_min_ps(_mm256_max_ps(_mm256_loadu_ps(tones + x), zero), one);
    // Transparent lanes get grey 0; in the others a tone of 0.5 gives 127.5, cut to 127.
    const __m256i grey = _mm256_andnot_si256(_mm256_cmpeq_epi32(alpha, _mm256_setzero_si256()),
                                             _mm256_cvttps_epi32(_mm256_mul_ps(tone, full)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(target + 4 * x),
                        _mm256_or_si256(alpha, _mm256_mullo_epi32(grey, threeTimes)));
  }
  return x;
}
#endif

} // namespace

PP_SketchA::PP_SketchA()
    : PencilSketchLook({"Edges", 1, 20, 5}, {"Contrast", 1, 3, 2},
                       {ResourceNames::kPencilCross, ResourceNames::kPencilOblique,
                        ResourceNames::kPencilVertical}) {}

std::string PP_SketchA::get_name() const {
  return localized("Pencil Sketch");
}

pixel_t PP_SketchA::process_pixel_x(int x, int y, int) {
  const float q = pencilToneAt(x, y, edgeRadiusOfFirstParameter());
  return {q, q, q};
}

void PP_SketchA::prepareGridRows(int) {
  preparePapers(m_papers);
}

void PP_SketchA::renderGridRow(const GridRow& row) {
  const int radius = edgeRadiusOfFirstParameter();
  float* edges = sketch::rowScratch(row.width);
  sketch::edgeTermsOfRow(workingImage(), row, radius, edges);
  // A null result means no tones for the whole row, so the loop below asks for each pixel's tone
  // by itself.
  const float* tones = m_papers.tonesOfRow(row, edges);
  // storePixel of the grey (q, q, q), its byte worked out once.
  int32_t x = 0;
#if defined(__x86_64__)
  if (tones && row.targetStep == 4 && avx2_lanes::enabled())
    x = greyWordsInLanes(row.source, tones, row.width, row.target);
#endif
  // The scalar loop goes on after the last group of eight: of 21 pixels it takes the last 5.
  const uint8_t* source = row.source + size_t(x) * row.sourceStep;
  uint8_t* target = row.target + size_t(x) * row.targetStep;
  for (; x < row.width; x += row.step) {
    const uint8_t alpha = source[0];
    const float tone = tones ? tones[x] : m_papers.toneOfPixel(source, x, row.y, edges[x]);
    const uint8_t grey = alpha ? channelByte(tone) : 0;
    target[0] = alpha;
    target[1] = target[2] = target[3] = grey;
    source += row.sourceStep;
    target += row.targetStep;
  }
}
