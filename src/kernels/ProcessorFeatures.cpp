/*
 * Works out which vector features row loops may use and publishes them as one atomic bit mask,
 * which `has` reads. Detection and the environment's level are each evaluated once and kept in
 * function-local statics. A cap replaces only the published mask, so the detected set remains
 * available for later caps.
 */
#include "kernels/ProcessorFeatures.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace processor_features {
namespace {

// A feature added to the enum counts as avx512 unless it gets its own case here.
Level levelOf(Feature feature) {
  switch (feature) {
  case Feature::ssse3:
    return Level::sse;
  case Feature::avx2:
  case Feature::fma:
  case Feature::bmi2:
    return Level::avx2;
  default:
    return Level::avx512;
  }
}

bool processorHas(Feature feature) {
#if defined(__x86_64__)
  switch (feature) {
  case Feature::ssse3:
    return __builtin_cpu_supports("ssse3");
  case Feature::avx2:
    return __builtin_cpu_supports("avx2");
  case Feature::fma:
    return __builtin_cpu_supports("fma");
  case Feature::bmi2:
    return __builtin_cpu_supports("bmi2");
  case Feature::avx512f:
    return __builtin_cpu_supports("avx512f");
  case Feature::avx512bw:
    return __builtin_cpu_supports("avx512bw");
  case Feature::avx512vl:
    return __builtin_cpu_supports("avx512vl");
  case Feature::avx512dq:
    return __builtin_cpu_supports("avx512dq");
  case Feature::avx512vbmi:
    return __builtin_cpu_supports("avx512vbmi");
  case Feature::avx512ifma:
    return __builtin_cpu_supports("avx512ifma");
  }
#endif
  return false;
}

Level levelFromEnvironment() {
  const char* text = std::getenv("LUMISCOPE_SIMD");
  if (!text || !*text) return Level::avx512;
  if (auto level = parseLevel(text)) return *level;
  std::fprintf(stderr, "LUMISCOPE_SIMD=%s is not one of avx512, avx2, sse, none: ignored\n", text);
  return Level::avx512;
}

// Relies on avx512ifma being the last enumerator; a feature placed after it would never be
// detected.
constexpr int kFeatureCount = static_cast<int>(Feature::avx512ifma) + 1;
static_assert(kFeatureCount < 32, "kNotYetRead must stay no set of features");

// Level::none gives 0, sse gives 1 (ssse3 alone), avx2 gives 15 (bits 0..3).
unsigned featuresUpTo(Level level) {
  unsigned bits = 0;
  for (int i = 0; i < kFeatureCount; ++i)
    if (levelOf(static_cast<Feature>(i)) <= level) bits |= 1u << i;
  return bits;
}

unsigned usableFeatures() {
  // Initialising a local static is thread-safe, so concurrent first callers wait for one detection
  // and get the same mask.
  static const unsigned usable = [] {
    unsigned bits = 0;
    for (int i = 0; i < kFeatureCount; ++i)
      if (processorHas(static_cast<Feature>(i))) bits |= 1u << i;
    return bits & featuresUpTo(allowedLevel());
  }();
  return usable;
}

} // namespace

namespace detail {

std::atomic<unsigned> offeredFeatures{kNotYetRead};

// When the exchange fails it loads the stored mask into `expected`, so the caller gets the value
// that won.
unsigned readOfferedFeatures() {
  unsigned expected = kNotYetRead;
  const unsigned usable = usableFeatures();
  // A cap set meanwhile on another thread wins over the first reading.
  if (offeredFeatures.compare_exchange_strong(expected, usable, std::memory_order_relaxed))
    return usable;
  return expected;
}

} // namespace detail

std::optional<Level> parseLevel(std::string_view text) {
  if (text == "avx512") return Level::avx512;
  if (text == "avx2") return Level::avx2;
  if (text == "sse") return Level::sse;
  if (text == "none") return Level::none;
  return std::nullopt;
}

Level allowedLevel() {
  static const Level level = levelFromEnvironment();
  return level;
}

// Masks the full usable set rather than the current mask, so capping at sse and then at avx512
// brings the wider features back. Relaxed order suffices because the mask guards no other data.
void setLevelCap(Level level) {
  detail::offeredFeatures.store(usableFeatures() & featuresUpTo(level), std::memory_order_relaxed);
}

} // namespace processor_features
