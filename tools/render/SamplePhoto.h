#pragma once

#include "platform/graphics/Image.h"

// A colourful landscape drawn from formulas: a dusk sky with a sun, two mountain
// ranges, a lake that mirrors them, and a meadow with flowers. The same size always
// gives the same pixels, so it can stand in for a photo in demos and benchmarks.
class SamplePhoto {
public:
  static constexpr int kDefaultWidth = 1200;
  static constexpr int kDefaultHeight = 800;

  // An opaque R,G,B,X image; null for sizes the image layer refuses.
  static graphics::ImageRef generate(int width = kDefaultWidth, int height = kDefaultHeight);
};
