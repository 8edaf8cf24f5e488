#include "kernels/Halftone.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "kernels/FastBlur.h"
#include "kernels/KernelThreads.h"
#include "kernels/LineRaster.h"

namespace {

// Rows per band of the posterize step.
constexpr int kMinBandRows = 16;

// ---- region means of the posterize step ------------------------------------------------

// Rows per band of the region fill at least: regions crossing a band border are merged
// after the bands are done.
constexpr int32_t kMinRegionBandRows = 64;

// Part of a region found inside one band that reaches a row the band shares with a
// neighbouring band: its seed (band coordinates) and its sums over the second picture.
struct RegionPiece {
  int32_t seedX, seedY;
  int64_t sumR, sumG, sumB, count;
};

// Pixels x0 .. x1 of row y.
struct RowRun {
  int32_t y, x0, x1;
};

// Collects a region of a band as flood_fill_average does, keeps the runs of its pixels
// (the fill meets them run by run) and notes, on the band's first and last rows when they border
// other bands, the piece each pixel joined.
class BandCollect : public CPixelProcessorAveragedCollect {
public:
  BandCollect(uint8_t* buffer, int32_t width, int32_t height, int32_t bpr, int32_t seedX,
              int32_t seedY, const uint8_t* second, int32_t* topPieces, int32_t* bottomPieces,
              int32_t piece, std::vector<RowRun>& runs)
      : CPixelProcessorAveragedCollect(buffer, width, height, bpr, seedX, seedY, second, bpr),
        m_topPieces(topPieces), m_bottomPieces(bottomPieces), m_piece(piece), m_runs(runs) {
    m_runs.clear();
  }

