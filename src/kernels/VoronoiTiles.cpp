#include "kernels/VoronoiTiles.h"

#include "kernels/KernelThreads.h"
#include "kernels/LineRaster.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace {

constexpr int32_t kMinRowsPerBand = 64;

// The root of run i's tree, halving the path on the way.
template <class Parents, class Index> Index findRoot(Parents& parent, Index i) {
  while (parent[size_t(i)] != i) {
    parent[size_t(i)] = parent[size_t(parent[size_t(i)])];
    i = parent[size_t(i)];
  }
  return i;
}

// Links two runs' trees under the smaller root: a tile's root stays its first run in
// reading order, which holds the tile's first pixel.
template <class Parents, class Index> void unite(Parents& parent, Index a, Index b) {
  a = findRoot(parent, a);
  b = findRoot(parent, b);
  if (a < b)
    parent[size_t(b)] = a;
  else if (b < a)
    parent[size_t(a)] = b;
}

// The first border column at or after x, or width; eight mask bytes at a time.
int32_t nextBorder(const uint8_t* mask, int32_t x, int32_t width) {
  for (; x + 8 <= width; x += 8) {
    uint64_t word;
    std::memcpy(&word, mask + x, 8);
    if (word != 0) {
      const int zeros = std::endian::native == std::endian::little ? std::countr_zero(word)
                                                                   : std::countl_zero(word);
      return x + zeros / 8;
    }
  }
  while (x < width && !mask[x])
    ++x;
  return x;
}

// Calls join(a, b) for every pair of runs, a from the upper row [a0, a1) and b from the
// lower row [b0, b1), that share a column.
template <class Runs, class Join>
void joinTouchingRuns(const Runs& runs, int64_t a0, int64_t a1, int64_t b0, int64_t b1, Join join) {
  while (a0 < a1 && b0 < b1) {
    const auto& upper = runs[size_t(a0)];
    const auto& lower = runs[size_t(b0)];
    if (upper.begin < lower.end && lower.begin < upper.end) join(a0, b0);
    if (upper.end < lower.end)
      ++a0;
    else
      ++b0;
  }
}

} // namespace

void VoronoiTiles::build(const float* edges, int edgeCount, const uint8_t* source, int32_t width,
                         int32_t height) {
  m_width = std::max(width, 0);
  m_height = std::max(height, 0);
  m_bands.clear();
  m_rowFirstRun.assign(size_t(m_height) + 1, 0);
  if (m_width == 0 || m_height == 0) return;
  m_mask.resize(size_t(m_width) * size_t(m_height));

  const int32_t bandCount =
      std::clamp(m_height / kMinRowsPerBand, 1, std::max(1, kernelThreadCount()));
  m_bands.resize(size_t(bandCount));
  for (int32_t b = 0; b < bandCount; ++b) {
    m_bands[size_t(b)].firstRow = int32_t(int64_t(m_height) * b / bandCount);
    m_bands[size_t(b)].endRow = int32_t(int64_t(m_height) * (b + 1) / bandCount);
  }
  runInRowBands(bandCount, 1, int64_t(m_width) * kMinRowsPerBand, [&](int first, int end) {
    for (int b = first; b < end; ++b) {
      Band& band = m_bands[size_t(b)];
      drawBorders(edges, edgeCount, band.firstRow, band.endRow);
      findRuns(band);
    }
  });
  joinBands(source);
}

void VoronoiTiles::drawBorders(const float* edges, int edgeCount, int32_t firstRow,
                               int32_t endRow) {
  uint8_t* rows = m_mask.data() + size_t(firstRow) * size_t(m_width);
  std::memset(rows, 0, size_t(endRow - firstRow) * size_t(m_width));
  for (int i = 0; i < edgeCount; ++i) {
    const float* e = edges + size_t(i) * 4;
    if (!std::isfinite(e[0]) || !std::isfinite(e[1]) || !std::isfinite(e[2]) ||
        !std::isfinite(e[3]))
      continue;
    const int32_t y1 = int32_t(e[1]), y2 = int32_t(e[3]);
    if (std::max(y1, y2) < firstRow || std::min(y1, y2) >= endRow) continue;
    // The band's rows as a buffer of their own: the line's pixels shift with it.
    draw_line_byte(rows, m_width, endRow - firstRow, m_width, int32_t(e[0]), y1 - firstRow,
                   int32_t(e[2]), y2 - firstRow, 1);
  }
}

void VoronoiTiles::findRuns(Band& band) const {
  // Cells of a few pixels: a run every few columns.
  const size_t expected = size_t(band.endRow - band.firstRow) * size_t(m_width / 6 + 1);
  band.runs.reserve(expected);
  band.parent.reserve(expected);
  band.rowFirst.reserve(size_t(band.endRow - band.firstRow) + 1);
  band.rowFirst.assign(1, 0);
  for (int32_t y = band.firstRow; y < band.endRow; ++y) {
    const uint8_t* mask = m_mask.data() + size_t(y) * size_t(m_width);
    for (int32_t x = 0; x < m_width;) {
      if (mask[x]) {
        ++x;
        continue;
      }
      const int32_t begin = x;
      x = nextBorder(mask, x, m_width);
      band.parent.push_back(int32_t(band.runs.size()));
      band.runs.push_back({begin, x});
    }
    band.rowFirst.push_back(int64_t(band.runs.size()));
    const size_t r = band.rowFirst.size() - 1;
    if (r >= 2)
      joinTouchingRuns(band.runs, band.rowFirst[r - 2], band.rowFirst[r - 1], band.rowFirst[r - 1],
                       band.rowFirst[r],
                       [&](int64_t a, int64_t b) { unite(band.parent, int32_t(a), int32_t(b)); });
  }
}

