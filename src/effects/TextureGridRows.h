#pragma once

#include "effects/SketchStrokes.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sketch {

// A whole image row of a TextureGrid's samples at once, where the grid's u index follows
// the row: TextureGrid::at(x, vIndex) for x = 0 .. count - 1. Each sample blends two
// texture rows, each blended across u first; those u blends are the same for every image
// row that falls between the same two texture rows, so they are kept (for the last few
// texture rows this holder was asked for) and only the blend across v is left per row.
// Holds scratch memory: one holder per thread.
class TextureGridRows {
public:
  // The packed samples (channel 0 in bits 0-7, then 1 and 2; `channels` of them, 1 or 3,
  // the rest 0) of the grid's image row vIndex for u = 0 .. count - 1, into packed.
  void samplesOfRow(const TextureGrid& grid, int vIndex, int count, int channels, uint32_t* packed);
  // samplesOfRow of a grid row that takes every pixel of the grid's whole u axis, held
  // here until the next call; nullptr for any other row, left to TextureGrid::at.
  const uint32_t* samplesOfRow(const TextureGrid& grid, const GridRow& row, int channels);

private:
  // The u blends of one texture row, channel by channel.
  struct Blends {
    uint64_t serial = 0;
    size_t rowOffset = 0;
    int count = 0;
    int channels = 0;
    uint64_t lastUse = 0;
    std::vector<float> values;
  };

  const Blends& blendsOf(const TextureGrid& grid, size_t rowOffset, int count, int channels);
  static void blendRow(const TextureGrid& grid, size_t rowOffset, int count, int channels,
                       float* values);

  static constexpr size_t kKeptRows = 4;
  Blends kept_[kKeptRows];
  uint64_t uses_ = 0;
  std::vector<uint32_t> samples_;
};

} // namespace sketch
