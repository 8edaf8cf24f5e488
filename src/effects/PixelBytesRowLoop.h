#pragma once

#include "engine/GridRow.h"
#include "engine/PixelStore.h"

#include <cstdint>

// The row loop of a look whose colour depends only on its own pixel's bytes. For every
// pixel whose alpha/skip byte is not 0, colourBytes(source, target) writes the result
// colour into target[1..3] from the source bytes source[1..3]; the loop copies the alpha
// byte and stores black where it is 0, as storePixel does.
template <class ColourBytes>
inline void renderPixelBytesRow(const GridRow& row, ColourBytes&& colourBytes) {
  const uint8_t* source = row.source;
  uint8_t* target = row.target;
  const size_t sourceStep = row.sourceStep, targetStep = row.targetStep;
  for (int32_t n = 0, count = row.count(); n < count;
       ++n, source += sourceStep, target += targetStep) {
    const uint8_t alpha = source[0];
    if (alpha == 0) {
      target[0] = target[1] = target[2] = target[3] = 0;
      continue;
    }
    colourBytes(source, target);
    target[0] = alpha;
  }
}

// The source bytes as sourcePixel scales them.
inline pixel_t pixelOfBytes(const uint8_t* source) {
  constexpr float k = 1.0f / 255.0f;
  return {float(source[1]) * k, float(source[2]) * k, float(source[3]) * k};
}

inline void storeColourBytes(uint8_t* target, const pixel_t& colour) {
  target[1] = channelByte(colour.r);
  target[2] = channelByte(colour.g);
  target[3] = channelByte(colour.b);
}