void VoronoiTiles::joinBands(const uint8_t* source) {
  const size_t bandCount = m_bands.size();
  m_bandFirstRun.assign(bandCount + 1, 0);
  for (size_t b = 0; b < bandCount; ++b)
    m_bandFirstRun[b + 1] = m_bandFirstRun[b] + int64_t(m_bands[b].runs.size());
  const size_t total = size_t(m_bandFirstRun[bandCount]);
  m_runs.resize(total);
  m_parent.resize(total);
  m_word.resize(total);
  m_rowFirstRun.assign(size_t(m_height) + 1, int64_t(total));

  runInRowBands(int(bandCount), 1, int64_t(m_width) * kMinRowsPerBand, [&](int first, int end) {
    for (int b = first; b < end; ++b) {
      const Band& band = m_bands[size_t(b)];
      const int64_t offset = m_bandFirstRun[size_t(b)];
      std::copy(band.runs.begin(), band.runs.end(), m_runs.data() + offset);
      for (size_t i = 0; i < band.parent.size(); ++i)
        m_parent[size_t(offset) + i] = offset + band.parent[i];
      for (int32_t y = band.firstRow; y < band.endRow; ++y)
        m_rowFirstRun[size_t(y)] = offset + band.rowFirst[size_t(y - band.firstRow)];
    }
  });

  for (size_t b = 1; b < bandCount; ++b) {
    const int32_t y = m_bands[b].firstRow;
    joinTouchingRuns(m_runs, m_rowFirstRun[size_t(y - 1)], m_rowFirstRun[size_t(y)],
                     m_rowFirstRun[size_t(y)], m_rowFirstRun[size_t(y + 1)],
                     [&](int64_t a, int64_t c) { unite(m_parent, a, c); });
  }

  // A tile's word comes from its root run's first pixel; the other runs then copy it.
  const size_t sourceRow = size_t(m_width) * 4;
  runInRowBands(m_height, 16, int64_t(m_width), [&](int first, int end) {
    for (int64_t y = first; y < end; ++y)
      for (int64_t i = m_rowFirstRun[size_t(y)]; i < m_rowFirstRun[size_t(y) + 1]; ++i) {
        if (m_parent[size_t(i)] != i) continue;
        const uint8_t* s = source + size_t(y) * sourceRow + size_t(m_runs[size_t(i)].begin) * 4;
        m_word[size_t(i)] =
            uint32_t(kTile) | uint32_t(s[1]) << 8 | uint32_t(s[2]) << 16 | uint32_t(s[3]) << 24;
      }
  });
  runInRowBands(int(bandCount), 1, int64_t(m_width) * kMinRowsPerBand, [&](int first, int end) {
    for (int64_t i = m_bandFirstRun[size_t(first)]; i < m_bandFirstRun[size_t(end)]; ++i) {
      const int64_t r = root(i);
      if (r != i) m_word[size_t(i)] = m_word[size_t(r)];
    }
  });
}

int64_t VoronoiTiles::root(int64_t run) const {
  while (m_parent[size_t(run)] != run)
    run = m_parent[size_t(run)];
  return run;
}

void VoronoiTiles::paintRows(uint8_t* texture, int32_t firstRow, int32_t endRow) const {
  // Rows are laid out as words, then copied into the texture's bytes whole.
  std::vector<uint32_t> words(static_cast<size_t>(m_width), kBorder);
  for (int32_t y = firstRow; y < endRow; ++y) {
    int32_t x = 0;
    for (int64_t r = m_rowFirstRun[size_t(y)]; r < m_rowFirstRun[size_t(y) + 1]; ++r) {
      const Run& run = m_runs[size_t(r)];
      std::fill(words.begin() + x, words.begin() + run.begin, uint32_t(kBorder));
      std::fill(words.begin() + run.begin, words.begin() + run.end, m_word[size_t(r)]);
      x = run.end;
    }
    std::fill(words.begin() + x, words.end(), uint32_t(kBorder));
    std::memcpy(texture + size_t(y) * size_t(m_width) * 4, words.data(), size_t(m_width) * 4);
  }
}

void VoronoiTiles::paint(uint8_t* texture, int32_t rowStep) const {
  if (rowStep <= 1) {
    runInRowBands(m_height, 16, int64_t(m_width),
                  [&](int first, int end) { paintRows(texture, first, end); });
    return;
  }
  const int32_t rows = (m_height + rowStep - 1) / rowStep;
  runInRowBands(rows, 16, int64_t(m_width), [&](int first, int end) {
    for (int32_t k = first; k < end; ++k)
      paintRows(texture, k * rowStep, k * rowStep + 1);
  });
}
