#pragma once

#include <cstdint>
#include <memory>
#include <stop_token>
#include <vector>

// The black-and-white cut of two box blurs, sampled on a grid without making either blur
// as a whole picture. The picture is first read through a nearest-neighbour copy at
// scale 1 (texture sides below 10 become 10, and columns and rows may repeat or skip
// source pixels as the float index arithmetic falls), optionally inverted; each blur is
// the exact integer box mean of that copy with edge pixels repeated. Grid point (x, y)
// takes the bilinear sample of each blur one pixel up and to the left, and is cut (1)
// where the mean of the inner blur's three channels is below the outer blur's.
//
// Only the blurred rows and columns the grid's samples touch are computed; rows are
// split into runs, each computing its window sums exactly from the picture, so the result
// does not depend on the number of threads.
class BlurCutGrid {
public:
  // Whether the grid can take blurs of these radii: their window sums must stay below
  // 2^32 and divide exactly by the multiply-and-shift both blurs share.
  static bool handlesRadius(int32_t radius);
  // The side of the nearest-neighbour copy of a picture side.
  static int32_t textureSide(int32_t side);

  // `pixels` are width x height pixels of 4 bytes; bytes 1..3 are the colour. Both radii
  // must pass handlesRadius.
  BlurCutGrid(const uint8_t* pixels, int32_t width, int32_t height, bool inverted,
              int32_t innerRadius, int32_t outerRadius, int32_t stepX, int32_t stepY);

  // Fills every grid row; false when `stop` was requested on the way (rows left 0).
  bool compute(std::stop_token stop);

  int32_t columns() const { return m_columns; }
  int32_t rows() const { return m_rows; }
  // One byte per grid point of row m (y = m x stepY): 1 where cut, else 0.
  const uint8_t* row(int32_t m) const { return m_cuts.get() + size_t(m) * size_t(m_columns); }

private:
  struct Axis {
    std::vector<int32_t> sourceOf; // texture index -> source index
    int32_t textureSide = 0;
  };
  struct Sample {
    int32_t base = 0; // first of the two texture indices
    float weight = 0; // weight of the second
  };
  class BandWorker;

  static Axis axisOf(int32_t side);
  static Sample sampleAt(int32_t position, int32_t side, int32_t textureSide);
  void computeRows(BandWorker* blurs, int32_t first, int32_t end, const std::stop_token& stop);
  // The cuts of a grid row whose samples take nothing from the texture row below: `inner`
  // and `outer` are the two blurs' rows the samples fall on.
  void cutRowAlongUpper(const uint8_t* inner, const uint8_t* outer, uint8_t* cuts) const;
  // Finds the grid columns whose sample along a row is a texel at a fixed offset from the
  // column: their cuts are compared many at a time.
  void placeTexelColumns();

  const uint8_t* m_pixels;
  int32_t m_width;
  int32_t m_height;
  bool m_inverted;
  int32_t m_radius[2];
  int32_t m_stepY;
  Axis m_xAxis;
  Axis m_yAxis;
  int32_t m_columns = 0;
  int32_t m_rows = 0;
  // Sorted distinct texture columns the samples read, and per grid column the place of
  // its first column in that list (the second follows it).
  std::vector<int32_t> m_neededColumns;
  std::vector<int32_t> m_columnSlot;
  std::vector<float> m_columnWeight;
  // Grid columns n in [m_texelBegin, m_texelEnd) whose weight is 0 and whose slot is
  // n + m_texelShift take the cut of that texel; every other column is listed in
  // m_otherColumns. Empty range: every column is listed.
  int32_t m_texelShift = 0;
  int32_t m_texelBegin = 0;
  int32_t m_texelEnd = 0;
  std::vector<int32_t> m_otherColumns;
  // Left as allocated: every row is written by compute, so no thread waits for it to be
  // cleared first.
  std::unique_ptr<uint8_t[]> m_cuts;
};
