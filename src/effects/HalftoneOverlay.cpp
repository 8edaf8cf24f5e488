#include "effects/HalftoneOverlay.h"

#include "effects/HalftoneMath.h"
#include "kernels/Halftone.h"

#include <cstddef>

namespace halftone {

void overlayDots(const uint8_t* source, uint8_t* dots, int32_t width, int32_t height, float radius,
                 DotBase base) {
  color_halftone(source, dots, width, height, radius);
  const size_t count = size_t(width) * size_t(height);
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* s = source + i * 4;
    uint8_t* d = dots + i * 4;
    const double grey =
        base == DotBase::Grey ? (s[2] / 255.0 + s[1] / 255.0 + s[3] / 255.0) / 3.0 : 0.0;
    for (int c = 1; c <= 3; ++c)
      d[c] = overlayByte(base == DotBase::Grey ? grey : s[c] / 255.0, d[c] / 255.0);
  }
}

} // namespace halftone
