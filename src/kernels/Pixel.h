#pragma once

// A colour as three single-precision channels, nominally 0..1 (1 = 255 in an 8-bit
// channel). Intermediate results may leave that range; a run clamps only when it
// stores the pixel. A hue/saturation/lightness triple travels in the same struct as
// (h, s, l) in r, g, b.
struct pixel_t {
  float r;
  float g;
  float b;
};
