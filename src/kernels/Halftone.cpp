#include "kernels/Halftone.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <emmintrin.h>
#include <vector>

#include "kernels/FastBlur.h"
#include "kernels/KernelThreads.h"
#include "kernels/LineRaster.h"

namespace {

// Screen angles in radians: red 15 degrees, green 75 degrees, blue 0 degrees.
const float angles[3] = {0.2617994f, 1.3089969f, 0.0f};

// Beyond any picture's size; keeps the cell loops finite for absurd radii.
constexpr float kMaxRadius = 65536.0f;

// Rows per band of the posterize step.
constexpr int kMinBandRows = 16;
// Rows per strip of the dot screens at least: a dot on a strip's border has its mean
// computed once for each strip it reaches.
constexpr int32_t kStripRows = 32;

// Rewrites channel byte v by a dot's factor. With factor 1 it returns v for every byte,
// so a dot only ever changes the channel of its own screen.
uint8_t rewritten(uint8_t v, float factor) {
  return uint8_t(int(float(v) * 0.003921569f * factor * 255.0f));
}

// Pixel index of a sample position, -1 when outside the image.
int32_t sampleIndex(float position, int32_t size) {
  const int32_t i = int32_t(position);
  return position > -1.0f && i < size ? i : -1;
}

// First cell step whose sample can lie inside the image.
int32_t firstStep(float base) {
  return std::max(0, int32_t(std::floor(-1.0f - base)));
}

// The samples centre - r + 0, 1, ... < centre + r of one axis of a dot's cell that land
// on a pixel: their pixel indices and the squared distances from the centre.
struct AxisSpan {
  const int32_t* pixels;
  const float* squares;
  size_t count;
};

// The cell samples of one axis (`size` pixels) for every dot centre the screens draw,
// taken once per run; for cells too large to keep per centre they are taken per dot
// into a caller's scratch.
class AxisSamples {
public:
  AxisSamples(int32_t size, float r, int32_t cells)
      : m_size(size), m_r(r), m_cells(cells), m_low(int32_t(std::floor(-r)) - 1),
        m_high(int32_t(std::ceil(float(size) + r)) + 1) {
    const int64_t entries = int64_t(m_high - m_low) * cells;
    if (entries > kMaxTableEntries) return;
    m_pixels.resize(size_t(entries));
    m_squares.resize(size_t(entries));
    m_counts.resize(size_t(m_high - m_low));
    for (int32_t centre = m_low; centre < m_high; ++centre) {
      const size_t at = size_t(centre - m_low);
      m_counts[at] =
          take(centre, m_pixels.data() + at * size_t(cells), m_squares.data() + at * size_t(cells));
    }
  }

  // Scratch must hold a cell's samples.
  AxisSpan of(int32_t centre, int32_t* pixelScratch, float* squareScratch) const {
    if (!m_counts.empty() && centre >= m_low && centre < m_high) {
      const size_t at = size_t(centre - m_low);
      return {m_pixels.data() + at * size_t(m_cells), m_squares.data() + at * size_t(m_cells),
              m_counts[at]};
    }
    return {pixelScratch, squareScratch, take(centre, pixelScratch, squareScratch)};
  }

private:
  static constexpr int64_t kMaxTableEntries = int64_t(1) << 20;

  size_t take(int32_t centre, int32_t* pixels, float* squares) const {
    size_t count = 0;
    const float base = float(centre) - m_r;
    for (int32_t i = firstStep(base); i < m_cells; ++i) {
      const float p = base + float(i);
      if (p >= float(m_size)) break;
      const int32_t at = sampleIndex(p, m_size);
      if (at < 0) continue;
      const float d = float(centre) - p;
      pixels[count] = at;
      squares[count] = d * d;
      ++count;
    }
    return count;
  }

  int32_t m_size;
  float m_r;
  int32_t m_cells, m_low, m_high;
  std::vector<int32_t> m_pixels;
  std::vector<float> m_squares;
  std::vector<size_t> m_counts;
};

// One thread's room for the samples of a dot whose cell has no table.
struct CellScratch {
  explicit CellScratch(int32_t cells)
      : columns(size_t(cells)), rows(size_t(cells)), columnSquares(size_t(cells)),
        rowSquares(size_t(cells)), distances(size_t(cells)) {}
  std::vector<int32_t> columns, rows;
  std::vector<float> columnSquares, rowSquares;
  // Distances from the centre ÷ r of one row's samples.
  std::vector<float> distances;
};

struct Screen {
  const uint8_t* src;
  uint8_t* dst;
  int32_t width;
  float r;
  int channel; // 1, 2 or 3
  const AxisSamples* columnSamples;
  const AxisSamples* rowSamples;

