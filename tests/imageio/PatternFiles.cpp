/*
 * Derives picture samples from a hash of position and channel and wraps them by hand as a PNG.
 * patternPng writes the header chunk, has appendRow add the stored rows to one raw buffer, then
 * deflates that buffer into a single IDAT chunk. A sample depends on its arguments alone, so tests
 * can work out any pixel again.
 */
#include "PatternFiles.h"

#include "HugeImageFiles.h"

#include <zlib.h>

namespace imageio_test {

using foundation::Data;

uint16_t patternSample(int x, int y, int channel, int bits) {
  uint32_t h = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u ^ uint32_t(channel) * 83492791u;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  h ^= h >> 15;
  return uint16_t(h & ((1u << bits) - 1));
}

namespace {

// One stored row: its filter byte (none), then the pixels at columns first, first + step, ...
// Grey of fewer than 8 bits is packed from the high bits of each byte down.
void appendRow(Data& raw, int y, int first, int step, int width, int channels, int bits) {
  raw.push_back(0);
  // Bits used in the last byte. Starting as if full makes the first sample open a new byte instead
  // of landing in the filter byte.
  int filled = 8;
  for (int x = first; x < width; x += step)
    for (int c = 0; c < channels; ++c) {
      const uint16_t v = patternSample(x, y, c, bits);
      if (bits < 8) {
        if (filled == 8) raw.push_back(0), filled = 0;
        filled += bits;
        // At 2 bits the four samples of a byte are shifted left by 6, 4, 2 and 0.
        raw.back() = uint8_t(raw.back() | v << (8 - filled));
        continue;
      }
      if (bits == 16) raw.push_back(uint8_t(v >> 8));
      raw.push_back(uint8_t(v));
    }
}

} // namespace

Data patternPng(int width, int height, int channels, int bits, bool interlaced) {
  // Indexed by the channel count, 1 to 4; entry 0 is filler.
  static const uint8_t colourTypes[5] = {0, 0, 4, 2, 6};
  Data png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  Data header;
  append32be(header, uint32_t(width)), append32be(header, uint32_t(height));
  header.insert(header.end(),
                {uint8_t(bits), colourTypes[channels], 0, 0, uint8_t(interlaced ? 1 : 0)});
  appendPngChunk(png, "IHDR", header);
  Data raw;
  if (!interlaced) {
    for (int y = 0; y < height; ++y)
      appendRow(raw, y, 0, 1, width, channels, bits);
  } else {
    static const int startX[7] = {0, 4, 0, 2, 0, 1, 0}, startY[7] = {0, 0, 4, 0, 2, 0, 1};
    static const int stepX[7] = {8, 8, 4, 4, 2, 2, 1}, stepY[7] = {8, 8, 8, 4, 4, 2, 2};
    for (int pass = 0; pass < 7; ++pass) {
      // Without the width check a picture 1 wide would gain rows of a lone filter byte.
      if (startX[pass] >= width || startY[pass] >= height) continue; // an empty pass is not stored
      for (int y = startY[pass]; y < height; y += stepY[pass])
        appendRow(raw, y, startX[pass], stepX[pass], width, channels, bits);
    }
  }
  Data packed(compressBound(uLong(raw.size())));
  uLongf packedSize = uLongf(packed.size());
  compress2(packed.data(), &packedSize, raw.data(), uLong(raw.size()), 6);
  packed.resize(packedSize);
  appendPngChunk(png, "IDAT", packed);
  appendPngChunk(png, "IEND", {});
  return png;
}

} // namespace imageio_test
