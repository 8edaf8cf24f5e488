#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The 4-connected regions of equal 32-bit words in a band of rows, found as runs of equal
// words on each row joined to the runs they touch on the row above, with each region's
// sums of bytes 1..3 of a second picture of the same layout over its pixels.
class RegionRuns {
public:
  // Pixels x0 .. x1 of one row with one word; `root` is the first run of its region.
  struct Run {
    int32_t x0, x1;
    uint32_t word;
    int32_t root;
  };
  struct Sums {
    int64_t red, green, blue, count;
  };

  // Starts a band of rows `width` pixels wide.
  void start(int32_t width);
  // Adds the band's next row of words, summing over the same row of `second` (width × 4
  // bytes).
  void addRow(const uint32_t* words, const uint8_t* second);
  // Ends the band: afterwards every run's root is the first run of its region and that
  // run's sums are the region's.
  void finish();

  int32_t rows() const { return int32_t(m_rowStarts.size()) - 1; }
  // The runs of row y in order of x.
  const Run* rowBegin(int32_t y) const { return m_runs.data() + m_rowStarts[size_t(y)]; }
  const Run* rowEnd(int32_t y) const { return m_runs.data() + m_rowStarts[size_t(y) + 1]; }
  const std::vector<Run>& runs() const { return m_runs; }
  const Sums& sums(int32_t run) const { return m_sums[size_t(run)]; }

private:
  void appendRow(const uint32_t* words, const uint8_t* second, int32_t width);
  void joinRows(int32_t upperBegin, int32_t lowerBegin, int32_t lowerEnd);
  int32_t findRoot(int32_t run);
  void resolveRoots();

  std::vector<Run> m_runs;
  std::vector<Sums> m_sums;
  std::vector<int32_t> m_rowStarts;
  int32_t m_width = 0;
};
