#pragma once

#include <cstddef>
#include <cstdint>

// One row of a run's sampling grid: the pixels x = 0, step, 2 step, ... < width of
// working-image row y. Pixel n reads source + n × sourceStep and writes its four result
// bytes at target + n × targetStep.
struct GridRow {
  int32_t y = 0;
  int32_t pass = 0;
  int32_t width = 0;
  int32_t step = 1;
  const uint8_t* source = nullptr;
  size_t sourceStep = 4;
  uint8_t* target = nullptr;
  size_t targetStep = 4;

  // From this grid row to the next one down: its y, source and target.
  int32_t rowStep = 1;
  size_t sourceRowBytes = 0;
  size_t targetRowBytes = 0;

  int32_t count() const { return (width + step - 1) / step; }
  // The grid row n rows further down, in the same pass.
  GridRow below(int32_t n) const {
    GridRow row = *this;
    row.y += n * rowStep;
    row.source += size_t(n) * sourceRowBytes;
    row.target += size_t(n) * targetRowBytes;
    return row;
  }
};
