// The halftone overlays store eight pixels at a time, the colour one from a table of stored
// bytes, the grey one from byte units worked out without a table: every colour and dot byte
// must give the bytes of the double steps they stand for.

#include "effects/HalftoneOverlay.h"
#include "effects/HalftoneMath.h"
#include "effects/TextureRows.h"
#include "kernels/ProcessorFeatures.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace {

// A row of every colour from `first` on, alpha 0 at every 13th pixel, and dot bytes that
// are 0 or 255 (the commonest, and exact on a byte boundary for many greys) at two pixels
// of three, else spread over all bytes.
struct OverlayRow {
  static constexpr int32_t kWidth = 4093;
  std::vector<uint8_t> base, dots;

  explicit OverlayRow(uint32_t first) : base(size_t(kWidth) * 4), dots(size_t(kWidth) * 4) {
    for (uint32_t x = 0; x < uint32_t(kWidth); ++x) {
      const uint32_t colour = (first + x) & 0xffffff, n = first + x;
      uint8_t* b = &base[size_t(x) * 4];
      b[0] = n % 13 == 0 ? 0 : 255;
      b[1] = uint8_t(colour);
      b[2] = uint8_t(colour >> 8);
      b[3] = uint8_t(colour >> 16);
      for (uint32_t c = 1; c <= 3; ++c)
        dots[size_t(x) * 4 + c] =
            uint8_t((n + c) % 3 == 0 ? n * 7 + c * 85 : ((n + c) % 3) * 255 - 255);
    }
  }
};

// What the per-pixel steps store for a dot byte on a base: the overlay in double on the
// channel or the grey ((g + r) + b) ÷ 3 of the units, truncated, stored as a texel byte.
std::vector<uint8_t> referenceRow(const OverlayRow& row, halftone::DotBase on) {
  const double* unit = halftone::byteUnits();
  const std::array<uint8_t, 256>& stored = storedTexelBytes();
  std::vector<uint8_t> out(row.base.size());
  for (size_t i = 0; i < out.size(); i += 4) {
    const uint8_t* b = &row.base[i];
    const double grey = (unit[b[2]] + unit[b[1]] + unit[b[3]]) / 3.0;
    out[i] = b[0];
    for (size_t c = 1; c <= 3; ++c) {
      const double under = on == halftone::DotBase::Grey ? grey : unit[b[c]];
      out[i + c] = b[0] == 0 ? 0 : stored[halftone::overlayByte(under, unit[row.dots[i + c]])];
    }
  }
  return out;
}

std::vector<uint8_t> storedRow(const OverlayRow& row, halftone::DotBase on) {
  std::vector<uint8_t> out(row.base.size());
  GridRow grid;
  grid.width = OverlayRow::kWidth;
  grid.source = row.base.data();
  grid.target = out.data();
  if (on == halftone::DotBase::Grey)
    halftone::storeOverlaidGreyRow(row.base.data(), row.dots.data(), grid);
  else
    halftone::storeOverlaidRow(row.base.data(), row.dots.data(), grid);
  return out;
}

// overlayOnSource's bytes, stored as renderTexelRow stores them.
std::vector<uint8_t> overlaidRow(const OverlayRow& row, halftone::DotBase on) {
  std::vector<uint8_t> out = row.dots;
  halftone::overlayOnSource(row.base.data(), out.data(), size_t(OverlayRow::kWidth), on);
  const std::array<uint8_t, 256>& stored = storedTexelBytes();
  for (size_t i = 0; i < out.size(); i += 4) {
    out[i] = row.base[i];
    for (size_t c = 1; c <= 3; ++c)
      out[i + c] = row.base[i] == 0 ? 0 : stored[out[i + c]];
  }
  return out;
}

TEST(HalftoneOverlay, EveryColourAndDotByteStoresAsTheDoubleStepsGive) {
  for (const bool wide : {true, false}) {
    processor_features::setLevelCap(wide ? processor_features::Level::avx512
                                         : processor_features::Level::sse);
    for (const halftone::DotBase on : {halftone::DotBase::Grey, halftone::DotBase::Colour}) {
      size_t badRows = 0;
      // Every colour once, the grey overlay (the one by arithmetic) twice with other dots.
      const uint32_t end = on == halftone::DotBase::Grey ? 2u << 24 : 1u << 24;
      const uint32_t step = wide ? OverlayRow::kWidth : OverlayRow::kWidth * 61;
      for (uint32_t first = 0; first < end; first += step) {
        const OverlayRow row(first);
        const std::vector<uint8_t> expected = referenceRow(row, on);
        badRows +=
            size_t(storedRow(row, on) != expected) + size_t(overlaidRow(row, on) != expected);
      }
      EXPECT_EQ(badRows, 0u) << (on == halftone::DotBase::Grey ? "grey" : "colour") << " wide "
                             << wide;
    }
  }
  processor_features::setLevelCap(processor_features::Level::avx512);
}

} // namespace
