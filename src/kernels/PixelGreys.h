#pragma once

#include <cstdint>

// The grey (r + g + b) / 3 of `count` pixels of four bytes (alpha, r, g, b), one byte each,
// sixteen pixels at a time where the processor has AVX-512 (BW): the very bytes of the
// integer division. Returns the alpha bytes ANDed together: 255 when every pixel is opaque.
uint8_t pixelGreys(const uint8_t* pixels, int64_t count, uint8_t* grey);
