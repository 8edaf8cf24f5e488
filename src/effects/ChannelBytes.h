#pragma once

#include "engine/GridRow.h"

#include <array>
#include <cstdint>

// The stored bytes of a look whose every channel depends on the same channel's source byte
// alone: a table of 256 bytes per channel, made once per run, from which whole rows are
// stored.
class ChannelBytes {
public:
  // Fills the tables with byteOf(channel, sourceByte), channels 0 (red) to 2 (blue).
  template <typename ByteOf> void prepare(ByteOf byteOf) {
    for (int c = 0; c < 3; ++c)
      for (int v = 0; v < 256; ++v)
        m_bytes[size_t(c)][size_t(v)] = byteOf(c, v);
  }

  // Stores grid row `row`: each pixel's byte 0 from the source, its channels from the
  // tables, black where byte 0 is 0.
  void renderRow(const GridRow& row) const;

private:
  std::array<std::array<uint8_t, 256>, 3> m_bytes{};
};
