#pragma once

#include "platform/foundation/Value.h"

#include <cstddef>
#include <cstdint>
#include <vector>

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

// A little-endian classic TIFF of one directory: its entries (SHORT or LONG values, sorted
// by tag), then `pixels`. The values of the strip and tile offsets count from the start of
// `pixels`.
struct TiffEntry {
  uint16_t tag;
  uint16_t type; // 3 SHORT, 4 LONG
  std::vector<uint32_t> values;
};
foundation::Data littleTiff(const std::vector<TiffEntry>& entries, const foundation::Data& pixels);

// A grey picture of `width` × `height` in one deflated tile of `tileSide` square, which
// holds `tileBytes` samples (sample i is i × 5).
foundation::Data tiledTiff(uint32_t width, uint32_t height, uint32_t tileSide,
                           uint32_t tileBytes = 100);
// An uncompressed YCbCr picture in one strip, its chroma subsampled `across` × `down`: the
// left half dark grey (luma 40), the right half light (luma 200), the chroma neutral.
foundation::Data subsampledYCbCrTiff(uint32_t width, uint32_t height, uint16_t across,
                                     uint16_t down);
// A TIFF of `width` × `height` (grey, or RGB when `colour`) in one JPEG-compressed strip
// holding `jpeg` as it is, whatever size its frame is.
foundation::Data tiffAroundJpeg(const foundation::Data& jpeg, uint32_t width, uint32_t height,
                                bool colour);

} // namespace imageio_test
