#include "kernels/VoronoiTiles.h"

#include "kernels/ClaimedWork.h"
#include "kernels/KernelThreads.h"
#include "kernels/LineRaster.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <sys/mman.h>

namespace {

constexpr int32_t kMinRowsPerBand = 64;
// Bands per thread, handed out as threads come free: a core the machine holds back
// delays only the few bands it took.
constexpr int kBandsPerThread = 4;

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

// One row of the border mask, 64 pixels a word: bit i of word k is pixel 64 k + i. The bits
// past the row's end are set, as if borders.
class BorderBits {
public:
  BorderBits(const uint64_t* words, int32_t width)
      : m_width(width), m_words(words), m_count(size_t(width + 63) / 64) {}

  // Calls emit(begin, end) for the row's runs of free pixels, left to right. Each word is
  // read once: its run starts and ends are the bits where a pixel differs from the one
  // before, and they alternate.
  template <class Emit> void forEachRun(Emit emit) const {
    bool inRun = false;
    int32_t begin = 0;
    uint64_t carry = 0; // the last pixel of the word before, free or not
    for (size_t k = 0; k < m_count; ++k) {
      const uint64_t free = ~m_words[k];
      const uint64_t before = free << 1 | carry;
      uint64_t starts = free & ~before, ends = ~free & before;
      carry = free >> 63;
      const int32_t base = int32_t(k * 64);
      for (;;) {
        uint64_t& bits = inRun ? ends : starts;
        if (bits == 0) break;
        const int32_t x = base + std::countr_zero(bits);
        bits &= bits - 1;
        if (inRun) emit(begin, x);
        begin = x;
        inRun = !inRun;
      }
    }
    // A row a whole number of words wide has no bit past its end to close its last run.
    if (inRun) emit(begin, m_width);
  }

  // The runs that start in the row: free pixels at its start or after a border.
  int64_t runStarts() const {
    int64_t count = 0;
    uint64_t carry = 0; // the last pixel of the word before, free or not
    for (size_t k = 0; k < m_count; ++k) {
      const uint64_t free = ~m_words[k];
      count += std::popcount(free & ~(free << 1 | carry));
      carry = free >> 63;
    }
    return count;
  }

private:
  int32_t m_width;
  const uint64_t* m_words;
  size_t m_count;
};

// Calls join(a, b) for every pair of runs, a from the upper row [a0, a1) and b from the
// lower row [b0, b1), that share a column.
template <class Runs, class Join>
void joinTouchingRuns(const Runs& runs, int64_t a0, int64_t a1, int64_t b0, int64_t b1, Join join) {
  while (a0 < a1 && b0 < b1) {
    const auto& upper = runs[size_t(a0)];
    const auto& lower = runs[size_t(b0)];
    if (upper.begin < lower.end && lower.begin < upper.end) join(a0, b0);
    // Whichever run ends first is done with; no branch, the two are alike to the predictor.
    const bool upperEndsFirst = upper.end < lower.end;
    a0 += int64_t(upperEndsFirst);
    b0 += int64_t(!upperEndsFirst);
  }
}

// Calls body(band) for bands 0 .. count - 1, on all threads.
template <class Body> void forEachBand(int count, int32_t width, const Body& body) {
  runClaimed(count, int64_t(width) * kMinRowsPerBand, [&](const auto& claim) {
    for (int b = claim(); b >= 0; b = claim())
      body(b);
  });
}

// The first pixel's word of a run starting at `pixel` of the source.
uint32_t tileWord(const uint8_t* pixel) {
  return uint32_t(VoronoiTiles::kTile) | uint32_t(pixel[1]) << 8 | uint32_t(pixel[2]) << 16 |
         uint32_t(pixel[3]) << 24;
}

} // namespace

void VoronoiTiles::build(const float* edges, int edgeCount, const uint8_t* source, int32_t width,
                         int32_t height) {
  build({EdgeArray{edges, edgeCount}}, source, width, height);
}

