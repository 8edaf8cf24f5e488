#pragma once

#include <optional>
#include <string_view>

// What the processor offers beyond the build's baseline, asked once per process. Every
// row loop that picks a wider path asks here, so one setting can hide features from all
// of them: LUMISCOPE_SIMD=avx512|avx2|sse|none caps the level used (for comparing paths,
// or working round a processor fault); the processor's own features are never exceeded.
namespace processor_features {

enum class Level { none = 0, sse = 1, avx2 = 2, avx512 = 3 };

enum class Feature {
  ssse3,
  avx2,
  fma,
  bmi2,
  avx512f,
  avx512bw,
  avx512vl,
  avx512dq,
  avx512vbmi,
  avx512ifma
};

// "avx512", "avx2", "sse" or "none"; nothing for any other text.
std::optional<Level> parseLevel(std::string_view text);

// The level the environment allows (the highest when LUMISCOPE_SIMD is unset or unknown).
Level allowedLevel();

// Whether the processor has `feature` and the allowed level includes it.
bool has(Feature feature);

// The one switch over the wider row loops, for comparing a wider loop with the narrower one
// it stands for: the loops that can change roads between renders (the eight-lane looks, the
// float maths lanes, the Gaussian rows) keep to `level` and below until the cap is moved
// again; Level::avx512 lifts it. `has` and LUMISCOPE_SIMD are not affected.
void setLevelCap(Level level);

// Whether the cap lets loops of `level` run (their features still need `has`).
bool withinCap(Level level);

// AVX-512 with byte and word lanes and the 128/256-bit forms (avx512f, avx512bw, avx512vl):
// what the sixteen-pixel row loops are built for.
bool hasAvx512BwVl();
// The above with the doubleword and quadword instructions (avx512dq) too.
bool hasAvx512BwVlDq();
// The above with byte permutes across a whole register (avx512vbmi).
bool hasAvx512Vbmi();

} // namespace processor_features
