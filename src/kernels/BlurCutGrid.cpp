#include "kernels/BlurCutGrid.h"

#include "kernels/ProcessorFeatures.h"
#include "kernels/WindowDivider.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "kernels/ClaimedWork.h"
#include "platform/foundation/ParallelRows.h"

namespace {

constexpr int32_t kMinTextureSide = 10;
constexpr int32_t kMaxRadius = 1999;
constexpr int32_t kMaxNarrowRadius = 128;
constexpr int kMinBandRows = 4;
constexpr int64_t kRunsPerThread = 4;
constexpr int32_t kNoRow = INT32_MIN;

int32_t clampIndex(int64_t v, int32_t last) {
  return v < 0 ? 0 : (v > last ? last : static_cast<int32_t>(v));
}

// The row loops below are built for AVX2 as well, chosen at run time; integer sums are
// the same whatever the vector width. ThreadSanitizer cannot start a program whose
// loader runs an instrumented clone resolver, so its builds keep the default only.
#if defined(__SANITIZE_THREAD__)
#define LUMI_AVX2_CLONES
#else
#define LUMI_AVX2_CLONES __attribute__((target_clones("avx2", "default")))
#endif

using u8x16 = uint8_t __attribute__((vector_size(16)));
using u16x16 = uint16_t __attribute__((vector_size(32)));
using u16x4 = uint16_t __attribute__((vector_size(8)));
using u32x4 = uint32_t __attribute__((vector_size(16)));

// Bytes i .. i + 15 widened to 16 bits (a macro: a function returning a 32-byte vector
// would change its calling convention between the clones).
#define LUMI_WIDENED(bytes, into)                                                                  \
  u8x16 into##Bytes;                                                                               \
  std::memcpy(&into##Bytes, (bytes), sizeof into##Bytes);                                          \
  const u16x16 into = __builtin_convertvector(into##Bytes, u16x16)

// sums[i] += adding[i] - removing[i], modulo 2^16.
LUMI_AVX2_CLONES void slideSums(uint16_t* sums, const uint8_t* adding, const uint8_t* removing,
                                size_t lanes) {
  size_t i = 0;
  for (; i + 16 <= lanes; i += 16) {
    u16x16 s;
    std::memcpy(&s, sums + i, sizeof s);
    LUMI_WIDENED(adding + i, added);
    LUMI_WIDENED(removing + i, removed);
    s += added - removed;
    std::memcpy(sums + i, &s, sizeof s);
  }
  for (; i < lanes; ++i)
    sums[i] = uint16_t(sums[i] + adding[i] - removing[i]);
}

#if defined(__x86_64__) && !defined(__SANITIZE_THREAD__)
// slideSums 32 lanes at a time.
__attribute__((target("avx512bw"))) void slideSumsWide(uint16_t* sums, const uint8_t* adding,
                                                       const uint8_t* removing, size_t lanes) {
  size_t i = 0;
  for (; i + 32 <= lanes; i += 32) {
    const __m512i added = _mm512_cvtepu8_epi16(_mm256_loadu_si256((const __m256i*)(adding + i)));
    const __m512i removed =
        _mm512_cvtepu8_epi16(_mm256_loadu_si256((const __m256i*)(removing + i)));
    const __m512i s = _mm512_loadu_si512(sums + i);
    _mm512_storeu_si512(sums + i, _mm512_add_epi16(s, _mm512_sub_epi16(added, removed)));
  }
  slideSums(sums + i, adding + i, removing + i, lanes - i);
}
#endif

// slideSums, the widest lanes the processor has.
void slideSumsOf(uint16_t* sums, const uint8_t* adding, const uint8_t* removing, size_t lanes) {
#if defined(__x86_64__) && !defined(__SANITIZE_THREAD__)
  if (processor_features::hasAvx512BwVl()) {
    slideSumsWide(sums, adding, removing, lanes);
    return;
  }
#endif
  slideSums(sums, adding, removing, lanes);
}

void slideSums(uint32_t* sums, const uint8_t* adding, const uint8_t* removing, size_t lanes) {
  for (size_t i = 0; i < lanes; ++i)
    sums[i] += uint32_t(adding[i]) - uint32_t(removing[i]);
}

void slideSumsOf(uint32_t* sums, const uint8_t* adding, const uint8_t* removing, size_t lanes) {
  slideSums(sums, adding, removing, lanes);
}

// sums[i] += weight x row[i], modulo 2^16.
LUMI_AVX2_CLONES void addWeightedRow(uint16_t* sums, const uint8_t* row, uint16_t weight,
                                     size_t lanes) {
  size_t i = 0;
  for (; i + 16 <= lanes; i += 16) {
    u16x16 s;
    std::memcpy(&s, sums + i, sizeof s);
    LUMI_WIDENED(row + i, values);
    s += values * weight;
    std::memcpy(sums + i, &s, sizeof s);
  }
  for (; i < lanes; ++i)
    sums[i] = uint16_t(sums[i] + weight * row[i]);
}

void addWeightedRow(uint32_t* sums, const uint8_t* row, uint32_t weight, size_t lanes) {
  for (size_t i = 0; i < lanes; ++i)
    sums[i] += weight * uint32_t(row[i]);
}

// prefix[k + 1] = prefix[k] + sums[sourceOf[k]] for 4-lane columns, modulo 2^32.
LUMI_AVX2_CLONES void prefixOfColumns(const uint16_t* sums, const int32_t* sourceOf, int32_t count,
                                      uint32_t* prefix) {
  u32x4 run = {0, 0, 0, 0};
  std::memcpy(prefix, &run, sizeof run);
  for (int32_t k = 0; k < count; ++k) {
    u16x4 column;
    std::memcpy(&column, sums + size_t(sourceOf[k]) * 4, sizeof column);
    run += __builtin_convertvector(column, u32x4);
    std::memcpy(prefix + size_t(k + 1) * 4, &run, sizeof run);
  }
}

void prefixOfColumns(const uint32_t* sums, const int32_t* sourceOf, int32_t count,
                     uint32_t* prefix) {
  u32x4 run = {0, 0, 0, 0};
  std::memcpy(prefix, &run, sizeof run);
  for (int32_t k = 0; k < count; ++k) {
    u32x4 column;
    std::memcpy(&column, sums + size_t(sourceOf[k]) * 4, sizeof column);
    run += column;
    std::memcpy(prefix + size_t(k + 1) * 4, &run, sizeof run);
  }
}

// Window sums divided by the window count into bytes 1..3 of a pixel; for the inverted
// picture the sums are those of 255 minus each byte. Counts up to 255^2 divide in single
// precision: sums stay exact below 2^24, and no quotient comes within half a unit in the
// last place of the next integer, so truncating the rounded quotient is the floor.
class WindowMean {
public:
  WindowMean(uint32_t count, bool inverted)
      : m_full(255u * count), m_inverted(inverted), m_single(count <= kMaxSingleCount),
        m_divisor(float(count)), m_divider(count) {}

  __attribute__((always_inline)) void store(u32x4 window, uint8_t* pixel) const {
    if (m_inverted) window = m_full - window;
    if (m_single) {
      using f32x4 = float __attribute__((vector_size(16)));
      using i32x4 = int32_t __attribute__((vector_size(16)));
      // Sums stay below 2^31: converting them as signed is exact and has an instruction.
      const f32x4 sums = __builtin_convertvector((i32x4)window, f32x4);
      // Byte 0 (the means of byte 0 of the pixels) is stored as well and never read.
      const i32x4 means = __builtin_convertvector(sums / m_divisor, i32x4);
      const u8x16 bytes = __builtin_shufflevector((u8x16)means, (u8x16)means, 0, 4, 8, 12, 0, 0, 0,
                                                  0, 0, 0, 0, 0, 0, 0, 0, 0);
      std::memcpy(pixel, &bytes, 4);
    } else {
      pixel[1] = uint8_t(m_divider.divide(window[1]));
      pixel[2] = uint8_t(m_divider.divide(window[2]));
      pixel[3] = uint8_t(m_divider.divide(window[3]));
    }
  }

private:
  static constexpr uint32_t kMaxSingleCount = 255 * 255;
  uint32_t m_full;
  bool m_inverted;
  bool m_single;
  float m_divisor;
  WindowDivider m_divider;
};

// The means of every texture column's window along one row of column sums, the window
// moving one column at a time (edge columns repeated), as the box blur kernel does.
template <typename Sum>
__attribute__((always_inline)) inline void
slideWindowsAlong(const Sum* sums, const int32_t* sourceOf, int32_t width, int32_t radius,
                  const WindowMean& sharedMean, uint8_t* out) {
  // A copy of its own: the byte stores below could alias the shared one, which would then
  // be read again at every column.
  const WindowMean mean = sharedMean;
  const int32_t last = width - 1;
  auto column = [sums, sourceOf](int32_t k) {
    const Sum* c = sums + size_t(sourceOf[k]) * 4;
    return u32x4{c[0], c[1], c[2], c[3]};
  };
  const int32_t inside = std::min(radius, last);
  u32x4 total = column(0) * uint32_t(radius + 1);
  for (int32_t k = 1; k <= inside; ++k)
    total += column(k);
  total += column(last) * uint32_t(radius - inside);
  auto clampedSteps = [&](int32_t from, int32_t end) {
    for (int32_t x = from; x < end; ++x) {
      mean.store(total, out + size_t(x) * 4);
      total += column(std::min(x + radius + 1, last)) - column(std::max(x - radius, 0));
    }
  };
  // Between the edges both ends of the window lie inside the row: no clamping there.
  const int32_t interiorBegin = std::min(radius, width);
  const int32_t interiorEnd = std::max(interiorBegin, last - radius);
  clampedSteps(0, interiorBegin);
  for (int32_t x = interiorBegin; x < interiorEnd; ++x) {
    mean.store(total, out + size_t(x) * 4);
    total += column(x + radius + 1) - column(x - radius);
  }
  clampedSteps(interiorEnd, width);
}

LUMI_AVX2_CLONES void slideWindows(const uint16_t* sums, const int32_t* sourceOf, int32_t width,
                                   int32_t radius, const WindowMean& mean, uint8_t* out) {
  slideWindowsAlong(sums, sourceOf, width, radius, mean, out);
}

void slideWindows(const uint32_t* sums, const int32_t* sourceOf, int32_t width, int32_t radius,
                  const WindowMean& mean, uint8_t* out) {
  slideWindowsAlong(sums, sourceOf, width, radius, mean, out);
}

} // namespace

// The window sums and the last two blurred rows of one radius, for one band of rows.
class BlurCutGrid::BandWorker {
public:
  BandWorker(const BlurCutGrid& grid, int32_t radius)
      : m_grid(grid), m_radius(radius), m_count(uint32_t((2 * radius + 1) * (2 * radius + 1))),
        m_mean(m_count, grid.m_inverted), m_narrow(radius <= kMaxNarrowRadius),
        m_prefix((size_t(grid.m_xAxis.textureSide) + 1) * 4) {
    for (Slot& slot : m_slots)
      slot.bytes.resize(grid.m_neededColumns.size() * 4);
    placeWindows();
    if (m_narrow)
      m_narrowSums.resize(size_t(grid.m_width) * 4);
    else
      m_wideSums.resize(size_t(grid.m_width) * 4);
  }

  // Blurred texture row y at the needed columns (4 bytes each, colour in 1..3); the row
  // `keep` stays available.
  const uint8_t* blurredRow(int32_t y, int32_t keep) {
    for (Slot& slot : m_slots)
      if (slot.y == y) return slot.bytes.data();
    Slot& slot = m_slots[0].y != keep ? m_slots[0] : m_slots[1];
    if (m_narrow) {
      moveSumsTo(m_narrowSums.data(), m_narrowSums.size(), y);
      fillRow(m_narrowSums.data(), slot.bytes.data());
    } else {
      moveSumsTo(m_wideSums.data(), m_wideSums.size(), y);
      fillRow(m_wideSums.data(), slot.bytes.data());
    }
    slot.y = y;
    return slot.bytes.data();
  }

private:
  struct Slot {
    int32_t y = kNoRow;
    std::vector<uint8_t> bytes;
  };

  const uint8_t* sourceRow(int32_t textureRow) const {
    return m_grid.m_pixels +
           size_t(m_grid.m_yAxis.sourceOf[size_t(textureRow)]) * size_t(m_grid.m_width) * 4;
  }

  // Column sums of texture rows y - r .. y + r, edge rows repeated. Sums wrap modulo
  // the width of Sum; every column's true sum fits in it.
  template <typename Sum> void moveSumsTo(Sum* sums, size_t lanes, int32_t y) {
    const int32_t last = m_grid.m_yAxis.textureSide - 1;
    if (m_sumsRow != kNoRow && y >= m_sumsRow && y - m_sumsRow <= m_radius) {
      for (int32_t t = m_sumsRow; t < y; ++t) {
        const uint8_t* adding = sourceRow(clampIndex(int64_t(t) + m_radius + 1, last));
        const uint8_t* removing = sourceRow(clampIndex(int64_t(t) - m_radius, last));
        slideSumsOf(sums, adding, removing, lanes);
      }
    } else {
      std::fill(sums, sums + lanes, Sum(0));
      const int64_t top = int64_t(y) - m_radius, bottom = int64_t(y) + m_radius;
      for (int32_t k = clampIndex(top, last); k <= clampIndex(bottom, last); ++k) {
        Sum weight = 1;
        if (k == 0 && top < 0) weight = Sum(weight + Sum(-top));
        if (k == last && bottom > last) weight = Sum(weight + Sum(bottom - last));
        addWeightedRow(sums, sourceRow(k), weight, lanes);
      }
    }
    m_sumsRow = y;
  }

  // Box means of the needed columns from the column sums; sums wrap modulo 2^32, which
  // keeps every window's difference exact as windows stay below 2^32.
  template <typename Sum> void fillRow(const Sum* sums, uint8_t* out) {
    const int32_t textureWidth = m_grid.m_xAxis.textureSide;
    const int32_t* sourceOf = m_grid.m_xAxis.sourceOf.data();
    if (m_windows.size() == size_t(textureWidth)) {
      slideWindows(sums, sourceOf, textureWidth, m_radius, m_mean, out);
      return;
    }
    const uint32_t* prefix = m_prefix.data();
    prefixOfColumns(sums, sourceOf, textureWidth, m_prefix.data());
    const Sum* first = sums + size_t(sourceOf[0]) * 4;
    const Sum* last = sums + size_t(sourceOf[textureWidth - 1]) * 4;
    const u32x4 firstColumn = {first[0], first[1], first[2], first[3]};
    const u32x4 lastColumn = {last[0], last[1], last[2], last[3]};
    const WindowMean mean = m_mean;
    for (size_t q = 0; q < m_windows.size(); ++q) {
      const Window& w = m_windows[q];
      u32x4 upper, lower;
      std::memcpy(&upper, prefix + w.upper, sizeof upper);
      std::memcpy(&lower, prefix + w.lower, sizeof lower);
      mean.store(upper - lower + firstColumn * w.before + lastColumn * w.after, out + q * 4);
    }
  }

  // Where each needed column's window starts and ends in the prefix sums, and how many
  // times it repeats the first and the last column past the edges.
  struct Window {
    uint32_t upper, lower;
    uint32_t before, after;
  };

  void placeWindows() {
    const int32_t last = m_grid.m_xAxis.textureSide - 1;
    for (int32_t column : m_grid.m_neededColumns) {
      const int64_t lo = int64_t(column) - m_radius, hi = int64_t(column) + m_radius;
      m_windows.push_back({uint32_t(clampIndex(hi, last) + 1) * 4,
                           uint32_t(clampIndex(lo, last)) * 4, lo < 0 ? uint32_t(-lo) : 0u,
                           hi > last ? uint32_t(hi - last) : 0u});
    }
  }

  const BlurCutGrid& m_grid;
  int32_t m_radius;
  uint32_t m_count;
  WindowMean m_mean;
  // Column sums in 16 bits while 2r + 1 rows of 255 fit, else in 32.
  bool m_narrow;
  std::vector<uint16_t> m_narrowSums;
  std::vector<uint32_t> m_wideSums;
  std::vector<uint32_t> m_prefix;
  std::vector<Window> m_windows;
  int32_t m_sumsRow = kNoRow;
  Slot m_slots[2];
};

bool BlurCutGrid::handlesRadius(int32_t radius) {
  return radius >= 0 && radius <= kMaxRadius;
}

int32_t BlurCutGrid::textureSide(int32_t side) {
  const float scaled = float(side) * 1.0f;
  const int32_t truncated = scaled >= float(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(scaled);
  return truncated <= 9 ? kMinTextureSide : truncated;
}

BlurCutGrid::Axis BlurCutGrid::axisOf(int32_t side) {
  Axis axis;
  axis.textureSide = textureSide(side);
  axis.sourceOf.resize(size_t(axis.textureSide));
  for (int32_t i = 0; i < axis.textureSide; ++i)
    axis.sourceOf[size_t(i)] =
        std::min(static_cast<int32_t>(float(i) / float(axis.textureSide) * float(side)), side - 1);
  return axis;
}

BlurCutGrid::Sample BlurCutGrid::sampleAt(int32_t position, int32_t side, int32_t textureSide) {
  float u = float(position - 1) / float(side);
  if (!(u >= 0.0f)) u = 0.0f;
  if (u > 1.0f) u = 1.0f;
  const float f = u * float(textureSide);
  int32_t base = static_cast<int32_t>(std::floor(f));
  if (base + 1 >= textureSide) base = textureSide - 2;
  return {base, f - float(base)};
}

BlurCutGrid::BlurCutGrid(const uint8_t* pixels, int32_t width, int32_t height, bool inverted,
                         int32_t innerRadius, int32_t outerRadius, int32_t stepX, int32_t stepY)
    : m_pixels(pixels), m_width(width), m_height(height),
      m_inverted(inverted), m_radius{innerRadius, outerRadius}, m_stepY(std::max(stepY, 1)),
      m_xAxis(axisOf(width)), m_yAxis(axisOf(height)) {
  const int32_t sx = std::max(stepX, 1);
  m_columns = (width + sx - 1) / sx;
  m_rows = (height + m_stepY - 1) / m_stepY;
  std::vector<Sample> samples(static_cast<size_t>(m_columns));
  for (int32_t n = 0; n < m_columns; ++n) {
    samples[size_t(n)] = sampleAt(n * sx, width, m_xAxis.textureSide);
    m_neededColumns.push_back(samples[size_t(n)].base);
    m_neededColumns.push_back(samples[size_t(n)].base + 1);
  }
  std::sort(m_neededColumns.begin(), m_neededColumns.end());
  m_neededColumns.erase(std::unique(m_neededColumns.begin(), m_neededColumns.end()),
                        m_neededColumns.end());
  m_columnSlot.resize(size_t(m_columns));
  m_columnWeight.resize(size_t(m_columns));
  for (int32_t n = 0; n < m_columns; ++n) {
    const auto at =
        std::lower_bound(m_neededColumns.begin(), m_neededColumns.end(), samples[size_t(n)].base);
    m_columnSlot[size_t(n)] = int32_t(at - m_neededColumns.begin());
    m_columnWeight[size_t(n)] = samples[size_t(n)].weight;
  }
  m_cuts = std::make_unique_for_overwrite<uint8_t[]>(size_t(m_columns) * size_t(m_rows));
  placeTexelColumns();
}

void BlurCutGrid::placeTexelColumns() {
  // The most common offset of slot from column among the columns of weight 0: at full size
  // nearly every column samples the texel one to its left.
  std::vector<int32_t> offsets;
  for (int32_t n = 0; n < m_columns; ++n)
    if (m_columnWeight[size_t(n)] == 0.0f) offsets.push_back(m_columnSlot[size_t(n)] - n);
  if (offsets.empty()) return;
  std::nth_element(offsets.begin(), offsets.begin() + offsets.size() / 2, offsets.end());
  const int32_t shift = offsets[offsets.size() / 2];
  const int32_t texels = int32_t(m_neededColumns.size());
  const int32_t begin = std::clamp(-shift, 0, m_columns);
  const int32_t end = std::clamp(texels - shift, begin, m_columns);
  std::vector<int32_t> others;
  for (int32_t n = 0; n < m_columns; ++n)
    if (n < begin || n >= end || m_columnWeight[size_t(n)] != 0.0f ||
        m_columnSlot[size_t(n)] != n + shift)
      others.push_back(n);
  // Worth a pass over the whole range only where it gives most of the columns.
  if (others.size() * 2 > size_t(m_columns)) return;
  m_texelShift = shift;
  m_texelBegin = begin;
  m_texelEnd = end;
  m_otherColumns = std::move(others);
}

bool BlurCutGrid::compute(std::stop_token stop) {
  if (m_width < 1 || m_height < 1 || m_pixels == nullptr) {
    std::fill_n(m_cuts.get(), size_t(m_columns) * size_t(m_rows), uint8_t(0));
    return true;
  }
  // Runs of rows claimed one after another, so that a thread the machine holds back delays
  // no fixed share; each run long enough that starting its windows afresh (2r + 1 rows)
  // costs little next to sliding them down the run. A thread keeps its windows between
  // runs and slides on where its next run follows its last.
  const int32_t threads = std::max(1, foundation::parallelThreadCount());
  const int64_t reach = 2 * int64_t(std::max(m_radius[0], m_radius[1])) + 1;
  const int64_t leastRun = std::max<int64_t>(kMinBandRows, (4 * reach + m_stepY - 1) / m_stepY);
  const int32_t runs = int32_t(
      std::max<int64_t>(std::min<int64_t>(m_rows / leastRun, int64_t(threads) * kRunsPerThread),
                        std::min<int64_t>(threads, std::max(1, m_rows / kMinBandRows))));
  auto runStart = [&](int32_t run) { return int32_t(int64_t(m_rows) * run / runs); };
  runClaimed(runs, int64_t(m_rows / runs + 1) * m_width * 16, [&](const auto& claim) {
    BandWorker blurs[2] = {BandWorker(*this, m_radius[0]), BandWorker(*this, m_radius[1])};
    for (int run = claim(); run >= 0; run = claim())
      computeRows(blurs, runStart(run), runStart(run + 1), stop);
  });
  return !stop.stop_requested();
}

namespace {

// Bytes 1..3 of a texel added up.
inline uint32_t texelSum(const uint8_t* p) {
  return uint32_t(p[1]) + p[2] + p[3];
}

// Bytes 1..3 of the bilinear sample between the texels at p00 (row above, left), its
// right neighbour and the two below them, each clamped and truncated, added up.
uint32_t sampleSum(const uint8_t* p00, const uint8_t* p01, float tx, float ty) {
  const uint8_t* p10 = p00 + 4;
  const uint8_t* p11 = p01 + 4;
  uint32_t sum = 0;
  for (int i = 1; i < 4; ++i) {
    const float value = (p11[i] * tx + p01[i] * (1.0f - tx)) * ty +
                        (p10[i] * tx + p00[i] * (1.0f - tx)) * (1.0f - ty);
    sum += static_cast<uint32_t>(std::clamp(value, 0.0f, 255.0f));
  }
  return sum;
}

// sampleSum on a row the bilinear sample does not leave (ty 0): the lower texels weigh
// exactly nothing and the upper ones exactly all, so only the upper pair is read. The
// three channels take the scalar steps side by side in one vector.
uint32_t sampleSumAlongRow(const uint8_t* p00, float tx) {
  using f32x4 = float __attribute__((vector_size(16)));
  using i32x4 = int32_t __attribute__((vector_size(16)));
  using u8x4 = uint8_t __attribute__((vector_size(4)));
  u8x4 left, right;
  std::memcpy(&left, p00, 4);
  std::memcpy(&right, p00 + 4, 4);
  const f32x4 value = __builtin_convertvector(right, f32x4) * tx +
                      __builtin_convertvector(left, f32x4) * (1.0f - tx);
  const f32x4 zero = {0, 0, 0, 0}, top = {255, 255, 255, 255};
  const f32x4 clamped = value < zero ? zero : (value > top ? top : value);
  const i32x4 bytes = __builtin_convertvector(clamped, i32x4);
  return uint32_t(bytes[1] + bytes[2] + bytes[3]);
}

// Whether the bytes 1..3 of each texel of `inner` add up to less than those of `outer`,
// 1 or 0 for `count` texels.
void texelCutsScalar(const uint8_t* inner, const uint8_t* outer, int32_t count, uint8_t* cuts) {
  for (int32_t i = 0; i < count; ++i)
    cuts[i] = texelSum(inner + size_t(i) * 4) < texelSum(outer + size_t(i) * 4) ? 1 : 0;
}

#if defined(__x86_64__)
// The byte 0/1 of each bit of an eight-bit mask, bit i at byte i.
constexpr std::array<uint64_t, 256> kMaskBytes = [] {
  std::array<uint64_t, 256> bytes{};
  for (uint32_t mask = 0; mask < 256; ++mask)
    for (uint32_t bit = 0; bit < 8; ++bit)
      bytes[mask] |= uint64_t((mask >> bit) & 1u) << (8 * bit);
  return bytes;
}();

// The byte sums of eight texels: their bytes multiplied by 0, 1, 1, 1 and added up.
__attribute__((target("avx2"), always_inline)) inline __m256i
eightTexelSums(const uint8_t* texels) {
  const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(texels));
  return _mm256_madd_epi16(_mm256_maddubs_epi16(bytes, _mm256_set1_epi32(0x01010100)),
                           _mm256_set1_epi16(1));
}

// texelCutsScalar eight texels at a time, the sums compared as integers.
__attribute__((target("avx2"))) void texelCutsAvx2(const uint8_t* inner, const uint8_t* outer,
                                                   int32_t count, uint8_t* cuts) {
  int32_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m256i less = _mm256_cmpgt_epi32(eightTexelSums(outer + size_t(i) * 4),
                                            eightTexelSums(inner + size_t(i) * 4));
    const uint64_t bytes = kMaskBytes[uint32_t(_mm256_movemask_ps(_mm256_castsi256_ps(less)))];
    std::memcpy(cuts + i, &bytes, 8);
  }
  texelCutsScalar(inner + size_t(i) * 4, outer + size_t(i) * 4, count - i, cuts + i);
}

// The byte sums of sampleSumAlongRow at eight byte offsets into a blurred row, with the same
// steps in each lane: a weight of 0 gives the left texel itself, as texelSum does.
__attribute__((target("avx2"), always_inline)) inline __m256i
eightSampleSums(const uint8_t* texels, __m256i at, __m256 tx, __m256 rest) {
  const __m256i left = _mm256_i32gather_epi32(reinterpret_cast<const int*>(texels), at, 1);
  const __m256i right = _mm256_i32gather_epi32(reinterpret_cast<const int*>(texels + 4), at, 1);
  const __m256i byte = _mm256_set1_epi32(255);
  __m256i sum = _mm256_setzero_si256();
  for (int shift = 8; shift <= 24; shift += 8) {
    const __m256 l = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(left, shift), byte));
    const __m256 r = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(right, shift), byte));
    const __m256 value = _mm256_add_ps(_mm256_mul_ps(r, tx), _mm256_mul_ps(l, rest));
    const __m256 clamped =
        _mm256_min_ps(_mm256_max_ps(value, _mm256_setzero_ps()), _mm256_set1_ps(255.0f));
    sum = _mm256_add_epi32(sum, _mm256_cvttps_epi32(clamped));
  }
  return sum;
}

