#pragma once

#include "platform/foundation/Value.h"

#include <cstddef>
#include <cstdint>

namespace imageio_test {

// Files damaged or forged the way hostile files are, made in memory from genuine ones.

// A JPEG whose frame header claims `side` by `side` pixels over its own small data.
foundation::Data jpegClaiming(const foundation::Data& jpeg, uint32_t side);

// `jpeg` with `count` stray bytes put before its restart marker number `marker` (0 the
// first): libjpeg warns of extraneous data and decodes the same pixels.
foundation::Data withStrayBytesBeforeRestart(const foundation::Data& jpeg, size_t marker,
                                             size_t count);

// A 16 × 16 grey PNG holding `count` text chunks under the keyword "Flood", each inflating
// to `inflatedBytes` (iTXt when `international`, else zTXt), then a tEXt "Title" of "Kept".
foundation::Data pngWithTextFlood(int count, size_t inflatedBytes, bool international);

} // namespace imageio_test
