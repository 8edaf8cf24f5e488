#pragma once

#include <atomic>
#include <optional>
#include <string_view>

// What the processor offers beyond the build's baseline, read from the processor once per
// process. Every row loop that picks a wider path asks `has` (once per row or per run, never
// per pixel) and keeps no answer of its own, so one setting hides features from all of them:
// LUMISCOPE_SIMD=avx512|avx2|sse|none caps the level for the whole process (for comparing
// paths, or working round a processor fault), setLevelCap moves a cap below it at any time;
// the processor's own features are never exceeded.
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

namespace detail {
// The features `has` offers, one bit each; kNotYetRead until the first question.
constexpr unsigned kNotYetRead = ~0u;
extern std::atomic<unsigned> offeredFeatures;
unsigned readOfferedFeatures();
} // namespace detail

// The one vector switch: whether the processor has `feature`, the allowed level includes it
// and the cap does. A relaxed load, cheap enough to ask per row.
inline bool has(Feature feature) {
  unsigned offered = detail::offeredFeatures.load(std::memory_order_relaxed);
  if (offered == detail::kNotYetRead) [[unlikely]]
    offered = detail::readOfferedFeatures();
  return offered & (1u << static_cast<int>(feature));
}

// Caps the level `has` offers from now on, for comparing a wider loop with the narrower one
// it stands for; Level::avx512 lifts the cap. Never above LUMISCOPE_SIMD or the processor.
void setLevelCap(Level level);

// AVX-512 with byte and word lanes and the 128/256-bit forms (avx512f, avx512bw, avx512vl):
// what the sixteen-pixel row loops are built for.
inline bool hasAvx512BwVl() {
  return has(Feature::avx512f) && has(Feature::avx512bw) && has(Feature::avx512vl);
}
// The above with the doubleword and quadword instructions (avx512dq) too.
inline bool hasAvx512BwVlDq() {
  return hasAvx512BwVl() && has(Feature::avx512dq);
}
// The above with byte permutes across a whole register (avx512vbmi).
inline bool hasAvx512Vbmi() {
  return hasAvx512BwVl() && has(Feature::avx512vbmi);
}

} // namespace processor_features
