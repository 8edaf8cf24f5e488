#include "kernels/HalftoneScreens.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <emmintrin.h>
#include <immintrin.h>
#include <map>
#include <tmmintrin.h>
#include <vector>

#include "kernels/ProcessorFeatures.h"
#include "kernels/WindowDivider.h"

namespace {

// Screen angles in radians: red 15 degrees, green 75 degrees, blue 0 degrees.
const float angles[3] = {0.2617994f, 1.3089969f, 0.0f};

// Beyond any picture's size; keeps the cell loops finite for absurd radii.
constexpr float kMaxRadius = 65536.0f;

// Rows per strip of the dot screens at least: a dot on a strip's border has its mean
// computed once for each strip it reaches.
constexpr int32_t kStripRows = 32;

// Bytes after the last column of a screen's strip plane: dot rows are drawn four
// columns at a time.
constexpr int32_t kPlanePad = 4;

// Rewrites channel byte v by a dot's factor. With factor 1 it returns v for every byte,
// so a sample outside the dot keeps its byte.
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
// on a pixel.
struct AxisSpan {
  const int32_t* pixels; // pixel index of each landing sample
  const int32_t* steps;  // its step within the cell, 0 .. cells - 1
  size_t count;
  // Each sample is the pixel and the step after the one before.
  bool contiguous;
  // Squared distance from the centre of every step of the cell, landing or not.
  const float* squares;
  // Which of the axis's distinct `squares` rows that is; -1 when the axis keeps none.
  int32_t shape;
};

// Room for the samples of one axis of a cell that has no table.
struct AxisScratch {
  explicit AxisScratch(int32_t cells)
      : pixels(size_t(cells)), steps(size_t(cells)), squares(size_t(cells)) {}
  std::vector<int32_t> pixels, steps;
  std::vector<float> squares;
};

// The cell samples of one axis (`size` pixels) for every dot centre the screens draw,
// taken once per run; for cells too large to keep per centre they are taken per dot
// into a caller's scratch. Centres whose cells have the same squared distances share
// a shape, so that their distances can be worked out once.
class AxisSamples {
public:
  AxisSamples(int32_t size, float r, int32_t cells)
      : m_size(size), m_r(r), m_cells(cells), m_low(int32_t(std::floor(-r)) - 1),
        m_high(int32_t(std::ceil(float(size) + r)) + 1) {
    const int64_t entries = int64_t(m_high - m_low) * cells;
    if (entries > kMaxTableEntries) return;
    const size_t centres = size_t(m_high - m_low);
    m_pixels.resize(size_t(entries));
    m_steps.resize(size_t(entries));
    m_counts.resize(centres);
    m_contiguous.resize(centres);
    m_shapeOf.resize(centres);
    m_whole.resize(centres);
    std::map<std::vector<float>, int32_t> shapes;
    std::vector<float> squares(static_cast<size_t>(cells));
    for (int32_t centre = m_low; centre < m_high; ++centre) {
      const size_t at = size_t(centre - m_low);
      const size_t offset = at * size_t(cells);
      m_counts[at] =
          take(centre, m_pixels.data() + offset, m_steps.data() + offset, squares.data());
      m_contiguous[at] =
          contiguous(m_pixels.data() + offset, m_steps.data() + offset, m_counts[at]);
      const auto [shape, added] = shapes.emplace(squares, int32_t(shapes.size()));
      if (added) m_shapeSquares.insert(m_shapeSquares.end(), squares.begin(), squares.end());
      m_shapeOf[at] = shape->second;
      const bool whole = m_counts[at] == size_t(cells) && m_contiguous[at];
      m_whole[at] = {whole ? m_pixels[offset] : -1, shape->second};
    }
    m_shapes = int32_t(shapes.size());
  }

  // Where a centre's whole cell lands on neighbouring pixels: its first pixel (-1 when
  // part of the cell falls outside the picture or on a repeated pixel) and its shape.
  struct Whole {
    int32_t first, shape;
  };
  // Indexed by centre - low(); null when the axis keeps no table.
  const Whole* wholeCells() const { return m_whole.empty() ? nullptr : m_whole.data(); }
  int32_t low() const { return m_low; }
  int32_t high() const { return m_high; }

  int32_t cells() const { return m_cells; }
  // The squared distances of a shape's steps.
  const float* squares(int32_t shape) const {
    return m_shapeSquares.data() + size_t(shape) * size_t(m_cells);
  }
  // Distinct squared-distance rows; 0 when the axis keeps no table.
  int32_t shapeCount() const { return m_shapes; }

  [[gnu::always_inline]] AxisSpan of(int32_t centre, AxisScratch& scratch) const {
    if (m_counts.empty() || centre < m_low || centre >= m_high) return untabled(centre, scratch);
    const size_t at = size_t(centre - m_low);
    const size_t offset = at * size_t(m_cells);
    const int32_t shape = m_shapeOf[at];
    return {m_pixels.data() + offset,
            m_steps.data() + offset,
            m_counts[at],
            bool(m_contiguous[at]),
            m_shapeSquares.data() + size_t(shape) * size_t(m_cells),
            shape};
  }

private:
  static constexpr int64_t kMaxTableEntries = int64_t(1) << 20;

  AxisSpan untabled(int32_t centre, AxisScratch& scratch) const {
    const size_t count =
        take(centre, scratch.pixels.data(), scratch.steps.data(), scratch.squares.data());
    return {scratch.pixels.data(),
            scratch.steps.data(),
            count,
            contiguous(scratch.pixels.data(), scratch.steps.data(), count),
            scratch.squares.data(),
            -1};
  }