// The cuts of the listed grid columns along a row, eight at a time; returns how many of the
// list it took.
__attribute__((target("avx2"))) int32_t sampledCutsAvx2(const uint8_t* inner, const uint8_t* outer,
                                                        const int32_t* columns, int32_t count,
                                                        const int32_t* slots, const float* weights,
                                                        uint8_t* cuts) {
  int32_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m256i n = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(columns + i));
    const __m256i at = _mm256_slli_epi32(_mm256_i32gather_epi32(slots, n, 4), 2);
    const __m256 tx = _mm256_i32gather_ps(weights, n, 4);
    const __m256 rest = _mm256_sub_ps(_mm256_set1_ps(1.0f), tx);
    const __m256i less = _mm256_cmpgt_epi32(eightSampleSums(outer, at, tx, rest),
                                            eightSampleSums(inner, at, tx, rest));
    const uint32_t mask = uint32_t(_mm256_movemask_ps(_mm256_castsi256_ps(less)));
    for (int32_t j = 0; j < 8; ++j)
      cuts[columns[i + j]] = uint8_t((mask >> j) & 1u);
  }
  return i;
}
#endif

int32_t sampledCuts(const uint8_t* inner, const uint8_t* outer, const int32_t* columns,
                    int32_t count, const int32_t* slots, const float* weights, uint8_t* cuts) {
#if defined(__x86_64__)
  if (processor_features::has(processor_features::Feature::avx2))
    return sampledCutsAvx2(inner, outer, columns, count, slots, weights, cuts);
#endif
  return 0;
}