  int64_t cellSum(const AxisSpan& rows, const AxisSpan& columns) const {
    int64_t sum = 0;
    for (size_t j = 0; j < rows.count; ++j) {
      const uint8_t* row = src + int64_t(rows.pixels[j]) * width * 4 + channel;
      for (size_t n = 0; n < columns.count; ++n)
        sum += row[int64_t(columns.pixels[n]) * 4];
    }
    return sum;
  }

  // sqrt(column square + row square) ÷ r of each column, four at a time: the same
  // single-precision steps as one at a time.
  void rowDistances(const AxisSpan& columns, float rowSquare, float* distances) const {
    const __m128 rowSquares = _mm_set1_ps(rowSquare), radii = _mm_set1_ps(r);
    size_t n = 0;
    for (; n + 4 <= columns.count; n += 4)
      _mm_storeu_ps(
          distances + n,
          _mm_div_ps(_mm_sqrt_ps(_mm_add_ps(_mm_loadu_ps(columns.squares + n), rowSquares)),
                     radii));
    for (; n < columns.count; ++n)
      distances[n] = std::sqrt(columns.squares[n] + rowSquare) / r;
  }

  // The rewrite of the channel byte of one sample of a dot's row.
  void drawSample(uint8_t* row, int32_t column, float dist, float rho) const {
    if (dist > rho) return;
    const float t = (rho - dist) * r;
    const float f = t <= 2.0f ? 1.0f - 0.5f * t : 0.0f;
    uint8_t* d = row + int64_t(column) * 4 + channel;
    *d = rewritten(*d, f);
  }

  // Rewrites the channel bytes of one row of a dot. Four neighbouring pixels at a time
  // take the same single-precision steps side by side, those beyond the dot with factor
  // 1, which keeps every byte: no branch on the dot's edge.
  void drawRow(uint8_t* row, const AxisSpan& columns, const float* distances, float rho) const {
    const __m128 rhos = _mm_set1_ps(rho), radii = _mm_set1_ps(r), ones = _mm_set1_ps(1.0f),
                 halves = _mm_set1_ps(0.5f), twos = _mm_set1_ps(2.0f),
                 unit = _mm_set1_ps(0.003921569f), full = _mm_set1_ps(255.0f);
    const __m128i shift = _mm_cvtsi32_si128(channel * 8);
    const __m128i low = _mm_set1_epi32(0xFF), lane = _mm_sll_epi32(low, shift);
    size_t n = 0;
    for (; n + 4 <= columns.count; n += 4) {
      const int32_t column = columns.pixels[n];
      if (columns.pixels[n + 3] - column != 3) {
        for (size_t k = n; k < n + 4; ++k)
          drawSample(row, columns.pixels[k], distances[k], rho);
        continue;
      }
      const __m128 dist = _mm_loadu_ps(distances + n);
      const __m128 beyond = _mm_cmpgt_ps(dist, rhos);
      const __m128 t = _mm_mul_ps(_mm_sub_ps(rhos, dist), radii);
      const __m128 ramp =
          _mm_and_ps(_mm_cmple_ps(t, twos), _mm_sub_ps(ones, _mm_mul_ps(halves, t)));
      const __m128 f = _mm_or_ps(_mm_and_ps(beyond, ones), _mm_andnot_ps(beyond, ramp));
      uint8_t* at = row + int64_t(column) * 4;
      const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
      const __m128 bytes = _mm_cvtepi32_ps(_mm_and_si128(_mm_srl_epi32(pixels, shift), low));
      const __m128i out =
          _mm_cvttps_epi32(_mm_mul_ps(_mm_mul_ps(_mm_mul_ps(bytes, unit), f), full));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(at),
                       _mm_or_si128(_mm_andnot_si128(lane, pixels),
                                    _mm_sll_epi32(_mm_and_si128(out, low), shift)));
    }
    for (; n < columns.count; ++n)
      drawSample(row, columns.pixels[n], distances[n], rho);
  }

