#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

// Small steps shared by the halftone and posterize looks. Pictures are 4-byte pixels with
// red, green, blue in bytes 1..3, rows of width × 4 bytes.
namespace halftone {

// Overlay of blend t on base b (both 0..1), as a byte: 2bt below b = 0.5, else
// 1 - 2(1 - b)(1 - t); truncated after × 255.
inline uint8_t overlayByte(double base, double blend) {
  const double out = base < 0.5 ? 2.0 * base * blend : 1.0 - 2.0 * (1.0 - base) * (1.0 - blend);
  // Both inputs lie in 0..1, so the result does too; clamp anyway before the cast.
  return uint8_t(std::clamp(std::trunc(out * 255.0), 0.0, 255.0));
}

// overlayByte(base ÷ 255, blend ÷ 255) of two bytes at [base × 256 + blend].
const uint8_t* overlayTable();

// b ÷ 255.0 of every byte b.
const double* byteUnits();

// The colour quantum of the posterize kernel for a "Colors" value: (1 - colors) × 128
// rounded half away from zero, at least 1.
int32_t posterizeStep(double colors);

// Darkens the colour bytes of `target` where `source` is darker than the mean of its eight
// neighbours at `radius`: e = (lum - blur) × gain ÷ 3 over channel sums (0..3); the factor
// is 1 where e > 0 (or e is rounding noise), else clamp(1 + e, 0, 1). Byte 0 of `target` becomes 0.
// Both pictures are width × height.
void darkenEdges(const uint8_t* source, uint8_t* target, int32_t width, int32_t height,
                 float radius, float gain);
// darkenEdges of rows first .. end - 1 only, on the calling thread; `targetRows` holds
// those rows of the target only.
void darkenEdgeRows(const uint8_t* source, uint8_t* targetRows, int32_t width, int32_t height,
                    int32_t first, int32_t end, float radius, float gain);

} // namespace halftone
