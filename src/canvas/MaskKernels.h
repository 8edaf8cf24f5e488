#pragma once

#include <string>

namespace canvas {

// The per-pixel programs behind the brush and mask filters, registered with Core Image
// under the names their ".cifilter" texts declare.
class MaskKernels {
public:
  // Idempotent and thread-safe.
  static void registerAll();

  // The texts of the bundle resources that select these kernels, by resource name
  // ("RadialBrush", "EraseFilter", "ComposeTwoMasks", "SetAlpha"); empty for others.
  static std::string kernelText(const std::string& resourceName);
};

} // namespace canvas
