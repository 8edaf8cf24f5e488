#pragma once

#include <cstdint>

// Integer HSV with hue in degrees 0..359 (-1 for a grey without hue), saturation and
// value 0..255. Every division truncates; a round trip may lose a step.

// Writes the hue, saturation and value of the 0..255 colour (r, g, b); does nothing when
// any of the three destinations is null.
void getHsv(int r, int g, int b, int* h, int* s, int* v);

// The colour of (h, s, v) packed as red in bits 0..7, green in 8..15 and blue in 16..23.
// A hue of -1 or a saturation of 0 gives the grey (v, v, v); a hue below -1 or a
// saturation or value outside 0..255 gives 0 (black).
uint32_t hsvToRGB(int h, int s, int v);