  size_t take(int32_t centre, int32_t* pixels, int32_t* steps, float* squares) const {
    const float base = float(centre) - m_r;
    for (int32_t i = 0; i < m_cells; ++i) {
      const float d = float(centre) - (base + float(i));
      squares[i] = d * d;
    }
    size_t count = 0;
    for (int32_t i = firstStep(base); i < m_cells; ++i) {
      const float p = base + float(i);
      if (p >= float(m_size)) break;
      const int32_t at = sampleIndex(p, m_size);
      if (at < 0) continue;
      pixels[count] = at;
      steps[count] = i;
      ++count;
    }
    return count;
  }

  static bool contiguous(const int32_t* pixels, const int32_t* steps, size_t count) {
    for (size_t n = 1; n < count; ++n)
      if (pixels[n] != pixels[0] + int32_t(n) || steps[n] != steps[0] + int32_t(n)) return false;
    return true;
  }

  int32_t m_size;
  float m_r;
  int32_t m_cells, m_low, m_high;
  int32_t m_shapes = 0;
  std::vector<int32_t> m_pixels, m_steps;
  std::vector<size_t> m_counts;
  std::vector<uint8_t> m_contiguous;
  std::vector<int32_t> m_shapeOf;
  std::vector<float> m_shapeSquares;
  std::vector<Whole> m_whole;
};

// sqrt(column square + row square) ÷ r of every step of a cell row, four at a time:
// the same single-precision steps as one at a time. `out` holds cells + 3 values.
void distanceRow(const float* columnSquares, float rowSquare, float r, int32_t cells, float* out) {
  const __m128 rowSquares = _mm_set1_ps(rowSquare), radii = _mm_set1_ps(r);
  int32_t i = 0;
  for (; i + 4 <= cells; i += 4)
    _mm_storeu_ps(
        out + i,
        _mm_div_ps(_mm_sqrt_ps(_mm_add_ps(_mm_loadu_ps(columnSquares + i), rowSquares)), radii));
  for (; i < cells; ++i)
    out[i] = std::sqrt(columnSquares[i] + rowSquare) / r;
}

// One thread's distances from the dot centre ÷ r of the cell samples, by step: a table
// worked out once per pair of column and row shapes the thread meets, or a row at a time
// for cells without shapes or too large to keep.
class CellDistances {
public:
  CellDistances(const AxisSamples& columns, const AxisSamples& rows, float r, int32_t cells)
      : m_r(r), m_cells(cells), m_columnShapes(columns.shapeCount()), m_scratch(size_t(cells) + 4) {
    const int64_t pairs = int64_t(m_columnShapes) * rows.shapeCount();
    if (int64_t(cells) * cells <= kMaxPairEntries && pairs <= kMaxPairs)
      m_pairs.resize(size_t(pairs));
  }

  // The table of the cell: `cells` rows of distances by column step, then the nearest
  // distance of each row; null when the cell has none.
  const float* table(const AxisSpan& columns, const AxisSpan& rows) {
    if (m_pairs.empty() || columns.shape < 0 || rows.shape < 0) return nullptr;
    std::vector<float>& pair =
        m_pairs[size_t(rows.shape) * size_t(m_columnShapes) + size_t(columns.shape)];
    if (pair.empty()) fill(pair, columns.squares, rows.squares);
    return pair.data();
  }

  // Whether every pair of shapes has a table.
  bool tabled() const { return !m_pairs.empty(); }
  size_t pairCount() const { return m_pairs.size(); }
  size_t pairIndex(int32_t columnShape, int32_t rowShape) const {
    return size_t(rowShape) * size_t(m_columnShapes) + size_t(columnShape);
  }
  // The table of a pair of shapes of the two axes, when tabled().
  const float* table(const AxisSamples& columns, int32_t columnShape, const AxisSamples& rows,
                     int32_t rowShape) {
    std::vector<float>& pair = m_pairs[pairIndex(columnShape, rowShape)];
    if (pair.empty()) fill(pair, columns.squares(columnShape), rows.squares(rowShape));
    return pair.data();
  }

  // The distances of row sample j of a cell without a table, by column step; at least
  // three readable values follow the last.
  const float* row(const AxisSpan& columns, const AxisSpan& rows, size_t j) {
    distanceRow(columns.squares, rows.squares[rows.steps[j]], m_r, m_cells, m_scratch.data());
    return m_scratch.data();
  }

private:
  static constexpr int64_t kMaxPairEntries = int64_t(1) << 16;
  static constexpr int64_t kMaxPairs = int64_t(1) << 20;

  void fill(std::vector<float>& pair, const float* columnSquares, const float* rowSquares) const {
    const size_t cells = size_t(m_cells), nearest = cells * cells;
    pair.resize(nearest + cells + 4);
    for (size_t step = 0; step < cells; ++step) {
      float* distances = pair.data() + step * cells;
      distanceRow(columnSquares, rowSquares[step], m_r, m_cells, distances);
      pair[nearest + step] = *std::min_element(distances, distances + cells);
    }
  }

