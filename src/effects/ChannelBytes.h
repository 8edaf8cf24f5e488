#pragma once

#include "engine/GridRow.h"
#include "engine/PixelStore.h"

#include <array>
#include <cstdint>
#include <optional>

// The stored bytes of a look whose every channel depends on the same channel's source byte
// alone: a table of 256 bytes per channel, made once per run, from which whole rows are
// stored.
class ChannelBytes {
public:
  using Tables = std::array<std::array<uint8_t, 256>, 3>;

  // Fills the tables from colourOfGrey(v): the look's colour of a pixel whose three channels
  // hold v, each byte taken to [0, 1] as sourcePixel reads it; each channel stores as
  // storePixel would store it.
  template <typename ColourOfGrey> void prepareFromGrey(ColourOfGrey colourOfGrey) {
    for (int v = 0; v < 256; ++v) {
      const float unit = float(v) * (1.0f / 255.0f);
      const pixel_t p = colourOfGrey(pixel_t{unit, unit, unit});
      m_bytes[0][size_t(v)] = channelByte(p.r);
      m_bytes[1][size_t(v)] = channelByte(p.g);
      m_bytes[2][size_t(v)] = channelByte(p.b);
    }
    m_flips = flipMaskOf(m_bytes);
  }

  // Stores grid row `row`: each pixel's byte 0 from the source, its channels from the
  // tables, black where byte 0 is 0.
  void renderRow(const GridRow& row) const;

  // The word mask that gives every channel's bytes by flipping bits, where each table either
  // keeps its byte or inverts it; nothing for any other tables.
  static std::optional<uint32_t> flipMaskOf(const Tables& tables);

private:
  // Pixel by pixel through the tables: what every wider path must store.
  void renderTableRow(const GridRow& row) const;

  Tables m_bytes{};
  std::optional<uint32_t> m_flips;
};
