#pragma once

#include <cstdint>
#include <vector>

// The rows of fast_blur_argb with the same radius across and down (bytes 1..3 of 4-byte
// pixels, edge pixels repeated), one after another from any starting row: a band of rows
// can be blurred and worked on further while it is still in the core's cache. The bytes
// are those of fast_blur_argb; destination byte 0 is not written.
class ArgbBoxBlurSlider {
public:
  // Whether the window's totals stay below 2^31 at this radius (every radius up to 1450).
  static bool handles(int32_t radius);

  ArgbBoxBlurSlider(const uint8_t* src, int32_t width, int32_t height, int32_t srcRow,
                    int32_t radius);

  // The next blurRow gives row y.
  void start(int32_t y);
  // Writes the blurred row to `out` and moves one row down.
  void blurRow(uint8_t* out);

private:
  const uint8_t* rowAt(int64_t y) const;
  void firstTotals(uint32_t totals[4]) const;
  void divideRowScalar(int32_t from, uint32_t totals[4], uint8_t* out) const;

  const uint8_t* m_src;
  int32_t m_width, m_height, m_srcRow, m_radius;
  uint32_t m_count;
  double m_reciprocal;
  int32_t m_y = 0;
  // Column sums over the window's rows, one per byte of each pixel.
  std::vector<uint32_t> m_sums;
};