  float m_r;
  int32_t m_cells, m_columnShapes;
  std::vector<std::vector<float>> m_pairs;
  std::vector<float> m_scratch;
};

// Lanes n .. 3 set, for the lanes past the end of a row of samples.
__m128 lanesFrom(size_t n) {
  alignas(16) static const int32_t masks[5][4] = {
      {-1, -1, -1, -1}, {0, -1, -1, -1}, {0, 0, -1, -1}, {0, 0, 0, -1}, {0, 0, 0, 0}};
  return _mm_load_ps(reinterpret_cast<const float*>(masks[std::min<size_t>(n, 4)]));
}

// Rewrites the bytes of a dot's row on a screen plane. Four neighbouring samples at a time
// take the same single-precision steps side by side; those beyond the dot get factor 1,
// which keeps every byte, and groups wholly beyond it are left alone.
class DotRow {
public:
  DotRow(float rho, float r)
      : m_rho(rho), m_r(r), m_rhos(_mm_set1_ps(rho)), m_radii(_mm_set1_ps(r)) {}

  float radius() const { return m_rho; }

  void drawContiguous(uint8_t* at, const float* distances, size_t count) const {
    for (size_t n = 0; n < count; n += 4)
      drawFour(at + n, distances + n, lanesFrom(count - n));
  }

  // drawContiguous of `groups` groups of four samples, the lanes of the last set in
  // `past` lying past the row's end.
  [[gnu::always_inline]] void drawGroups(uint8_t* at, const float* distances, size_t groups,
                                         __m128 past) const {
    for (size_t g = 1; g < groups; ++g, at += 4, distances += 4)
      drawFour(at, distances, _mm_setzero_ps());
    drawFour(at, distances, past);
  }

  // Samples in turn, for rows whose samples are not neighbours (a pixel may repeat).
  void drawEach(uint8_t* row, const AxisSpan& columns, const float* distances) const {
    for (size_t n = 0; n < columns.count; ++n) {
      const float dist = distances[columns.steps[n]];
      if (dist > m_rho) continue;
      const float t = (m_rho - dist) * m_r;
      const float f = t <= 2.0f ? 1.0f - 0.5f * t : 0.0f;
      uint8_t* d = row + columns.pixels[n];
      *d = rewritten(*d, f);
    }
  }

  // The factors of four samples at `distances`; lanes set in `past` lie past the row's
  // end. Lanes past the end or beyond the dot get 1, which keeps their bytes; `none` tells
  // whether every lane did.
  __m128 factors(const float* distances, __m128 past, bool& none) const {
    const __m128 ones = _mm_set1_ps(1.0f), halves = _mm_set1_ps(0.5f), twos = _mm_set1_ps(2.0f);
    const __m128 dist = _mm_loadu_ps(distances);
    const __m128 beyond = _mm_or_ps(_mm_cmpgt_ps(dist, m_rhos), past);
    none = _mm_movemask_ps(beyond) == 15;
    const __m128 t = _mm_mul_ps(_mm_sub_ps(m_rhos, dist), m_radii);
    const __m128 ramp = _mm_and_ps(_mm_cmple_ps(t, twos), _mm_sub_ps(ones, _mm_mul_ps(halves, t)));
    return _mm_or_ps(_mm_and_ps(beyond, ones), _mm_andnot_ps(beyond, ramp));
  }

  // Rewrites four neighbouring bytes by their factors.
  static void rewriteFour(uint8_t* at, __m128 f) {
    const __m128 unit = _mm_set1_ps(0.003921569f), full = _mm_set1_ps(255.0f);
    const __m128i zero = _mm_setzero_si128();
    int32_t word;
    std::memcpy(&word, at, 4);
    const __m128 bytes =
        _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(word), zero), zero));
    const __m128i out = _mm_cvttps_epi32(_mm_mul_ps(_mm_mul_ps(_mm_mul_ps(bytes, unit), f), full));
    word = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(out, out), zero));
    std::memcpy(at, &word, 4);
  }

private:
  void drawFour(uint8_t* at, const float* distances, __m128 past) const {
    bool none;
    const __m128 f = factors(distances, past, none);
    if (!none) rewriteFour(at, f);
  }

  float m_rho, m_r;
  __m128 m_rhos, m_radii;
};

// The mean of a cell's byte sum over its sample count, by a divider kept for the last
// count: almost every cell has the same.
class CellMean {
public:
  uint64_t of(uint64_t sum, uint64_t count) {
    if (count > WindowDivider::kMaxDivisor) return sum / count;
    if (count != m_count) {
      m_count = count;
      m_divider = WindowDivider(count);
    }
    return m_divider.divide(sum);
  }

private:
  uint64_t m_count = 1;
  WindowDivider m_divider{1};
};

// Dot radius ÷ r of each cell mean: (255 - mean ÷ 2) ÷ 255.
const float* dotRadii() {
  static const std::array<float, 256> radii = [] {
    std::array<float, 256> values{};
    for (int mean = 0; mean < 256; ++mean)
      values[size_t(mean)] = (255.0f - 0.5f * float(mean)) / 255.0f;
    return values;
  }();
  return radii.data();
}

// The factors of the samples of cells at most four columns wide, worked out once per pair
// of shapes for every cell mean: for each mean and row step, four factors (1 past the
// row's end and beyond the dot) and whether any is drawn.
class NarrowFactors {
public:
  NarrowFactors(int32_t cells, float r, size_t pairs)
      : m_cells(size_t(cells)), m_r(r), m_pairs(cells <= 4 ? pairs : 0) {}

  bool available() const { return !m_pairs.empty(); }

  struct Pair {
    std::vector<float> factors;
    std::vector<uint8_t> drawn;
  };