  // Draws the dot centred at (x, y) on rows firstRow .. endRow - 1; its size comes from
  // the mean of its whole cell.
  void drawDot(int32_t x, int32_t y, int32_t firstRow, int32_t endRow, CellScratch& scratch) const {
    const AxisSpan rows = rowSamples->of(y, scratch.rows.data(), scratch.rowSquares.data());
    const AxisSpan columns =
        columnSamples->of(x, scratch.columns.data(), scratch.columnSquares.data());
    if (rows.count == 0 || columns.count == 0) return;
    const int64_t mean = cellSum(rows, columns) / int64_t(rows.count * columns.count);
    const float rho = (255.0f - 0.5f * float(mean)) / 255.0f;
    for (size_t j = 0; j < rows.count; ++j) {
      const int32_t iy = rows.pixels[j];
      if (iy < firstRow || iy >= endRow) continue;
      const float rowSquare = rows.squares[j];
      uint8_t* row = dst + int64_t(iy) * width * 4;
      float* distances = scratch.distances.data();
      rowDistances(columns, rowSquare, distances);
      drawRow(row, columns, distances, rho);
    }
  }
};

// The dot lattice of one screen: lattice coordinate a is the a-th value of the walk
// -reach, -reach + step, ... < reach, summed in float exactly as the walk does; dot
// (a, b) sits at (int(w[b] c - w[a] s), int(w[b] s + w[a] c)). Dots are drawn for a,
// then b, ascending. With 0 <= s, c both coordinates grow with b, so the dots of a row
// range are found by bisection.
class Lattice {
public:
  Lattice(const std::vector<float>& walk, float s, float c, int32_t lowX, int32_t highX)
      : m_walk(walk), m_s(s), m_c(c), m_columnFirst(walk.size()), m_columnEnd(walk.size()) {
    auto xOf = [this](size_t a, size_t b) { return x(a, b); };
    for (size_t a = 0; a < walk.size(); ++a) {
      m_columnFirst[a] = firstReaching(a, lowX, 0, walk.size(), xOf);
      m_columnEnd[a] = firstReaching(a, highX, m_columnFirst[a], walk.size(), xOf);
    }
  }

  int32_t x(size_t a, size_t b) const { return int32_t(m_walk[b] * m_c - m_walk[a] * m_s); }
  int32_t y(size_t a, size_t b) const { return int32_t(m_walk[b] * m_s + m_walk[a] * m_c); }

  size_t size() const { return m_walk.size(); }
  // The b of row a whose x lies in lowX .. highX - 1.
  size_t columnFirst(size_t a) const { return m_columnFirst[a]; }
  size_t columnEnd(size_t a) const { return m_columnEnd[a]; }

  // The first b in low .. high - 1 of row a whose coordinate `of` reaches at least
  // `limit`; high when none does.
  template <class Coordinate>
  size_t firstReaching(size_t a, int32_t limit, size_t low, size_t high, Coordinate of) const {
    while (low < high) {
      const size_t mid = low + (high - low) / 2;
      if (of(a, mid) < limit)
        low = mid + 1;
      else
        high = mid;
    }
    return low;
  }

private:
  const std::vector<float>& m_walk;
  float m_s, m_c;
  std::vector<size_t> m_columnFirst, m_columnEnd;
};

// Columns a dot's centre may have and still reach the picture.
int32_t lowestColumn(float r) {
  return int32_t(std::floor(-r)) - 1;
}
int32_t columnLimit(int32_t width, float r) {
  return int32_t(std::ceil(float(width) + r)) + 1;
}

// Draws every dot of the screen that reaches rows firstRow .. endRow - 1, in lattice
// order, onto those rows only: each pixel meets the same dots in the same order as in a
// walk over the whole picture.
void drawScreenRows(const Screen& screen, const Lattice& lattice, int32_t height, int32_t firstRow,
                    int32_t endRow, CellScratch& scratch) {
  const float r = screen.r;
  // A dot at y touches rows int(y - r) - 1 .. int(y + r) + 1 at most.
  const int32_t reachRows = int32_t(std::ceil(r)) + 2;
  const int32_t lowY = firstRow - reachRows, highY = endRow + reachRows;
  auto yOf = [&](size_t a, size_t b) { return lattice.y(a, b); };
  for (size_t a = 0; a < lattice.size(); ++a) {
    size_t first = lattice.columnFirst(a), end = lattice.columnEnd(a);
    if (first >= end || lattice.y(a, end - 1) < lowY || lattice.y(a, first) >= highY) continue;
    first = lattice.firstReaching(a, lowY, first, end, yOf);
    end = lattice.firstReaching(a, highY, first, end, yOf);
    for (size_t b = first; b < end; ++b) {
      const int32_t x = lattice.x(a, b), y = lattice.y(a, b);
      if (float(x) < -r || float(x) >= float(screen.width) + r || float(y) < -r ||
          float(y) >= float(height) + r)
        continue;
      screen.drawDot(x, y, firstRow, endRow, scratch);
    }
  }
}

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

