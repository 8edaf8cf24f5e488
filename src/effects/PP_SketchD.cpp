/*
 * Reduces each pixel's mean brightness to one of eight contrasted tones, then adds the channels of
 * a grain sample and the brightness parameter. Single pixels go through process_pixel_x and
 * colourWith, which work everything out afresh. Rows need prepareGridRows first: it fills the tone
 * table, the byte table and the grain grid, which renderGridRow and renderWholeRow then only read.
 * Both routes add and round in the same order, so a change to one has to be repeated in the other.
 */
#include "effects/PP_SketchD.h"

#include "engine/GridRowLoop.h"

#include "effects/TextureGridRows.h"
#include "effects/lanes/Avx2Lanes.h"
#include "effects/lanes/Avx2Words.h"
#include "engine/PixelStore.h"
#include "engine/ResourceNames.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

#if defined(__x86_64__)
// PP_SketchD::levelStepsOfRow of the first pixels in AVX2 lanes, each taking the scalar
// steps. Returns how many it took.
LUMI_AVX2 int levelStepsInLanes(const uint8_t* pixels, int count, uint8_t* steps) {
  const __m256 full = _mm256_set1_ps(255.0f);
  int x = 0;
  for (; x + 8 <= count; x += 8) {
    const __m256 m = avx2_words::unitChannelMean(pixels + 4 * x);
    const __m256i level = _mm256_cvttps_epi32(_mm256_mul_ps(m, full));
    // The lanes are 32-bit integers while steps holds bytes, so they pass through a buffer,
    // aligned because _mm256_store_si256 requires it, and are narrowed one by one.
    alignas(32) int32_t lanes[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes),
                       _mm256_srli_epi32(_mm256_and_si256(level, _mm256_set1_epi32(224)), 5));
    for (int i = 0; i < 8; ++i)
      steps[x + i] = uint8_t(lanes[i]);
  }
  return x;
}
#endif

} // namespace

void PP_SketchD::levelStepsOfRow(const uint8_t* pixels, int count, uint8_t* steps) {
  int x = 0;
#if defined(__x86_64__)
  if (avx2_lanes::enabled()) x = levelStepsInLanes(pixels, count, steps);
#endif
  constexpr float k = 1.0f / 255.0f;
  // Takes the up to seven pixels the lanes left over, or the whole row where AVX2 is not used.
  for (; x < count; ++x) {
    const uint8_t* p = pixels + size_t(x) * 4;
    const float r = float(p[1]) * k, g = float(p[2]) * k, b = float(p[3]) * k;
    steps[x] = uint8_t(levelStep((r + g + b) / 3.0f));
  }
}

// The limits are 0.3f widened to double, about 0.30000001, not the double 0.3.
PP_SketchD::PP_SketchD()
    : PencilSketchLook({"Contrast", 1, 8, 4.5}, {"Brightness", -double(0.3f), double(0.3f), 0},
                       {.sheet = ResourceNames::kCharcoalGrain}) {}

std::string PP_SketchD::get_name() const {
  return localized("Charcoal Sketch");
}

// A brightness of 0.5 truncates to 127, whose top three bits give level 96; at contrast 4.5 the
// tone is (0.3765 − 0.5) × 1.125 + 0.5, about 0.361.
float PP_SketchD::posterizedLevel(float m, double contrast) {
  return toneOfLevel(int(std::trunc(m * 255.0f)) & 224, contrast);
}

// Contrast 4 keeps the level as it is, since 4 × 0.25 is 1. At contrast 8 level 32 comes to about
// −0.249 and is clamped to 0.
float PP_SketchD::toneOfLevel(int level, double contrast) {
  const double q = double(float(level) / 255.0f - 0.5f);
  return std::clamp(float(q * contrast * 0.25 + 0.5), 0.0f, 1.0f);
}

// The grain and the tone are summed in float and b is added in double, because another order could
// change the last bit and with it a truncated byte. Limiting is left to the caller: PP_SketchD
// clamps at both ends, PP_SketchE only at 0.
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
  for (size_t step = 0; step < m_tones.size(); ++step)
    for (size_t grain = 0; grain < 256; ++grain) {
      // Clamped in place before the byte is taken, so m_tones and m_toneBytes describe the same
      // value.
      float& tone = m_tones[step][grain];
      tone = std::clamp(tone, 0.0f, 1.0f);
      m_toneBytes[step][grain] = channelByte(tone);
    }
  m_grainGrid.prepare(
      m_tex.get(), width, [width](int x) { return float(x) / float(width); }, height,
      [height](int y) { return float(y) / float(height); });
}

void PP_SketchD::renderGridRow(const GridRow& row) {
  thread_local sketch::TextureGridRows grainRows;
  const uint32_t* grains = grainRows.samplesOfRow(m_grainGrid, row, 3);
  // The byte route needs samples for the whole row and target pixels 4 bytes apart. Otherwise each
  // pixel looks up float tones, and fetches its own grain when samplesOfRow returned null.
  if (grains && row.targetStep == 4) {
    renderWholeRow(row, grains);
    return;
  }
  renderGridRowWith(row, [&](int x, int y, int) {
    const pixel_t s = sourcePixel(x, y);
    const auto& tones = m_tones[size_t(levelStep((s.r + s.g + s.b) / 3.0f))];
    const uint32_t grain = grains ? grains[x] : m_grainGrid.at(x, y);
    return pixel_t{tones[grain & 0xff], tones[(grain >> 8) & 0xff], tones[(grain >> 16) & 0xff]};
  });
}

// Ignores row.step and walks both buffers 4 bytes at a time, so it suits only rows without skipped
// pixels.
void PP_SketchD::renderWholeRow(const GridRow& row, const uint32_t* grains) const {
  thread_local std::vector<uint8_t> steps;
  steps.resize(size_t(row.width));
  levelStepsOfRow(row.source, row.width, steps.data());
  // storePixel of the step's tones of the grain's channels, through their bytes.
  const uint8_t* source = row.source;
  uint8_t* target = row.target;
  for (int32_t x = 0; x < row.width; ++x, source += 4, target += 4) {
    const uint8_t alpha = source[0];
    const auto& bytes = m_toneBytes[steps[size_t(x)]];
    const uint32_t grain = grains[x];
    target[0] = alpha;
    target[1] = alpha ? bytes[grain & 0xff] : 0;
    target[2] = alpha ? bytes[(grain >> 8) & 0xff] : 0;
    target[3] = alpha ? bytes[(grain >> 16) & 0xff] : 0;
  }
}