void VoronoiTiles::build(const std::vector<EdgeArray>& arrays, const uint8_t* source, int32_t width,
                         int32_t height) {
  m_width = std::max(width, 0);
  m_height = std::max(height, 0);
  m_bands.clear();
  m_rowFirstRun.assign(size_t(m_height) + 1, 0);
  if (m_width == 0 || m_height == 0) return;
  if (!m_mask.data()) takeUpSpare();
  m_mask.resize(maskWordsPerRow() * size_t(m_height));

  const int32_t bandCount =
      std::clamp(m_height / kMinRowsPerBand, 1, std::max(1, kBandsPerThread * kernelThreadCount()));
  m_bands.resize(size_t(bandCount) + 1);
  for (int32_t b = 0; b <= bandCount; ++b) {
    m_bands[size_t(b)].firstRow = int32_t(int64_t(m_height) * b / bandCount);
    m_bands[size_t(b)].endRow = int32_t(int64_t(m_height) * (b + 1) / bandCount);
  }
  mapRowsToBands();
  sortEdgesIntoBands(arrays);
  // The runs are counted first, so that every band writes its own at their final place.
  std::vector<int64_t> runCounts(size_t(bandCount), 0);
  forEachBand(bandCount, m_width, [&](int b) {
    drawBorders(b);
    runCounts[size_t(b)] = countRuns(m_bands[size_t(b)].firstRow, m_bands[size_t(b)].endRow);
  });
  for (int32_t b = 0; b < bandCount; ++b)
    m_bands[size_t(b) + 1].firstRun = m_bands[size_t(b)].firstRun + runCounts[size_t(b)];
  const size_t total = size_t(m_bands.back().firstRun);
  m_bands.pop_back(); // it only carried the total
  // Run indices are kept in 32 bits: the arrays stay small enough to be written quickly.
  if (total > size_t(std::numeric_limits<int32_t>::max()))
    throw std::length_error("the picture has too many tiles");
  m_runs.resize(total);
  m_parent.resize(total);
  m_word.resize(total);
  m_rowFirstRun[size_t(m_height)] = int64_t(total);

  forEachBand(bandCount, m_width, [&](int b) { findRuns(m_bands[size_t(b)], source); });
  joinBands();
  forEachBand(bandCount, m_width, [&](int b) { spreadRootWords(m_bands[size_t(b)]); });
}

void* VoronoiTiles::allocatePages(size_t bytes) {
  constexpr size_t kLargePage = size_t(2) << 20;
  if (bytes < kLargePage) {
    void* memory = std::malloc(std::max<size_t>(bytes, 1));
    if (!memory) throw std::bad_alloc();
    return memory;
  }
  const size_t rounded = (bytes + kLargePage - 1) / kLargePage * kLargePage;
  void* pages = std::aligned_alloc(kLargePage, rounded);
  if (!pages) throw std::bad_alloc();
  // Tens of megabytes written once per run: large pages fault in 512 times less often.
  madvise(pages, rounded, MADV_HUGEPAGE);
  return pages;
}

namespace {

std::mutex spareLock;

} // namespace

VoronoiTiles::Arrays& VoronoiTiles::spare() {
  static Arrays arrays;
  return arrays;
}

void VoronoiTiles::takeUpSpare() {
  std::lock_guard lock(spareLock);
  Arrays& arrays = spare();
  m_mask = std::move(arrays.mask);
  m_runs = std::move(arrays.runs);
  m_parent = std::move(arrays.parent);
  m_word = std::move(arrays.word);
}

void VoronoiTiles::keepAsSpare() {
  std::lock_guard lock(spareLock);
  spare() = {std::move(m_mask), std::move(m_runs), std::move(m_parent), std::move(m_word)};
}

void VoronoiTiles::dropSpare() {
  std::lock_guard lock(spareLock);
  spare() = {};
}

void VoronoiTiles::release() {
  m_width = m_height = 0;
  m_bands.clear();
  m_bandEdges.clear();
  m_rowFirstRun.assign(1, 0);
  if (m_mask.data()) keepAsSpare();
}

namespace {

// The rows of a drawable edge, top to bottom; false for an edge with a non-finite end.
bool edgeRows(const float* e, int32_t& top, int32_t& bottom) {
  if (!std::isfinite(e[0]) || !std::isfinite(e[1]) || !std::isfinite(e[2]) || !std::isfinite(e[3]))
    return false;
  const int32_t y1 = int32_t(e[1]), y2 = int32_t(e[3]);
  top = std::min(y1, y2);
  bottom = std::max(y1, y2);
  return true;
}

} // namespace