  // The factors of a pair with distance table `table`, at index `pair`.
  const Pair& of(size_t pair, const float* table) {
    Pair& entry = m_pairs[pair];
    if (entry.drawn.empty()) fill(entry, table);
    return entry;
  }

private:
  void fill(Pair& entry, const float* table) const {
    entry.factors.resize(256 * m_cells * 4);
    entry.drawn.resize(256 * m_cells);
    const __m128 past = lanesFrom(m_cells);
    for (size_t mean = 0; mean < 256; ++mean) {
      const DotRow dot(dotRadii()[mean], m_r);
      for (size_t step = 0; step < m_cells; ++step) {
        bool none;
        const __m128 f = dot.factors(table + step * m_cells, past, none);
        _mm_storeu_ps(entry.factors.data() + (mean * m_cells + step) * 4, f);
        entry.drawn[mean * m_cells + step] = !none;
      }
    }
  }

  size_t m_cells;
  float m_r;
  std::vector<Pair> m_pairs;
};

// One thread's state for drawing screens: scratch for untabled cells, the distances and
// the means.
struct ScreenScratch {
  ScreenScratch(int32_t cells, const AxisSamples& columns, const AxisSamples& rows, float r)
      : columns(cells), rows(cells), distances(columns, rows, r, cells),
        narrow(cells, r, distances.pairCount()) {}
  AxisScratch columns, rows;
  CellDistances distances;
  CellMean mean;
  NarrowFactors narrow;
};

// Rows firstRow .. endRow - 1 of one channel as a plane of one byte per pixel, rows of
// `stride` bytes.
struct PlaneRows {
  uint8_t* bytes;
  int32_t stride, firstRow, endRow;

  uint8_t* row(int32_t y) const { return bytes + int64_t(y - firstRow) * stride; }
};

// Bytes after the last column of a source plane: cell rows are summed sixteen columns at
// a time.
constexpr int32_t kSourcePad = 16;

// Channel byte C of sixteen pixels.
template <int C> __m128i channelBytes(const __m128i (&pixels)[4]) {
  const __m128i low = _mm_set1_epi32(0xFF);
  __m128i words[4];
  for (int k = 0; k < 4; ++k)
    words[k] = _mm_and_si128(_mm_srli_epi32(pixels[k], 8 * C), low);
  return _mm_packus_epi16(_mm_packs_epi32(words[0], words[1]), _mm_packs_epi32(words[2], words[3]));
}

#if defined(__x86_64__)
// extractChannels by byte shuffles, sixteen pixels at a time, for processors with SSSE3:
// each four pixels' red, green and blue bytes gathered into words, then the words of four
// such groups put side by side.
__attribute__((target("ssse3"))) void extractChannelsByShuffles(const uint8_t* src, int32_t width,
                                                                const PlaneRows (&planes)[3]) {
  const __m128i gather = _mm_setr_epi8(1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, -1, -1, -1, -1);
  for (int32_t y = planes[0].firstRow; y < planes[0].endRow; ++y) {
    const uint8_t* in = src + int64_t(y) * width * 4;
    uint8_t* red = planes[0].row(y);
    uint8_t* green = planes[1].row(y);
    uint8_t* blue = planes[2].row(y);
    int32_t x = 0;
    for (; x + 16 <= width; x += 16) {
      __m128i groups[4];
      for (int k = 0; k < 4; ++k)
        groups[k] = _mm_shuffle_epi8(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + (x + 4 * k) * 4)), gather);
      const __m128i redGreenLow = _mm_unpacklo_epi32(groups[0], groups[1]);
      const __m128i redGreenHigh = _mm_unpacklo_epi32(groups[2], groups[3]);
      const __m128i blueLow = _mm_unpackhi_epi32(groups[0], groups[1]);
      const __m128i blueHigh = _mm_unpackhi_epi32(groups[2], groups[3]);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(red + x),
                       _mm_unpacklo_epi64(redGreenLow, redGreenHigh));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(green + x),
                       _mm_unpackhi_epi64(redGreenLow, redGreenHigh));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(blue + x), _mm_unpacklo_epi64(blueLow, blueHigh));
    }
    for (; x < width; ++x) {
      red[x] = in[int64_t(x) * 4 + 1];
      green[x] = in[int64_t(x) * 4 + 2];
      blue[x] = in[int64_t(x) * 4 + 3];
    }
  }
}
#endif

// Copies bytes 1, 2 and 3 of the pixels of the planes' rows of src into the three planes,
// which share their rows.
void extractChannels(const uint8_t* src, int32_t width, const PlaneRows (&planes)[3]) {
#if defined(__x86_64__)
  if (processor_features::has(processor_features::Feature::ssse3)) {
    extractChannelsByShuffles(src, width, planes);
    return;
  }
#endif
  for (int32_t y = planes[0].firstRow; y < planes[0].endRow; ++y) {
    const uint8_t* in = src + int64_t(y) * width * 4;
    uint8_t* red = planes[0].row(y);
    uint8_t* green = planes[1].row(y);
    uint8_t* blue = planes[2].row(y);
    int32_t x = 0;
    for (; x + 16 <= width; x += 16) {
      __m128i pixels[4];
      for (int k = 0; k < 4; ++k)
        pixels[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + (x + 4 * k) * 4));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(red + x), channelBytes<1>(pixels));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(green + x), channelBytes<2>(pixels));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(blue + x), channelBytes<3>(pixels));
    }
    for (; x < width; ++x) {
      red[x] = in[int64_t(x) * 4 + 1];
      green[x] = in[int64_t(x) * 4 + 2];
      blue[x] = in[int64_t(x) * 4 + 3];
    }
  }
}

