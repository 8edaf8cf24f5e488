#include "effects/HalftoneOverlay.h"

#include "effects/HalftoneMath.h"
#include "kernels/Halftone.h"
#include "kernels/KernelThreads.h"

#include <cstddef>

namespace halftone {

namespace {

constexpr int kMinBandRows = 16;

void overlayOnColour(const uint8_t* s, uint8_t* d, size_t count) {
  const uint8_t* table = overlayTable();
  for (size_t i = 0; i < count; ++i, s += 4, d += 4)
    for (int c = 1; c <= 3; ++c)
      d[c] = table[size_t(s[c]) * 256 + d[c]];
}

// overlayByte for a base and blend within 0..1, where the overlay stays within 0..1 too:
// truncating × 255 needs no clamp then.
uint8_t overlayUnitByte(double base, double blend) {
  const double out = base < 0.5 ? 2.0 * base * blend : 1.0 - 2.0 * (1.0 - base) * (1.0 - blend);
  return uint8_t(int32_t(out * 255.0));
}

void overlayOnGrey(const uint8_t* s, uint8_t* d, size_t count) {
  const double* unit = byteUnits();
  for (size_t i = 0; i < count; ++i, s += 4, d += 4) {
    const double grey = (unit[s[2]] + unit[s[1]] + unit[s[3]]) / 3.0;
    for (int c = 1; c <= 3; ++c)
      d[c] = overlayUnitByte(grey, unit[d[c]]);
  }
}

} // namespace

void overlayDots(const uint8_t* source, uint8_t* dots, int32_t width, int32_t height, float radius,
                 DotBase base) {
  color_halftone(source, dots, width, height, radius);
  runInRowBands(height, kMinBandRows, int64_t(width) * 4, [&](int first, int end) {
    const size_t at = size_t(first) * size_t(width) * 4;
    const size_t count = size_t(end - first) * size_t(width);
    if (base == DotBase::Grey)
      overlayOnGrey(source + at, dots + at, count);
    else
      overlayOnColour(source + at, dots + at, count);
  });
}

} // namespace halftone
