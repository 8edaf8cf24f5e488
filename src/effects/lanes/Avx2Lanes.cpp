#include "effects/lanes/Avx2Lanes.h"

#include "kernels/ProcessorFeatures.h"

#include <atomic>

namespace avx2_lanes {
namespace {

std::atomic<bool> switchedOn{true};

} // namespace

bool enabled() {
  static const bool available = processor_features::has(processor_features::Feature::avx2);
  return available && switchedOn.load(std::memory_order_relaxed);
}

void setEnabled(bool on) {
  switchedOn = on;
}

} // namespace avx2_lanes