// The first n of sixteen byte lanes set.
__m128i bytesBelow(size_t n) {
  const __m128i lanes = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  return _mm_cmpgt_epi8(_mm_set1_epi8(char(std::min<size_t>(n, 16))), lanes);
}

struct Screen {
  int32_t width;
  float r;
  const AxisSamples* columnSamples;
  const AxisSamples* rowSamples;

  // Sum of the screen's channel over the cell; neighbouring columns sixteen at a time.
  static uint64_t cellSum(const PlaneRows& source, const AxisSpan& rows, const AxisSpan& columns) {
    if (!columns.contiguous) {
      uint64_t sum = 0;
      for (size_t j = 0; j < rows.count; ++j) {
        const uint8_t* row = source.row(rows.pixels[j]);
        for (size_t n = 0; n < columns.count; ++n)
          sum += row[columns.pixels[n]];
      }
      return sum;
    }
    const size_t groups = (columns.count + 15) / 16;
    const __m128i last = bytesBelow(columns.count - (groups - 1) * 16);
    const __m128i zero = _mm_setzero_si128();
    __m128i sums = zero;
    for (size_t j = 0; j < rows.count; ++j) {
      const uint8_t* at = (rows.contiguous ? source.row(rows.pixels[0]) + int64_t(j) * source.stride
                                           : source.row(rows.pixels[j])) +
                          columns.pixels[0];
      for (size_t g = 0; g + 1 < groups; ++g, at += 16)
        sums = _mm_add_epi64(
            sums, _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), zero));
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
      sums = _mm_add_epi64(sums, _mm_sad_epu8(_mm_and_si128(bytes, last), zero));
    }
    alignas(16) uint64_t halves[2];
    _mm_store_si128(reinterpret_cast<__m128i*>(halves), sums);
    return halves[0] + halves[1];
  }

  // drawDot's rows for a cell whose rows and columns are runs of neighbours, with a
  // distance table.
  void drawBlock(const DotRow& dot, const AxisSpan& rows, const AxisSpan& columns,
                 const float* table, const PlaneRows& plane) const {
    const size_t cells = size_t(columnSamples->cells());
    const float* nearest = table + cells * cells;
    const int32_t top = rows.pixels[0];
    const size_t first = size_t(std::max(0, plane.firstRow - top));
    const size_t end = std::min(rows.count, size_t(std::max(0, plane.endRow - top)));
    uint8_t* row = plane.row(top + int32_t(first)) + columns.pixels[0];
    for (size_t j = first; j < end; ++j, row += plane.stride) {
      const size_t step = size_t(rows.steps[0]) + j;
      if (nearest[step] > dot.radius()) continue;
      dot.drawContiguous(row, table + step * cells + size_t(columns.steps[0]), columns.count);
    }
  }

  // Draws the dot centred at (x, y) on the plane's rows; its size comes from the mean of
  // its whole cell.
  void drawDot(int32_t x, int32_t y, const PlaneRows& source, const PlaneRows& plane,
               ScreenScratch& scratch) const {
    const AxisSpan rows = rowSamples->of(y, scratch.rows);
    // Rows rise from sample to sample.
    if (rows.count == 0 || rows.pixels[0] >= plane.endRow ||
        rows.pixels[rows.count - 1] < plane.firstRow)
      return;
    const AxisSpan columns = columnSamples->of(x, scratch.columns);
    if (columns.count == 0) return;
    const uint64_t mean =
        scratch.mean.of(cellSum(source, rows, columns), rows.count * columns.count);
    const float rho = dotRadii()[mean];
    const DotRow dot(rho, r);
    const float* table = scratch.distances.table(columns, rows);
    const size_t cells = size_t(columnSamples->cells());
    if (table && rows.contiguous && columns.contiguous) {
      drawBlock(dot, rows, columns, table, plane);
      return;
    }
    for (size_t j = 0; j < rows.count; ++j) {
      const int32_t iy = rows.pixels[j];
      if (iy < plane.firstRow || iy >= plane.endRow) continue;
      const size_t step = size_t(rows.steps[j]);
      // No sample of a row whose nearest step lies beyond the dot is drawn.
      if (table && table[cells * cells + step] > dot.radius()) continue;
      const float* distances =
          table ? table + step * cells : scratch.distances.row(columns, rows, j);
      uint8_t* row = plane.row(iy);
      if (columns.contiguous)
        dot.drawContiguous(row + columns.pixels[0], distances + columns.steps[0], columns.count);
      else
        dot.drawEach(row, columns, distances);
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
      : m_walk(walk), m_s(s), m_c(c),
        m_step(walk.size() > 1 ? (walk.back() - walk.front()) / float(walk.size() - 1) : 0.0f),
        m_columnFirst(walk.size()), m_columnEnd(walk.size()) {
    auto xOf = [this](size_t a, size_t b) { return x(a, b); };
    for (size_t a = 0; a < walk.size(); ++a) {
      m_columnFirst[a] = firstReaching(a, lowX, 0, walk.size(), xOf);
      m_columnEnd[a] = firstReaching(a, highX, m_columnFirst[a], walk.size(), xOf);
    }
  }

  int32_t x(size_t a, size_t b) const { return int32_t(m_walk[b] * m_c - m_walk[a] * m_s); }
  int32_t y(size_t a, size_t b) const { return int32_t(m_walk[b] * m_s + m_walk[a] * m_c); }

  size_t size() const { return m_walk.size(); }
  const float* walk() const { return m_walk.data(); }
  float sine() const { return m_s; }
  float cosine() const { return m_c; }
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

  // firstReaching of the row coordinate. The walk's steps are even but for rounding, so
  // the answer lies next to where even steps put the limit: start there, then step to the
  // exact answer, and bisect only when the guess is far off or the screen too flat to guess.
  size_t firstRowReaching(size_t a, int32_t limit, size_t low, size_t high) const {
    auto yOf = [this](size_t row, size_t b) { return y(row, b); };
    if (low >= high || m_s < kMinGuessSine || !(m_step > 0.0f))
      return firstReaching(a, limit, low, high, yOf);
    const double guess =
        ((double(limit) - double(m_walk[a]) * m_c) / m_s - double(m_walk.front())) / m_step;
    size_t b = std::isfinite(guess) ? size_t(std::clamp(guess, double(low), double(high))) : low;
    for (int steps = 0; b > low && y(a, b - 1) >= limit; --b)
      if (++steps > kMaxGuessSteps) return firstReaching(a, limit, low, b, yOf);
    for (int steps = 0; b < high && y(a, b) < limit; ++b)
      if (++steps > kMaxGuessSteps) return firstReaching(a, limit, b, high, yOf);
    return b;
  }

private:
  static constexpr float kMinGuessSine = 0.1f;
  static constexpr int kMaxGuessSteps = 8;

  const std::vector<float>& m_walk;
  float m_s, m_c;
  float m_step;
  std::vector<size_t> m_columnFirst, m_columnEnd;
};

// Columns a dot's centre may have and still reach the picture.
int32_t lowestColumn(float r) {
  return int32_t(std::floor(-r)) - 1;
}
int32_t columnLimit(int32_t width, float r) {
  return int32_t(std::ceil(float(width) + r)) + 1;
}

// Draws the dots whose cells lie whole on neighbouring pixels of the picture, the great
// majority, with everything they read held by value: plane stores may alias any memory.
class WholeCellDots {
public:
  WholeCellDots(const Screen& screen, const PlaneRows& source, const PlaneRows& plane)
      : m_columns(*screen.columnSamples), m_rows(*screen.rowSamples),
        m_wholeColumns(m_columns.wholeCells()), m_wholeRows(m_rows.wholeCells()),
        m_columnLow(m_columns.low()), m_columnHigh(m_columns.high()), m_rowLow(m_rows.low()),
        m_rowHigh(m_rows.high()), m_cells(m_columns.cells()), m_r(screen.r), m_source(source),
        m_plane(plane), m_divider(uint64_t(m_cells) * uint64_t(m_cells)),
        m_lastBytes(bytesBelow(size_t(m_cells))), m_radii(dotRadii()),
        m_groups((size_t(m_cells) + 3) / 4),
        m_past(lanesFrom(size_t(m_cells) - (m_groups - 1) * 4)) {}

  // Whether the screen's cells are small enough, and their tables kept.
  bool available(const ScreenScratch& scratch) const {
    return m_cells <= 16 && m_wholeColumns && m_wholeRows && scratch.distances.tabled();
  }

  // The narrow factors of the screen's only pair of shapes, or null where there are more
  // pairs or the cells are not narrow.
  const NarrowFactors::Pair* onlyPair(ScreenScratch& scratch) const {
    if (!available(scratch) || !scratch.narrow.available() || m_columns.shapeCount() != 1 ||
        m_rows.shapeCount() != 1)
      return nullptr;
    return &scratch.narrow.of(scratch.distances.pairIndex(0, 0),
                              scratch.distances.table(m_columns, 0, m_rows, 0));
  }

  // Draws the dot at (x, y) when its cell lies whole on the picture; false otherwise.
  // `onlyPair` is what onlyPair() answers.
  [[gnu::always_inline]] bool draw(int32_t x, int32_t y, ScreenScratch& scratch,
                                   const NarrowFactors::Pair* onlyPair) const {
    if (x < m_columnLow || x >= m_columnHigh || y < m_rowLow || y >= m_rowHigh) return false;
    const AxisSamples::Whole columns = m_wholeColumns[x - m_columnLow];
    const AxisSamples::Whole rows = m_wholeRows[y - m_rowLow];
    if (columns.first < 0 || rows.first < 0) return false;
    const int32_t top = rows.first;
    const int32_t first = std::max(0, m_plane.firstRow - top);
    const int32_t end = std::min(m_cells, m_plane.endRow - top);
    if (first >= end) return true;
    const uint64_t mean = m_divider.divide(sum(columns.first, top));
    uint8_t* row = m_plane.row(top + first) + columns.first;
    if (onlyPair) {
      const size_t at = size_t(mean) * size_t(m_cells);
      const float* factors = onlyPair->factors.data() + at * 4;
      const uint8_t* drawn = onlyPair->drawn.data() + at;
      for (int32_t j = first; j < end; ++j, row += m_plane.stride)
        if (drawn[j]) DotRow::rewriteFour(row, _mm_loadu_ps(factors + size_t(j) * 4));
      return true;
    }
    const float* table = scratch.distances.table(m_columns, columns.shape, m_rows, rows.shape);
    if (scratch.narrow.available()) {
      const NarrowFactors::Pair& pair =
          scratch.narrow.of(scratch.distances.pairIndex(columns.shape, rows.shape), table);
      const size_t at = size_t(mean) * size_t(m_cells);
      const float* factors = pair.factors.data() + at * 4;
      const uint8_t* drawn = pair.drawn.data() + at;
      for (int32_t j = first; j < end; ++j, row += m_plane.stride)
        if (drawn[j]) DotRow::rewriteFour(row, _mm_loadu_ps(factors + size_t(j) * 4));
      return true;
    }
    const DotRow dot(m_radii[mean], m_r);
    const float* nearest = table + size_t(m_cells) * size_t(m_cells);
    for (int32_t j = first; j < end; ++j, row += m_plane.stride)
      if (nearest[j] <= dot.radius())
        dot.drawGroups(row, table + size_t(j) * size_t(m_cells), m_groups, m_past);
    return true;
  }

private:
  uint64_t sum(int32_t left, int32_t top) const {
    const __m128i zero = _mm_setzero_si128();
    __m128i sums = zero;
    const uint8_t* at = m_source.row(top) + left;
    for (int32_t j = 0; j < m_cells; ++j, at += m_source.stride) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
      sums = _mm_add_epi64(sums, _mm_sad_epu8(_mm_and_si128(bytes, m_lastBytes), zero));
    }
    return uint64_t(_mm_cvtsi128_si64(sums)) +
           uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
  }

  const AxisSamples& m_columns;
  const AxisSamples& m_rows;
  const AxisSamples::Whole* m_wholeColumns;
  const AxisSamples::Whole* m_wholeRows;
  int32_t m_columnLow, m_columnHigh, m_rowLow, m_rowHigh, m_cells;
  float m_r;
  PlaneRows m_source, m_plane;
  WindowDivider m_divider;
  __m128i m_lastBytes;
  const float* m_radii;
  size_t m_groups;
  __m128 m_past;
};