void VoronoiTiles::mapRowsToBands() {
  m_rowBand.resize(size_t(m_height));
  for (size_t b = 0; b + 1 < m_bands.size(); ++b) // the last one only carries the total
    std::fill(m_rowBand.begin() + m_bands[b].firstRow, m_rowBand.begin() + m_bands[b].endRow,
              int32_t(b));
}

void VoronoiTiles::sortEdgesIntoBands(const std::vector<EdgeArray>& arrays) {
  const size_t bandCount = m_bands.size() - 1;
  m_bandEdges.resize(bandCount * bandCount);
  for (auto& list : m_bandEdges)
    list.clear();
  // The edges of all arrays in a row, cut into one chunk per band.
  std::vector<int64_t> arrayStart(arrays.size() + 1, 0);
  for (size_t a = 0; a < arrays.size(); ++a)
    arrayStart[a + 1] = arrayStart[a] + std::max(arrays[a].count, 0);
  const int64_t total = arrayStart.back();
  const int chunkCount = int(bandCount);
  runInRowBands(chunkCount, 1, total / chunkCount + 1, [&](int first, int end) {
    for (int c = first; c < end; ++c) {
      const int64_t begin = total * c / chunkCount, stop = total * (c + 1) / chunkCount;
      size_t a = size_t(std::upper_bound(arrayStart.begin(), arrayStart.end(), begin) -
                        arrayStart.begin()) -
                 1;
      for (int64_t i = begin; i < stop; ++i) {
        while (i >= arrayStart[a + 1])
          ++a;
        const float* e = arrays[a].edges + size_t(i - arrayStart[a]) * 4;
        int32_t top, bottom;
        if (!edgeRows(e, top, bottom) || bottom < 0 || top >= m_height) continue;
        const int last = m_rowBand[size_t(std::min(bottom, m_height - 1))];
        for (int b = m_rowBand[size_t(std::max(top, 0))]; b <= last; ++b)
          m_bandEdges[size_t(c) * bandCount + size_t(b)].push_back(e);
      }
    }
  });
}

void VoronoiTiles::drawBorders(int band) {
  const int32_t firstRow = m_bands[size_t(band)].firstRow, endRow = m_bands[size_t(band)].endRow;
  const size_t wordsPerRow = maskWordsPerRow();
  uint64_t* rows = maskRow(firstRow);
  std::memset(rows, 0, size_t(endRow - firstRow) * wordsPerRow * sizeof(uint64_t));
  if (m_width % 64 != 0)
    for (int32_t y = firstRow; y < endRow; ++y)
      maskRow(y)[wordsPerRow - 1] = ~uint64_t(0) << (m_width % 64);
  const size_t bandCount = m_bands.size() - 1;
  for (size_t c = 0; c < bandCount; ++c)
    for (const float* e : m_bandEdges[c * bandCount + size_t(band)]) {
      // The band's rows as a buffer of their own: the line's pixels shift with it.
      draw_line_bit(rows, m_width, endRow - firstRow, wordsPerRow, int32_t(e[0]),
                    int32_t(e[1]) - firstRow, int32_t(e[2]), int32_t(e[3]) - firstRow);
    }
}

int64_t VoronoiTiles::countRuns(int32_t firstRow, int32_t endRow) const {
  int64_t count = 0;
  for (int32_t y = firstRow; y < endRow; ++y)
    count += BorderBits(maskRow(y), m_width).runStarts();
  return count;
}

