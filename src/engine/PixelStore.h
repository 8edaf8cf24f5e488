#pragma once

#include "kernels/Pixel.h"

#include <cstdint>

// How a run turns a look's colour into result bytes.

// Clamp to 0..1, scale to 255 and truncate; NaN stores as 0.
inline uint8_t channelByte(float v) {
  if (!(v > 0.0f)) return 0;
  if (v > 1.0f) return 255;
  return uint8_t(v * 255.0f);
}

// Writes one result pixel: the source's alpha/skip byte, then the colour, or black
// where that byte is 0.
inline void storePixel(uint8_t* out, uint8_t alpha, const pixel_t& pixel) {
  out[0] = alpha;
  if (alpha == 0) {
    out[1] = out[2] = out[3] = 0;
  } else {
    out[1] = channelByte(pixel.r);
    out[2] = channelByte(pixel.g);
    out[3] = channelByte(pixel.b);
  }
}
