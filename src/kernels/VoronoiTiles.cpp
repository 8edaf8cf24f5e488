#include "kernels/VoronoiTiles.h"

#include "kernels/ClaimedWork.h"
#include "kernels/LineRaster.h"
#include "platform/foundation/ParallelRows.h"
#include "platform/graphics/LargePages.h"

#include <algorithm>
#include <atomic>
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

namespace {

constexpr int32_t kMinRowsPerBand = 64;
// Bands per thread, handed out as threads come free: a core the machine holds back
// delays only the few bands it took.
constexpr int kBandsPerThread = 4;

// A run slot holding this bit is its tree's root and holds its colour (red, green, blue
// in bits 0 .. 23); any other slot is the index of a smaller run of the same tile.
constexpr uint32_t kColourSlot = 0x80000000u;

uint32_t colourSlot(const uint8_t* pixel) {
  return kColourSlot | uint32_t(pixel[1]) | uint32_t(pixel[2]) << 8 | uint32_t(pixel[3]) << 16;
}

// The texture word of a run whose slot holds its colour: the shift drops the slot's mark.
uint32_t wordOfSlot(uint32_t slot) {
  return uint32_t(VoronoiTiles::kTile) | slot << 8;
}

// The root of run i's tree, halving the path on the way.
uint32_t findRoot(uint32_t* slot, uint32_t i) {
  for (;;) {
    const uint32_t parent = slot[i];
    if (parent & kColourSlot) return i;
    const uint32_t grandparent = slot[parent];
    if (grandparent & kColourSlot) return parent;
    slot[i] = grandparent;
    i = grandparent;
  }
}

// Links two runs' trees under the smaller root: a tile's root stays its first run in
// reading order, which holds the tile's first pixel.
void unite(uint32_t* slot, uint32_t a, uint32_t b) {
  a = findRoot(slot, a);
  b = findRoot(slot, b);
  if (a < b)
    slot[b] = a;
  else if (b < a)
    slot[a] = b;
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

// Unites every pair of runs, one of the upper row and one of the lower (their border bits
// given, and their first runs' indices), that share a column. Where both rows are free they
// share columns: each stretch of such columns lies in one run of each row, and each
// touching pair shares exactly one stretch. A run's index counts the run starts up to the
// stretch's first column, each start taken once as the stretches pass it.
void joinRows(uint32_t* slot, const uint64_t* upper, const uint64_t* lower, size_t words,
              int64_t upperFirst, int64_t lowerFirst) {
  int64_t upperRun = upperFirst - 1, lowerRun = lowerFirst - 1; // the last run started
  uint64_t upperCarry = 0, lowerCarry = 0, bothCarry = 0;
  for (size_t k = 0; k < words; ++k) {
    const uint64_t upperFree = ~upper[k], lowerFree = ~lower[k], both = upperFree & lowerFree;
    uint64_t upperStarts = upperFree & ~(upperFree << 1 | upperCarry);
    uint64_t lowerStarts = lowerFree & ~(lowerFree << 1 | lowerCarry);
    uint64_t stretches = both & ~(both << 1 | bothCarry);
    upperCarry = upperFree >> 63;
    lowerCarry = lowerFree >> 63;
    bothCarry = both >> 63;
    for (; stretches != 0; stretches &= stretches - 1) {
      const int bit = std::countr_zero(stretches);
      const uint64_t upTo = bit == 63 ? ~uint64_t(0) : (uint64_t(2) << bit) - 1;
      for (; upperStarts & upTo; upperStarts &= upperStarts - 1)
        ++upperRun;
      for (; lowerStarts & upTo; lowerStarts &= lowerStarts - 1)
        ++lowerRun;
      unite(slot, uint32_t(upperRun), uint32_t(lowerRun));
    }
    for (; upperStarts != 0; upperStarts &= upperStarts - 1)
      ++upperRun;
    for (; lowerStarts != 0; lowerStarts &= lowerStarts - 1)
      ++lowerRun;
  }
}

// Calls visit(run, x) for the runs of a row in order, run counting from firstRun and x the
// run's first column.
template <class Visit>
void forEachRunStart(const uint64_t* mask, size_t words, int64_t firstRun, Visit visit) {
  uint64_t carry = 0;
  int64_t run = firstRun;
  for (size_t k = 0; k < words; ++k) {
    const uint64_t free = ~mask[k];
    uint64_t starts = free & ~(free << 1 | carry);
    carry = free >> 63;
    for (; starts != 0; starts &= starts - 1)
      visit(run++, int32_t(k * 64) + std::countr_zero(starts));
  }
}

// Calls body(band) for bands 0 .. count - 1, on all threads.
template <class Body> void forEachBand(int count, int32_t width, const Body& body) {
  runClaimed(count, int64_t(width) * kMinRowsPerBand, [&](const auto& claim) {
    for (int b = claim(); b >= 0; b = claim())
      body(b);
  });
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
      std::clamp(m_height / kMinRowsPerBand, 1,
                 std::max(1, kBandsPerThread * foundation::parallelThreadCount()));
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
  m_slot.resize(total);
  m_rowFirstRun[size_t(m_height)] = int64_t(total);

  forEachBand(bandCount, m_width, [&](int b) { findRuns(m_bands[size_t(b)], source); });
  joinBands();
  forEachBand(bandCount, m_width, [&](int b) { spreadRootWords(m_bands[size_t(b)]); });
}

void* VoronoiTiles::allocatePages(size_t bytes) {
  // Tens of megabytes written once per run: large pages fault in 512 times less often.
  void* memory = graphics::mallocLargePages(bytes);
  if (!memory) throw std::bad_alloc();
  return memory;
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
  m_slot = std::move(arrays.slot);
}

void VoronoiTiles::keepAsSpare() {
  std::lock_guard lock(spareLock);
  spare() = {std::move(m_mask), std::move(m_slot)};
}

void VoronoiTiles::dropSpare() {
  std::lock_guard lock(spareLock);
  spare() = {};
}

void VoronoiTiles::release() {
  m_width = m_height = 0;
  m_bands.clear();
  m_chunkEdges.clear();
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
  m_chunkEdges.resize(bandCount);
  // The edges of all arrays in a row, cut into one chunk per band.
  std::vector<int64_t> arrayStart(arrays.size() + 1, 0);
  for (size_t a = 0; a < arrays.size(); ++a)
    arrayStart[a + 1] = arrayStart[a] + std::max(arrays[a].count, 0);
  const int64_t total = arrayStart.back();
  const int chunkCount = int(bandCount);
  foundation::runInRowBands(chunkCount, 1, total / chunkCount + 1, [&](int first, int end) {
    for (int c = first; c < end; ++c) {
      const int64_t begin = total * c / chunkCount, stop = total * (c + 1) / chunkCount;
      // Calls take(edge, firstBand, lastBand) for the chunk's edges that reach the picture.
      const auto forEachEdge = [&](const auto& take) {
        size_t a = size_t(std::upper_bound(arrayStart.begin(), arrayStart.end(), begin) -
                          arrayStart.begin()) -
                   1;
        for (int64_t i = begin; i < stop; ++i) {
          while (i >= arrayStart[a + 1])
            ++a;
          const float* e = arrays[a].edges + size_t(i - arrayStart[a]) * 4;
          int32_t top, bottom;
          if (!edgeRows(e, top, bottom) || bottom < 0 || top >= m_height) continue;
          take(e, m_rowBand[size_t(std::max(top, 0))],
               m_rowBand[size_t(std::min(bottom, m_height - 1))]);
        }
      };
      // Counted first, so that the lists are written once at their final size.
      ChunkEdges& chunk = m_chunkEdges[size_t(c)];
      chunk.bandStart.assign(bandCount + 1, 0);
      forEachEdge([&](const float*, int firstBand, int lastBand) {
        for (int b = firstBand; b <= lastBand; ++b)
          ++chunk.bandStart[size_t(b) + 1];
      });
      for (size_t b = 0; b < bandCount; ++b)
        chunk.bandStart[b + 1] += chunk.bandStart[b];
      const size_t size = size_t(chunk.bandStart[bandCount]);
      if (size > chunk.capacity) {
        chunk.edges.reset(new const float*[size]); // every entry is written below
        chunk.capacity = size;
      }
      std::vector<int64_t> next(chunk.bandStart.begin(), chunk.bandStart.end() - 1);
      forEachEdge([&](const float* e, int firstBand, int lastBand) {
        for (int b = firstBand; b <= lastBand; ++b)
          chunk.edges[size_t(next[size_t(b)]++)] = e;
      });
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
  for (const ChunkEdges& chunk : m_chunkEdges)
    for (int64_t i = chunk.bandStart[size_t(band)]; i < chunk.bandStart[size_t(band) + 1]; ++i) {
      const float* e = chunk.edges[size_t(i)];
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
  const size_t sourceRow = size_t(m_width) * 4, words = maskWordsPerRow();
  uint32_t* slot = m_slot.data();
  int64_t next = band.firstRun;
  for (int32_t y = band.firstRow; y < band.endRow; ++y) {
    m_rowFirstRun[size_t(y)] = next;
    const uint64_t* mask = maskRow(y);
    const int64_t count = BorderBits(mask, m_width).runStarts();
    std::fill(slot + next, slot + next + count, kColourSlot);
    if (y > band.firstRow)
      joinRows(slot, maskRow(y - 1), mask, words, m_rowFirstRun[size_t(y) - 1], next);
    // A run joined to none above starts a tile (for now): the source gives its colour. The
    // others take their root's colour once all runs are joined; so does a run whose tile
    // later turns out to start further up.
    const uint8_t* pixels = source + size_t(y) * sourceRow;
#if defined(__SSE2__)
    // The few pixels read are far apart: ask for all of them before reading the first.
    forEachRunStart(mask, words, next, [&](int64_t run, int32_t x) {
      if (slot[run] & kColourSlot)
        _mm_prefetch(reinterpret_cast<const char*>(pixels) + size_t(x) * 4, _MM_HINT_T0);
    });
#endif
    forEachRunStart(mask, words, next, [&](int64_t run, int32_t x) {
      if (slot[run] & kColourSlot) slot[run] = colourSlot(pixels + size_t(x) * 4);
    });
    next += count;
  }
}

void VoronoiTiles::joinBands() {
  for (size_t b = 1; b < m_bands.size(); ++b) {
    const int32_t y = m_bands[b].firstRow;
    joinRows(m_slot.data(), maskRow(y - 1), maskRow(y), maskWordsPerRow(),
             m_rowFirstRun[size_t(y - 1)], m_rowFirstRun[size_t(y)]);
  }
}

// Every run takes its root's colour. A band's runs may lead into an earlier band's while
// that band's thread turns them from links into colours: either is read as it stands, and a
// colour met on the way is already the tile's.
void VoronoiTiles::spreadRootWords(const Band& band) {
  const int64_t end = m_rowFirstRun[size_t(band.endRow)];
  uint32_t* slot = m_slot.data();
  const auto load = [&](uint32_t i) {
    return std::atomic_ref<uint32_t>(slot[i]).load(std::memory_order_relaxed);
  };
  for (int64_t i = band.firstRun; i < end; ++i) {
    uint32_t value = load(uint32_t(i));
    if (value & kColourSlot) continue;
    while (!(value & kColourSlot))
      value = load(value);
    std::atomic_ref<uint32_t>(slot[size_t(i)]).store(value, std::memory_order_relaxed);
  }
}

uint32_t VoronoiTiles::wordAt(int32_t x, int32_t y) const {
  if (x < 0 || y < 0 || x >= m_width || y >= m_height) return kBorder;
  const uint64_t* words = maskRow(y);
  const size_t at = size_t(x) / 64;
  if ((words[at] >> (x % 64)) & 1) return kBorder;
  // The pixel's run is the last to start at or before it.
  int64_t starts = 0;
  uint64_t carry = 0;
  for (size_t k = 0; k <= at; ++k) {
    const uint64_t free = ~words[k];
    uint64_t bits = free & ~(free << 1 | carry);
    if (k == at && x % 64 != 63) bits &= (uint64_t(2) << (x % 64)) - 1;
    starts += std::popcount(bits);
    carry = free >> 63;
  }
  return wordOfSlot(m_slot[size_t(m_rowFirstRun[size_t(y)] + starts - 1)]);
}

void VoronoiTiles::sampleRow(int32_t y, int32_t step, int32_t count, uint32_t* words) const {
  if (step <= 1) {
    wholeRow(y, count, words);
    return;
  }
  const uint32_t* slot = m_slot.data() + m_rowFirstRun[size_t(y)];
  int32_t i = 0;
  int64_t x = 0; // i × step
  BorderBits(maskRow(y), m_width).forEachRun([&](int32_t begin, int32_t end) {
    const uint32_t word = wordOfSlot(*slot++);
    for (; i < count && x < begin; ++i, x += step)
      words[i] = kBorder;
    for (; i < count && x < end; ++i, x += step)
      words[i] = word;
  });
  for (; i < count; ++i)
    words[i] = kBorder;
}

// Pixel by pixel from the border bits, without a branch: a pixel's run is the last one
// started at or before it. Runs are a few pixels long, and branching per run cost more.
void VoronoiTiles::wholeRow(int32_t y, int32_t count, uint32_t* words) const {
  const uint64_t* mask = maskRow(y);
  const uint32_t* slot = m_slot.data();
  // The run before the row's first stands in for the border pixels ahead of that run; the
  // very first row has none before it.
  int64_t run = m_rowFirstRun[size_t(y)] - 1;
  const int64_t lowest = std::min<int64_t>(m_rowFirstRun[size_t(y)], m_rowFirstRun.back() - 1);
  uint64_t carry = 0;
  for (int32_t base = 0; base < count; base += 64) {
    const uint64_t free = ~mask[size_t(base) / 64];
    const uint64_t starts = free & ~(free << 1 | carry);
    carry = free >> 63;
    const int32_t n = std::min(64, count - base);
    uint32_t* out = words + base;
    if (free == 0) {
      for (int32_t p = 0; p < n; ++p)
        out[p] = kBorder;
      continue;
    }
    if (starts == 0 && free == ~uint64_t(0)) { // the whole word lies in the current run
      const uint32_t word = wordOfSlot(slot[run]);
      for (int32_t p = 0; p < n; ++p)
        out[p] = word;
      continue;
    }
    for (int32_t p = 0; p < n; ++p) {
      run += int64_t((starts >> p) & 1);
      const uint32_t word = wordOfSlot(slot[std::max(run, lowest)]);
      out[p] = (free >> p) & 1 ? word : uint32_t(kBorder);
    }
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
    foundation::runInRowBands(m_height, 16, int64_t(m_width),
                              [&](int first, int end) { paintRows(texture, first, end); });
    return;
  }
  const int32_t rows = (m_height + rowStep - 1) / rowStep;
  foundation::runInRowBands(rows, 16, int64_t(m_width), [&](int first, int end) {
    for (int32_t k = first; k < end; ++k)
      paintRows(texture, k * rowStep, k * rowStep + 1);
  });
}