// Collects a region of a band as flood_fill_average does and notes, on the band's first
// and last rows when they border other bands, the piece each pixel joined.
class BandCollect : public CPixelProcessorAveragedCollect {
public:
  BandCollect(uint8_t* buffer, int32_t width, int32_t height, int32_t bpr, int32_t seedX,
              int32_t seedY, const uint8_t* second, int32_t* topPieces, int32_t* bottomPieces,
              int32_t piece)
      : CPixelProcessorAveragedCollect(buffer, width, height, bpr, seedX, seedY, second, bpr),
        m_topPieces(topPieces), m_bottomPieces(bottomPieces), m_piece(piece) {}

  void putPixel(int32_t x, int32_t y) {
    CPixelProcessorAveragedCollect::putPixel(x, y);
    if (!inside(x, y)) return;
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
  for (int32_t y = 0; y < rows; ++y)
    for (int32_t x = 0; x < width; ++x) {
      if (buffer[int64_t(y) * row + int64_t(x) * 4] != 0) continue;
      const int32_t piece = int32_t(band.pieces.size());
      BandCollect collect(buffer, width, rows, row, x, y, second,
                          topBorder ? band.topPieces.data() : nullptr,
                          bottomBorder ? band.bottomPieces.data() : nullptr, piece);
      CFloodFill<BandCollect, unsigned int>(collect).process();
      if (collect.m_count == 0) continue;
      if (!collect.reachesBorder())
        flood_fill(buffer, width, rows, row, x, y,
                   regionWord(collect.m_sumR, collect.m_sumG, collect.m_sumB, collect.m_count));
      else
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

void color_halftone(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, float radius) {
  if (width <= 0 || height <= 0) return;
  const float r = radius >= 1.0f ? std::min(radius, kMaxRadius) : 1.0f;
  const float d = 2.0f * r;
  const float reach = std::sqrt(float(width) * float(width) + float(height) * float(height));
  const float step = 0.75f * d;
  const int32_t cells = int32_t(std::ceil(2.0f * r));

  std::vector<float> walk;
  for (float u = -reach; u < reach; u += step)
    walk.push_back(u);

  const AxisSamples columnSamples(width, r, cells), rowSamples(height, r, cells);
  std::vector<Lattice> lattices;
  std::vector<Screen> screens;
  for (int k = 0; k < 3; ++k) {
    lattices.emplace_back(walk, std::sin(angles[k]), std::cos(angles[k]), lowestColumn(r),
                          columnLimit(width, r));
    screens.push_back(Screen{src, dst, width, r, k + 1, &columnSamples, &rowSamples});
  }

  // Screens at steep angles walk the picture almost column by column: draw in strips
  // of few rows so that each strip's pixels stay in the cache while its dots are drawn.
  // Strips several cells high, so that few dots have their mean taken twice.
  const int32_t stripRows = int32_t(std::min<int64_t>(
      std::max<int64_t>(kStripRows, int64_t(cells) * 4), std::max<int32_t>(height, 1)));
  const int strips = int((int64_t(height) + stripRows - 1) / stripRows);
  runInRowBands(strips, 1, int64_t(width) * stripRows * 16, [&](int firstStrip, int endStrip) {
    CellScratch scratch(cells);
    for (int strip = firstStrip; strip < endStrip; ++strip) {
      const int32_t first = strip * stripRows;
      const int32_t end = int32_t(std::min<int64_t>(height, int64_t(first) + stripRows));
      for (int64_t i = int64_t(first) * width; i < int64_t(end) * width; ++i)
        dst[i * 4 + 1] = dst[i * 4 + 2] = dst[i * 4 + 3] = 255;
      for (int k = 0; k < 3; ++k)
        drawScreenRows(screens[size_t(k)], lattices[size_t(k)], height, first, end, scratch);
    }
  });
}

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