// Draws every dot of the screen that reaches the plane's rows, in lattice order, onto
// those rows only: each pixel meets the same dots in the same order as in a walk over the
// whole picture.
void drawScreenRows(const Screen& screen, const Lattice& lattice, int32_t height,
                    const PlaneRows& source, const PlaneRows& plane, ScreenScratch& scratch) {
  const float r = screen.r;
  // A dot at y touches rows int(y - r) - 1 .. int(y + r) + 1 at most.
  const int32_t reachRows = int32_t(std::ceil(r)) + 2;
  const int32_t lowY = plane.firstRow - reachRows, highY = plane.endRow + reachRows;
  const float right = float(screen.width) + r, bottom = float(height) + r;
  const float* walk = lattice.walk();
  const float s = lattice.sine(), c = lattice.cosine();
  const WholeCellDots whole(screen, source, plane);
  const bool wholeAvailable = whole.available(scratch);
  const NarrowFactors::Pair* onlyPair = whole.onlyPair(scratch);
  for (size_t a = 0; a < lattice.size(); ++a) {
    size_t first = lattice.columnFirst(a), end = lattice.columnEnd(a);
    if (first >= end || lattice.y(a, end - 1) < lowY || lattice.y(a, first) >= highY) continue;
    first = lattice.firstRowReaching(a, lowY, first, end);
    end = lattice.firstRowReaching(a, highY, first, end);
    const float across = walk[a] * s, down = walk[a] * c;
    for (size_t b = first; b < end; ++b) {
      const int32_t x = int32_t(walk[b] * c - across), y = int32_t(walk[b] * s + down);
      if (float(x) < -r || float(x) >= right || float(y) < -r || float(y) >= bottom) continue;
      if (wholeAvailable && whole.draw(x, y, scratch, onlyPair)) continue;
      screen.drawDot(x, y, source, plane, scratch);
    }
  }
}

