#pragma once

namespace canvas {

// Registers the stock compositing filters the canvas relies on beyond the built-in set:
// "CISourceInCompositing" (inputImage kept where inputBackgroundImage has alpha),
// "CIColorInvert" (inputImage) and "CIPixellate" (inputImage, inputCenter, inputScale).
class CanvasStandardFilters {
public:
  // Idempotent and thread-safe.
  static void registerAll();
};

} // namespace canvas
