#pragma once

#include "platform/foundation/Value.h"

#include <cstdint>

namespace imageio_test {

// Small pictures whose samples differ from pixel to pixel and channel to channel in no simple
// pattern, so that a pixel put in the wrong place or channel changes what a reduction gives.

// Sample `channel` of pixel (x, y), of `bits` 1 to 16.
uint16_t patternSample(int x, int y, int channel, int bits);

// A PNG of that picture: `channels` 1 (grey), 2 (grey and alpha), 3 (RGB) or 4 (RGBA), 8 or
// 16 bits (grey also 1, 2 or 4), its rows stored in order or in Adam7's seven passes.
foundation::Data patternPng(int width, int height, int channels, int bits, bool interlaced);

} // namespace imageio_test