// Writes the three screens' planes into bytes 1..3 of the strip's pixels; byte 0 stays.
// Only writes: a first read of a fresh buffer would map a shared zero page that the
// write after it must then copy, flushing every core's address cache.
void storePlaneRow(const uint8_t* red, const uint8_t* green, const uint8_t* blue, uint8_t* out,
                   int32_t first, int32_t width) {
  out += int64_t(first) * 4;
  for (int32_t x = first; x < width; ++x, out += 4) {
    out[1] = red[x];
    out[2] = green[x];
    out[3] = blue[x];
  }
}

// GCC's own headers leave pass-through operands undefined on purpose.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// Sixteen plane bytes as words, shifted into byte `shift` / 8.
__attribute__((target("avx512f"))) inline __m512i widenedPlaneBytes(const uint8_t* plane,
                                                                    int shift) {
  return _mm512_slli_epi32(
      _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(plane))), shift);
}

// storePlanes sixteen pixels at a time: masked stores write bytes 1..3 and never read.
__attribute__((target("avx512f,avx512bw"))) void storePlanesAvx512(const PlaneRows (&planes)[3],
                                                                   uint8_t* rows, int32_t width) {
  const __mmask64 colourBytes = 0xEEEEEEEEEEEEEEEEull;
  for (int32_t y = planes[0].firstRow; y < planes[0].endRow; ++y) {
    const uint8_t* red = planes[0].row(y);
    const uint8_t* green = planes[1].row(y);
    const uint8_t* blue = planes[2].row(y);
    uint8_t* out = rows + int64_t(y - planes[0].firstRow) * width * 4;
    int32_t x = 0;
    for (; x + 16 <= width; x += 16) {
      const __m512i words = _mm512_or_si512(
          _mm512_or_si512(widenedPlaneBytes(red + x, 8), widenedPlaneBytes(green + x, 16)),
          widenedPlaneBytes(blue + x, 24));
      _mm512_mask_storeu_epi8(out + int64_t(x) * 4, colourBytes, words);
    }
    storePlaneRow(red, green, blue, out, x, width);
  }
}
#pragma GCC diagnostic pop