void VoronoiTiles::findRuns(const Band& band, const uint8_t* source) {
  const size_t sourceRow = size_t(m_width) * 4;
  int64_t next = band.firstRun;
  for (int32_t y = band.firstRow; y < band.endRow; ++y) {
    m_rowFirstRun[size_t(y)] = next;
    const BorderBits bits(maskRow(y), m_width);
    const uint8_t* pixels = source + size_t(y) * sourceRow;
    bits.forEachRun([&](int32_t begin, int32_t end) {
#if defined(__SSE2__)
      // The runs that start tiles read their first pixel below: ask for it now.
      _mm_prefetch(reinterpret_cast<const char*>(pixels) + size_t(begin) * 4, _MM_HINT_T0);
#endif
      m_runs[size_t(next)] = {begin, end};
      m_parent[size_t(next)] = int32_t(next);
      ++next;
    });
    if (y > band.firstRow)
      joinTouchingRuns(m_runs, m_rowFirstRun[size_t(y) - 1], m_rowFirstRun[size_t(y)],
                       m_rowFirstRun[size_t(y)], next,
                       [&](int64_t a, int64_t b) { unite(m_parent, int32_t(a), int32_t(b)); });
    // A run joined to none above starts a tile (for now): the source gives its word. The
    // others take their root's word once all runs are joined; so does a run whose tile
    // later turns out to start further up.
    for (int64_t i = m_rowFirstRun[size_t(y)]; i < next; ++i)
      if (m_parent[size_t(i)] == i)
        m_word[size_t(i)] = tileWord(pixels + size_t(m_runs[size_t(i)].begin) * 4);
  }
}

void VoronoiTiles::joinBands() {
  for (size_t b = 1; b < m_bands.size(); ++b) {
    const int32_t y = m_bands[b].firstRow;
    joinTouchingRuns(m_runs, m_rowFirstRun[size_t(y - 1)], m_rowFirstRun[size_t(y)],
                     m_rowFirstRun[size_t(y)], m_rowFirstRun[size_t(y + 1)],
                     [&](int64_t a, int64_t c) { unite(m_parent, int32_t(a), int32_t(c)); });
  }
}

// A tile's root run is its first in reading order and holds its first pixel: the other
// runs take the root's word. Roots are never written, so bands may run at once.
void VoronoiTiles::spreadRootWords(const Band& band) {
  const int64_t end = m_rowFirstRun[size_t(band.endRow)];
  for (int64_t i = band.firstRun; i < end; ++i) {
    const int64_t r = root(i);
    if (r != i) m_word[size_t(i)] = m_word[size_t(r)];
  }
}

int64_t VoronoiTiles::root(int64_t run) const {
  while (m_parent[size_t(run)] != run)
    run = m_parent[size_t(run)];
  return run;
}

uint32_t VoronoiTiles::wordAt(int32_t x, int32_t y) const {
  if (x < 0 || y < 0 || x >= m_width || y >= m_height) return kBorder;
  const Run* first = m_runs.data() + m_rowFirstRun[size_t(y)];
  const Run* last = m_runs.data() + m_rowFirstRun[size_t(y) + 1];
  const Run* run =
      std::upper_bound(first, last, x, [](int32_t v, const Run& r) { return v < r.end; });
  if (run == last || run->begin > x) return kBorder;
  return m_word[size_t(run - m_runs.data())];
}

void VoronoiTiles::sampleRow(int32_t y, int32_t step, int32_t count, uint32_t* words) const {
  int64_t r = m_rowFirstRun[size_t(y)];
  const int64_t end = m_rowFirstRun[size_t(y) + 1];
  if (step <= 1) {
    int32_t x = 0;
    // Runs are a few pixels long: plain loops beat the set-up of a library fill.
    for (; r < end && x < count; ++r) {
      const Run& run = m_runs[size_t(r)];
      const int32_t begin = std::min(run.begin, count), stop = std::min(run.end, count);
      const uint32_t word = m_word[size_t(r)];
      for (; x < begin; ++x)
        words[x] = kBorder;
      for (; x < stop; ++x)
        words[x] = word;
    }
    for (; x < count; ++x)
      words[x] = kBorder;
    return;
  }
  for (int32_t i = 0, x = 0; i < count; ++i, x += step) {
    while (r < end && m_runs[size_t(r)].end <= x)
      ++r;
    words[i] = r < end && m_runs[size_t(r)].begin <= x ? m_word[size_t(r)] : uint32_t(kBorder);
  }
}

void VoronoiTiles::paintRows(uint8_t* texture, int32_t firstRow, int32_t endRow) const {
  // Rows are laid out as words, then copied into the texture's bytes whole.
  std::vector<uint32_t> words(static_cast<size_t>(m_width));
  for (int32_t y = firstRow; y < endRow; ++y) {
    sampleRow(y, 1, m_width, words.data());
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