void texelCuts(const uint8_t* inner, const uint8_t* outer, int32_t count, uint8_t* cuts) {
#if defined(__x86_64__)
  if (processor_features::has(processor_features::Feature::avx2)) {
    texelCutsAvx2(inner, outer, count, cuts);
    return;
  }
#endif
  texelCutsScalar(inner, outer, count, cuts);
}

} // namespace

// The cut compares the channel means float((r / 255.0 + g / 255.0 + b / 255.0) / 3) of
// the two samples. Each is the float nearest (r + g + b) / 765: no such fraction lies
// near enough to a float rounding midpoint for the double rounding on the way to matter.
// So the means order exactly as the byte sums do.
void BlurCutGrid::computeRows(BandWorker* blurs, int32_t first, int32_t end,
                              const std::stop_token& stop) {
  const int32_t* slots = m_columnSlot.data();
  const float* weights = m_columnWeight.data();
  for (int32_t m = first; m < end; ++m) {
    if (stop.stop_requested()) {
      std::fill(m_cuts.get() + size_t(m) * size_t(m_columns),
                m_cuts.get() + size_t(end) * size_t(m_columns), uint8_t(0));
      return;
    }
    const Sample sample = sampleAt(m * m_stepY, m_height, m_yAxis.textureSide);
    const float ty = sample.weight;
    const uint8_t* innerUpper = blurs[0].blurredRow(sample.base, kNoRow);
    const uint8_t* innerLower = blurs[0].blurredRow(sample.base + 1, sample.base);
    const uint8_t* outerUpper = blurs[1].blurredRow(sample.base, kNoRow);
    const uint8_t* outerLower = blurs[1].blurredRow(sample.base + 1, sample.base);
    uint8_t* cuts = m_cuts.get() + size_t(m) * size_t(m_columns);
    if (ty == 0.0f) {
      cutRowAlongUpper(innerUpper, outerUpper, cuts);
      continue;
    }
    for (int32_t n = 0; n < m_columns; ++n) {
      const size_t at = size_t(slots[n]) * 4;
      const float tx = weights[n];
      // With both weights 0 the sample is the texel itself, to the last bit.
      if (ty == 0.0f && tx == 0.0f) {
        cuts[n] = texelSum(innerUpper + at) < texelSum(outerUpper + at) ? 1 : 0;
      } else {
        cuts[n] = sampleSum(innerUpper + at, innerLower + at, tx, ty) <
                          sampleSum(outerUpper + at, outerLower + at, tx, ty)
                      ? 1
                      : 0;
      }
    }
  }
}