void storePlanes(const PlaneRows (&planes)[3], uint8_t* rows, int32_t width) {
  if (processor_features::hasAvx512BwVl()) {
    storePlanesAvx512(planes, rows, width);
    return;
  }
  for (int32_t y = planes[0].firstRow; y < planes[0].endRow; ++y)
    storePlaneRow(planes[0].row(y), planes[1].row(y), planes[2].row(y),
                  rows + int64_t(y - planes[0].firstRow) * width * 4, 0, width);
}

} // namespace

struct HalftoneScreens::Layout {
  Layout(int32_t width, int32_t height, float radius)
      : width(width), height(height), r(radius >= 1.0f ? std::min(radius, kMaxRadius) : 1.0f),
        cells(int32_t(std::ceil(2.0f * r))), walk(walkOf(width, height, r)),
        columnSamples(width, r, cells), rowSamples(height, r, cells) {
    for (int k = 0; k < 3; ++k) {
      lattices.emplace_back(walk, std::sin(angles[k]), std::cos(angles[k]), lowestColumn(r),
                            columnLimit(width, r));
      screens.push_back(Screen{width, r, &columnSamples, &rowSamples});
    }
    // Screens at steep angles walk the picture almost column by column: bands of few
    // rows keep each band's planes in the cache while its dots are drawn. Bands several
    // cells high, so that few dots have their mean taken twice.
    bandRows = int32_t(std::min<int64_t>(std::max<int64_t>(kStripRows, int64_t(cells) * 4),
                                         std::max<int32_t>(height, 1)));
  }

  static std::vector<float> walkOf(int32_t width, int32_t height, float r) {
    const float reach = std::sqrt(float(width) * float(width) + float(height) * float(height));
    const float step = 0.75f * (2.0f * r);
    std::vector<float> walk;
    for (float u = -reach; u < reach; u += step)
      walk.push_back(u);
    return walk;
  }

  // Rows of source a band's dots take their means from: a dot with a row on the band
  // has its centre less than r + 1 rows from it, its cell rows less than r + 1 from that.
  int32_t margin() const { return cells + 3; }

  int32_t width, height;
  float r;
  int32_t cells;
  int32_t bandRows = 1;
  std::vector<float> walk;
  AxisSamples columnSamples, rowSamples;
  std::vector<Lattice> lattices;
  std::vector<Screen> screens;
};

class HalftoneScreens::Scratch {
public:
  explicit Scratch(const Layout& layout)
      : screens(layout.cells, layout.columnSamples, layout.rowSamples, layout.r) {}

  ScreenScratch screens;
  std::vector<uint8_t> planeBytes, sourceBytes;
};

HalftoneScreens::HalftoneScreens(int32_t width, int32_t height, float radius)
    : m_layout(std::make_unique<Layout>(std::max(width, 0), std::max(height, 0), radius)) {}

HalftoneScreens::~HalftoneScreens() = default;

int32_t HalftoneScreens::width() const {
  return m_layout->width;
}

int32_t HalftoneScreens::height() const {
  return m_layout->height;
}

int32_t HalftoneScreens::bandRows() const {
  return m_layout->bandRows;
}

std::unique_ptr<HalftoneScreens::Scratch, void (*)(HalftoneScreens::Scratch*)>
HalftoneScreens::makeScratch() const {
  return {new Scratch(*m_layout), [](Scratch* scratch) { delete scratch; }};
}

void HalftoneScreens::drawRows(const uint8_t* src, int32_t first, int32_t end, uint8_t* rows,
                               Scratch& scratch) const {
  const Layout& layout = *m_layout;
  first = std::max(first, 0);
  end = std::min(end, layout.height);
  if (first >= end || layout.width <= 0) return;
  const int32_t width = layout.width;
  const int32_t stride = width + kPlanePad;
  const size_t planeBytes = size_t(end - first) * size_t(stride);
  scratch.planeBytes.resize(std::max(scratch.planeBytes.size(), planeBytes * 3));
  std::memset(scratch.planeBytes.data(), 255, planeBytes * 3);
  const int32_t sourceFirst = std::max(0, first - layout.margin());
  const int32_t sourceEnd =
      int32_t(std::min<int64_t>(layout.height, int64_t(end) + layout.margin()));
  const int32_t sourceStride = width + kSourcePad;
  const size_t sourcePlaneBytes = size_t(sourceEnd - sourceFirst) * size_t(sourceStride);
  scratch.sourceBytes.resize(std::max(scratch.sourceBytes.size(), sourcePlaneBytes * 3));
  PlaneRows sources[3], planes[3];
  for (int k = 0; k < 3; ++k)
    sources[k] = PlaneRows{scratch.sourceBytes.data() + size_t(k) * sourcePlaneBytes, sourceStride,
                           sourceFirst, sourceEnd};
  extractChannels(src, width, sources);
  for (int k = 0; k < 3; ++k) {
    planes[k] = PlaneRows{scratch.planeBytes.data() + size_t(k) * planeBytes, stride, first, end};
    drawScreenRows(layout.screens[size_t(k)], layout.lattices[size_t(k)], layout.height, sources[k],
                   planes[k], scratch.screens);
  }
  storePlanes(planes, rows, width);
}
