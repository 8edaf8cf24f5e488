#pragma once

#include "Raster.h"

// A synthetic photo for demos and tests: a sky with clouds, distant hills, a tree and a
// hedge, a person's head and shoulders in a striped shirt, and a picket fence and a notice
// board for fine detail. The same size always gives the same picture.
class SampleScene {
public:
  static constexpr int kWidth = 1200;
  static constexpr int kHeight = 800;

  static Raster paint(int width = kWidth, int height = kHeight);
};