void BlurCutGrid::cutRowAlongUpper(const uint8_t* inner, const uint8_t* outer,
                                   uint8_t* cuts) const {
  const int32_t* slots = m_columnSlot.data();
  const float* weights = m_columnWeight.data();
  auto cutAt = [&](int32_t n) {
    const size_t at = size_t(slots[n]) * 4;
    const float tx = weights[n];
    if (tx == 0.0f) return texelSum(inner + at) < texelSum(outer + at) ? uint8_t(1) : uint8_t(0);
    return sampleSumAlongRow(inner + at, tx) < sampleSumAlongRow(outer + at, tx) ? uint8_t(1)
                                                                                 : uint8_t(0);
  };
  if (m_texelEnd <= m_texelBegin) {
    for (int32_t n = 0; n < m_columns; ++n)
      cuts[n] = cutAt(n);
    return;
  }
  const size_t first = size_t(m_texelBegin + m_texelShift) * 4;
  texelCuts(inner + first, outer + first, m_texelEnd - m_texelBegin, cuts + m_texelBegin);
  const int32_t others = int32_t(m_otherColumns.size());
  const int32_t done =
      sampledCuts(inner, outer, m_otherColumns.data(), others, slots, weights, cuts);
  for (int32_t i = done; i < others; ++i)
    cuts[m_otherColumns[size_t(i)]] = cutAt(m_otherColumns[size_t(i)]);
}
