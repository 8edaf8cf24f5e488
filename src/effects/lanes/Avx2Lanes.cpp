#include "effects/lanes/Avx2Lanes.h"

#include "kernels/ProcessorFeatures.h"

namespace avx2_lanes {

bool enabled() {
  static const bool available = processor_features::has(processor_features::Feature::avx2);
  return available && processor_features::withinCap(processor_features::Level::avx2);
}

} // namespace avx2_lanes
