#pragma once

#include <cstdint>

// Brush Strokes Vivid's result bytes from its painted bytes, in integers. The look lifts
// each painted byte v to the level 2 v / 255 - 0.5 (contrast 2) and saturates the levels by
// 3, so a colour byte c of a painted pixel (r, g, b) becomes
//   255 (3 l_c - 2 (0.33 l_r + 0.59 l_g + 0.11 l_b)) = N / 100,
//   N = 600 c - 132 r - 236 g - 44 b - 11985,
// clamped to 0 .. 1 and truncated. The pixel path reaches that value through a few float
// and double roundings, which move it by far less than 0.01, while N is always odd: the
// exact value lies at least 0.01 from every integer, so the pixel path truncates it to
// floor(N / 100) every time. The test runs every painted colour through both.
class VividStrokeColours {
public:
  // The stored word (alpha in the low byte, then red, green, blue) for a painted word and
  // the source pixel's alpha byte: black where that byte is 0.
  static uint32_t word(uint32_t painted, uint8_t alpha);
  // word() along `count` whole pixels; `painted` may be `target` itself.
  static void storeRow(const uint8_t* painted, const uint8_t* source, uint8_t* target,
                       int32_t count);
};
