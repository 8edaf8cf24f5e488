/*
 * Tells whether AVX2 row loops may run: the processor must support them, tested once, and a
 * run-time switch must be on.
 */
#include "effects/Avx2Lanes.h"

#include <atomic>

namespace avx2_lanes {
namespace {

bool processorHasAvx2() {
#if defined(__x86_64__)
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

std::atomic<bool> switchedOn{true};

} // namespace

bool enabled() {
  static const bool available = processorHasAvx2();
  return available && switchedOn.load(std::memory_order_relaxed);
}

void setEnabled(bool on) {
  switchedOn = on;
}

} // namespace avx2_lanes
