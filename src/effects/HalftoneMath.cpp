#include "effects/HalftoneMath.h"

#include "kernels/Neighbourhood.h"

#include <algorithm>
#include <cmath>

namespace halftone {

namespace {
constexpr float kFlatTolerance = 1e-5f;
} // namespace

uint8_t overlayByte(double base, double blend) {
  const double out = base < 0.5 ? 2.0 * base * blend : 1.0 - 2.0 * (1.0 - base) * (1.0 - blend);
  // Both inputs lie in 0..1, so the result does too; clamp anyway before the cast.
  return uint8_t(std::clamp(std::trunc(out * 255.0), 0.0, 255.0));
}

int32_t posterizeStep(double colors) {
  const double n = std::round((1.0 - colors) * 128.0);
  if (!(n >= 1.0)) return 1; // also NaN
  return n > 255.0 ? 255 : int32_t(n);
}

void darkenEdges(const uint8_t* source, uint8_t* target, int32_t width, int32_t height,
                 float radius, float gain) {
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      const uint8_t* s = source + (size_t(y) * size_t(width) + size_t(x)) * 4;
      uint8_t* t = target + (size_t(y) * size_t(width) + size_t(x)) * 4;
      const pixel_t blurred = do_blur_data(source, width, height, x, y, radius);
      const float lum = float(int(s[1]) + int(s[2]) + int(s[3])) / 255.0f;
      const float blur = blurred.r + blurred.g + blurred.b;
      const float e = (lum - blur) * gain * 0.33333334f;
      // On flat areas lum and blur differ only by float rounding; a factor a hair below 1
      // would still cost a whole level after truncation.
      const float k = e > -kFlatTolerance ? 1.0f : std::clamp(1.0f + e, 0.0f, 1.0f);
      t[0] = 0;
      for (int c = 1; c <= 3; ++c)
        t[c] = uint8_t(float(t[c]) * k);
    }
}

} // namespace halftone
