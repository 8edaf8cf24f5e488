#pragma once

#include "kernels/Pixel.h"

// Small tone helpers shared by the tone looks.

// Contrast k around mid-grey: (x - 0.5) k + 0.5, all in float.
inline float contrastAroundMidGrey(float x, float k) {
  return (x - 0.5f) * k + 0.5f;
}

inline pixel_t contrastAroundMidGrey(pixel_t p, float k) {
  return {contrastAroundMidGrey(p.r, k), contrastAroundMidGrey(p.g, k),
          contrastAroundMidGrey(p.b, k)};
}

// Maps the mean of `t` onto three colours: black-to-mid-grey runs from `shadow` to `mid`,
// mid-grey-to-white from `mid` to `highlight`.
inline pixel_t tritoneMap(pixel_t t, pixel_t shadow, pixel_t mid, pixel_t highlight) {
  const float L = ((t.r + t.g) + t.b) / 3.0f;
  float f;
  pixel_t from, to;
  if (L <= 0.5f) {
    f = L + L;
    from = shadow;
    to = mid;
  } else {
    f = float(2.0 * (double(L) - 0.5));
    from = mid;
    to = highlight;
  }
  return {from.r + (to.r - from.r) * f, from.g + (to.g - from.g) * f, from.b + (to.b - from.b) * f};
}