  void putPixel(int32_t x, int32_t y) {
    CPixelProcessorAveragedCollect::putPixel(x, y);
    if (!inside(x, y)) return;
    if (!m_runs.empty() && m_runs.back().y == y && x == m_runs.back().x1 + 1)
      m_runs.back().x1 = x;
    else if (!m_runs.empty() && m_runs.back().y == y && x == m_runs.back().x0 - 1)
      m_runs.back().x0 = x;
    else
      m_runs.push_back({y, x, x});
    if (y == 0 && m_topPieces) {
      m_topPieces[x] = m_piece;
      m_reachesBorder = true;
    }
    if (y == height() - 1 && m_bottomPieces) {
      m_bottomPieces[x] = m_piece;
      m_reachesBorder = true;
    }
  }
  bool reachesBorder() const { return m_reachesBorder; }

private:
  int32_t* m_topPieces;
  int32_t* m_bottomPieces;
  int32_t m_piece;
  std::vector<RowRun>& m_runs;
  bool m_reachesBorder = false;
};

// The word a finished region is painted with.
uint32_t regionWord(int64_t sumR, int64_t sumG, int64_t sumB, int64_t count) {
  const uint32_t r = uint32_t(sumR / count), g = uint32_t(sumG / count), b = uint32_t(sumB / count);
  return 2u | (r << 8) | (g << 16) | (b << 24);
}

// One band of rows of the region fill, with the pieces of its regions that reach the rows
// it shares with its neighbours.
struct RegionBand {
  int32_t first = 0, end = 0;
  std::vector<RegionPiece> pieces;
  std::vector<int32_t> topPieces, bottomPieces;
};

// Finds the regions of one band as the whole-picture walk would, and paints those that
// stay inside the band at once; the others become pieces.
void findBandRegions(const uint8_t* src, uint8_t* dst, int32_t width, RegionBand& band,
                     bool topBorder, bool bottomBorder) {
  const int32_t row = width * 4, rows = band.end - band.first;
  uint8_t* buffer = dst + int64_t(band.first) * row;
  const uint8_t* second = src + int64_t(band.first) * row;
  if (topBorder) band.topPieces.assign(size_t(width), -1);
  if (bottomBorder) band.bottomPieces.assign(size_t(width), -1);
  std::vector<RowRun> runs;
  for (int32_t y = 0; y < rows; ++y)
    for (int32_t x = 0; x < width; ++x) {
      if (buffer[int64_t(y) * row + int64_t(x) * 4] != 0) continue;
      const int32_t piece = int32_t(band.pieces.size());
      BandCollect collect(buffer, width, rows, row, x, y, second,
                          topBorder ? band.topPieces.data() : nullptr,
                          bottomBorder ? band.bottomPieces.data() : nullptr, piece, runs);
      CFloodFill<BandCollect, unsigned int>(collect).process();
      if (collect.m_count == 0) continue;
      if (!collect.reachesBorder()) {
        // The region is whole: paint the runs the collection met, as flood_fill would.
        const uint32_t word =
            regionWord(collect.m_sumR, collect.m_sumG, collect.m_sumB, collect.m_count);
        for (const RowRun& run : runs)
          for (int32_t at = run.x0; at <= run.x1; ++at)
            std::memcpy(buffer + int64_t(run.y) * row + int64_t(at) * 4, &word, 4);
      } else
        band.pieces.push_back(
            {x, y, collect.m_sumR, collect.m_sumG, collect.m_sumB, collect.m_count});
    }
}

int32_t rootOf(std::vector<int32_t>& parent, int32_t i) {
  while (parent[size_t(i)] != i) {
    parent[size_t(i)] = parent[size_t(parent[size_t(i)])];
    i = parent[size_t(i)];
  }
  return i;
}

// Paints each 4-connected region of one word of dst (byte 0 = 0 everywhere) with the word
// (2, mean red, mean green, mean blue) of src over the region, as flood_fill_average from
// every pixel in turn would. Bands of rows find their regions in parallel; pieces that meet
// across band borders are then joined and painted with the mean of the whole region.
void paintRegionMeans(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height) {
  const int32_t row = width * 4;
  const int bandCount =
      std::clamp(kernelThreadCount(), 1, std::max(1, height / kMinRegionBandRows));
  std::vector<RegionBand> bands(static_cast<size_t>(bandCount));
  for (int k = 0; k < bandCount; ++k) {
    bands[size_t(k)].first = int32_t(int64_t(height) * k / bandCount);
    bands[size_t(k)].end = int32_t(int64_t(height) * (k + 1) / bandCount);
  }
  runInRowBands(bandCount, 1, int64_t(width) * height / bandCount, [&](int first, int end) {
    for (int k = first; k < end; ++k)
      findBandRegions(src, dst, width, bands[size_t(k)], k > 0, k + 1 < bandCount);
  });

  std::vector<size_t> offsets(size_t(bandCount) + 1, 0);
  for (int k = 0; k < bandCount; ++k)
    offsets[size_t(k) + 1] = offsets[size_t(k)] + bands[size_t(k)].pieces.size();
  std::vector<int32_t> parent(offsets.back());
  for (size_t i = 0; i < parent.size(); ++i)
    parent[i] = int32_t(i);
  for (int k = 0; k + 1 < bandCount; ++k) {
    const RegionBand &upper = bands[size_t(k)], &lower = bands[size_t(k) + 1];
    const uint8_t* above = dst + int64_t(upper.end - 1) * row;
    const uint8_t* below = dst + int64_t(lower.first) * row;
    for (int32_t x = 0; x < width; ++x) {
      if (std::memcmp(above + int64_t(x) * 4, below + int64_t(x) * 4, 4) != 0) continue;
      const int32_t a = rootOf(parent, int32_t(offsets[size_t(k)]) + upper.bottomPieces[size_t(x)]);
      const int32_t b =
          rootOf(parent, int32_t(offsets[size_t(k) + 1]) + lower.topPieces[size_t(x)]);
      if (a != b) parent[size_t(std::max(a, b))] = std::min(a, b);
    }
  }

  std::vector<RegionPiece> totals(parent.size(), RegionPiece{0, 0, 0, 0, 0, 0});
  for (int k = 0; k < bandCount; ++k)
    for (size_t i = 0; i < bands[size_t(k)].pieces.size(); ++i) {
      const RegionPiece& piece = bands[size_t(k)].pieces[i];
      RegionPiece& total = totals[size_t(rootOf(parent, int32_t(offsets[size_t(k)] + i)))];
      total.sumR += piece.sumR;
      total.sumG += piece.sumG;
      total.sumB += piece.sumB;
      total.count += piece.count;
    }
  std::vector<uint32_t> words(parent.size());
  for (size_t i = 0; i < parent.size(); ++i) {
    const RegionPiece& total = totals[size_t(rootOf(parent, int32_t(i)))];
    words[i] = regionWord(total.sumR, total.sumG, total.sumB, total.count);
  }

  runInRowBands(bandCount, 1, int64_t(width) * height / bandCount, [&](int first, int end) {
    for (int k = first; k < end; ++k) {
      const RegionBand& band = bands[size_t(k)];
      uint8_t* buffer = dst + int64_t(band.first) * row;
      for (size_t i = 0; i < band.pieces.size(); ++i)
        flood_fill(buffer, width, band.end - band.first, row, band.pieces[i].seedX,
                   band.pieces[i].seedY, words[offsets[size_t(k)] + i]);
    }
  });
}

} // namespace

void smart_posterize(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t step,
                     int32_t blur, int32_t contrast) {
  if (width <= 0 || height <= 0) return;
  step = std::max(step, 1);
  blur = std::max(blur, 1);
  const int32_t row = width * 4;
  fast_blur_argb(src, dst, width, height, row, row, blur - 1, blur - 1);

  // Contrast and quantum depend on the byte alone.
  uint8_t levels[256];
  for (int32_t b = 0; b < 256; ++b) {
    int64_t v = ((int64_t(b) - 128) * contrast + 32768) >> 8;
    v = std::clamp<int64_t>(v, 0, 255);
    levels[b] = uint8_t(v - v % step);
  }
  runInRowBands(height, kMinBandRows, width, [&](int first, int end) {
    uint8_t* p = dst + int64_t(first) * row;
    uint8_t* const stop = dst + int64_t(end) * row;
    for (; p < stop; p += 4) {
      p[0] = 0;
      p[1] = levels[p[1]];
      p[2] = levels[p[2]];
      p[3] = levels[p[3]];
    }
  });

  paintRegionMeans(src, dst, width, height);
}
