/*
 * Asks processor_features on every call and keeps no answer of its own.
 */
#include "effects/lanes/Avx2Lanes.h"

#include "kernels/ProcessorFeatures.h"

namespace avx2_lanes {

bool enabled() {
  return processor_features::has(processor_features::Feature::avx2);
}

} // namespace avx2_lanes
