#pragma once

#include "platform/graphics/Image.h"

#include <array>
#include <cstdint>

namespace app {

// The four 256-bin histograms of a photo shown by the levels view: luminance
// (0.3 R + 0.59 G + 0.11 B in single precision, truncated) and red, green and blue.
// Each bin is capped at about 1.95 % of the pixels so that one dominant tone does not
// flatten the rest of the curve. Pixels with alpha count as drawn over black.
struct HistogramTables {
  using Table = std::array<std::uint64_t, 256>;
  Table luminance{};
  Table red{};
  Table green{};
  Table blue{};

  // (5 × pixels) / 256, at least 1 so that a tiny image still shows its tones.
  static std::uint64_t capForSize(std::uint64_t width, std::uint64_t height);
  // Counts every pixel; large images are counted in parallel row bands (the result does
  // not depend on the split). Safe to call from any thread.
  static HistogramTables build(const graphics::Image& image);
  static std::uint8_t luminanceBin(std::uint8_t red, std::uint8_t green, std::uint8_t blue);
};

} // namespace app
