#include "kernels/GridBoxBlur.h"

#include "kernels/ColumnSums.h"
#include "kernels/WindowDivider.h"
#include "platform/foundation/ParallelRows.h"
#include "platform/graphics/LargePages.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <functional>
#include <immintrin.h>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// As fast_blur: larger radii would overflow the 32-bit column sums.
constexpr int32_t kMaxBoxRadius = 1 << 22;
// A multiple of every pixel size, so stripes hold whole pixels.
constexpr int kStripeBytes = 64;

struct GridJob {
  const uint8_t* src;
  // With no horizontal blur only the grid's columns are summed: `width` of them, one every
  // `columnStep` source pixels, and the grid then takes every summed column.
  int64_t width, height;
  ptrdiff_t srcRow;
  int pixelBytes;
  int64_t columnStep;
  int64_t radiusY, radiusX, step, gridColumnStep;
  int gridWidth, gridHeight;
  uint8_t* dst;
  ptrdiff_t dstRow;
  uint64_t count;

  size_t rowLength() const { return size_t(width) * size_t(pixelBytes); }
  // Bytes first .. end - 1 of the summed columns of source row y (clamped), gathered into
  // `gathered` when columns are skipped.
  const uint8_t* row(int64_t y, size_t first, size_t end, std::vector<uint8_t>& gathered) const {
    const uint8_t* bytes = src + std::clamp<int64_t>(y, 0, height - 1) * srcRow;
    if (columnStep == 1) return bytes + first;
    // Stripes start and end on whole pixels.
    const size_t p = size_t(pixelBytes), from = size_t(columnStep) * p;
    gathered.resize(end - first);
    for (size_t pixel = first / p; pixel < end / p; ++pixel)
      std::memcpy(gathered.data() + pixel * p - first, bytes + pixel * from, p);
    return gathered.data();
  }
  // First and one-past-last source rows of grid row j's window inside the image.
  int64_t windowTop(int64_t j) const { return std::max<int64_t>(j * step - radiusY, 0); }
  int64_t windowEnd(int64_t j) const { return std::min<int64_t>(j * step + radiusY + 1, height); }
};

// Column sums of every grid row, kept between runs: faulting in fresh pages would cost
// about as much as the sums.
class SpareSums {
public:
  std::unique_ptr<uint32_t[]> take(size_t count) {
    std::lock_guard lock(m_mutex);
    if (m_count >= count) {
      m_count = 0;
      return std::move(m_words);
    }
    std::unique_ptr<uint32_t[]> words(new uint32_t[count]);
    graphics::adviseLargePages(words.get(), count * sizeof(uint32_t));
    return words;
  }
  void giveBack(std::unique_ptr<uint32_t[]> words, size_t count) {
    std::lock_guard lock(m_mutex);
    if (count > m_count) {
      m_words = std::move(words);
      m_count = count;
    }
  }

private:
  std::mutex m_mutex;
  std::unique_ptr<uint32_t[]> m_words;
  size_t m_count = 0;
};

SpareSums& spareSums() {
  static SpareSums spare;
  return spare;
}

// out[i] = weight × row[i] - running[i] (store) or out[i] += running[i] + weight × row[i].
template <bool Store>
void applyEventSse2(uint32_t* out, const uint32_t* running, const uint8_t* row, uint32_t weight,
                    size_t n) {
  size_t i = 0;
  const __m128i zero = _mm_setzero_si128();
  if (weight == 0) {
    for (; i + 4 <= n; i += 4) {
      const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(running + i));
      __m128i* at = reinterpret_cast<__m128i*>(out + i);
      _mm_storeu_si128(at, Store ? _mm_sub_epi32(zero, r) : _mm_add_epi32(_mm_loadu_si128(at), r));
    }
  }
  for (; i < n; ++i)
    out[i] = Store ? weight * row[i] - running[i] : out[i] + running[i] + weight * row[i];
}

template <bool Store>
__attribute__((target("avx2"))) void applyEventAvx2(uint32_t* out, const uint32_t* running,
                                                    const uint8_t* row, uint32_t weight, size_t n) {
  size_t i = 0;
  const __m256i zero = _mm256_setzero_si256();
  if (weight == 0) {
    for (; i + 8 <= n; i += 8) {
      const __m256i r = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(running + i));
      __m256i* at = reinterpret_cast<__m256i*>(out + i);
      _mm256_storeu_si256(at, Store ? _mm256_sub_epi32(zero, r)
                                    : _mm256_add_epi32(_mm256_loadu_si256(at), r));
    }
  }
  for (; i < n; ++i)
    out[i] = Store ? weight * row[i] - running[i] : out[i] + running[i] + weight * row[i];
}

template <bool Store>
void applyEvent(uint32_t* out, const uint32_t* running, const uint8_t* row, uint32_t weight,
                size_t n) {
  if (box_blurs_use_avx2())
    applyEventAvx2<Store>(out, running, row, weight, n);
  else
    applyEventSse2<Store>(out, running, row, weight, n);
}

// Column sums of bytes first .. end - 1 for every grid row's window, by one walk down the
// source: a window's sum is the running sum at its end less the one at its top, plus the
// repeated edge rows of a window reaching past the image. Unsigned arithmetic wraps, and
// the final sums fit in 32 bits.
void walkStripe(const GridJob& job, size_t first, size_t end, uint32_t* sums) {
  const size_t n = end - first, rowLength = job.rowLength();
  std::vector<uint32_t> running(n, 0);
  std::vector<uint8_t> topBytes, bottomBytes, rowBytes;
  const uint8_t* topRow = job.row(0, first, end, topBytes);
  const uint8_t* bottomRow = job.row(job.height - 1, first, end, bottomBytes);
  int top = 0, bottom = 0;
  for (int64_t y = 0; y <= job.height; ++y) {
    for (; top < job.gridHeight && job.windowTop(top) == y; ++top) {
      uint32_t* out = sums + size_t(top) * rowLength + first;
      const int64_t repeats = job.radiusY - int64_t(top) * job.step;
      const uint32_t weight = repeats > 0 ? uint32_t(repeats) : 0u;
      applyEvent<true>(out, running.data(), topRow, weight, n);
    }
    for (; bottom < job.gridHeight && job.windowEnd(bottom) == y; ++bottom) {
      uint32_t* out = sums + size_t(bottom) * rowLength + first;
      const int64_t repeats = int64_t(bottom) * job.step + job.radiusY - (job.height - 1);
      const uint32_t weight = repeats > 0 ? uint32_t(repeats) : 0u;
      applyEvent<false>(out, running.data(), bottomRow, weight, n);
    }
    if (y < job.height) add_row_to_sums(running.data(), job.row(y, first, end, rowBytes), n);
  }
}

// Column sums of grid row j's window, each window row added in turn: cheaper than the
// walk when the windows leave rows out between them.
void sumWindow(const GridJob& job, int64_t j, uint32_t* sums) {
  const size_t n = job.rowLength();
  std::fill(sums, sums + n, 0u);
  thread_local std::vector<uint8_t> gathered;
  const int64_t centre = j * job.step;
  for (int64_t y = centre - job.radiusY; y <= centre + job.radiusY; ++y)
    add_row_to_sums(sums, job.row(y, 0, n, gathered), n);
}

// Row sums across each grid column's window of a grid row's column sums, divided.
// prefix[i + p] = prefix[i] + sums[i] over a row of n sums, prefix[0 .. p) = 0.
template <typename Word> void prefixSums(const uint32_t* sums, size_t n, int p, Word* prefix) {
  std::fill(prefix, prefix + p, Word(0));
  size_t i = 0;
  if constexpr (sizeof(Word) == 4) {
    // A pixel's four channels at a time.
    if (p == 4) {
      __m128i running = _mm_setzero_si128();
      for (; i + 4 <= n; i += 4) {
        running =
            _mm_add_epi32(running, _mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + i)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(prefix + i + 4), running);
      }
    }
  }
  for (; i < n; ++i)
    prefix[i + size_t(p)] = prefix[i] + sums[i];
}

// Row sums across each grid column's window of a grid row's column sums, divided. Word
// holds the totals: 32 bits when they fit, wrapping on the way to an exact result.
template <typename Word, typename Divide>
void divideGridRow(const GridJob& job, const uint32_t* sums, Word* prefix, uint8_t* out,
                   Divide divide) {
  const int p = job.pixelBytes;
  prefixSums(sums, job.rowLength(), p, prefix);
  const int64_t lastX = job.width - 1;
  const uint32_t* lastSums = sums + size_t(lastX) * size_t(p);
  for (int i = 0; i < job.gridWidth; ++i) {
    const int64_t x = int64_t(i) * job.gridColumnStep;
    const size_t lo = size_t(std::max<int64_t>(x - job.radiusX, 0)) * size_t(p);
    const size_t hi = size_t(std::min<int64_t>(x + job.radiusX + 1, job.width)) * size_t(p);
    const Word before = Word(std::max<int64_t>(job.radiusX - x, 0));
    const Word after = Word(std::max<int64_t>(x + job.radiusX - lastX, 0));
    for (int c = 0; c < p; ++c) {
      const Word total =
          prefix[hi + size_t(c)] - prefix[lo + size_t(c)] + before * sums[c] + after * lastSums[c];
      out[size_t(i) * size_t(p) + size_t(c)] = static_cast<uint8_t>(divide(total));
    }
  }
}

void divideGridRows(const GridJob& job, int first, int end,
                    const std::function<const uint32_t*(int j, uint32_t* own)>& sumsOf) {
  thread_local std::vector<uint32_t> prefix32, own;
  thread_local std::vector<uint64_t> prefix64;
  const size_t prefixLength = job.rowLength() + size_t(job.pixelBytes);
  own.resize(job.rowLength());
  for (int j = first; j < end; ++j) {
    const uint32_t* sums = sumsOf(j, own.data());
    uint8_t* out = job.dst + ptrdiff_t(j) * job.dstRow;
    if (job.count <= WindowDivider::kMaxDivisor) {
      // Every total stays below 255 × count < 2^32.
      const WindowDivider divider(job.count);
      prefix32.resize(prefixLength);
      divideGridRow(job, sums, prefix32.data(), out,
                    [divider](uint32_t t) { return divider.divide(t); });
    } else {
      const uint64_t count = job.count;
      prefix64.resize(prefixLength);
      divideGridRow(job, sums, prefix64.data(), out, [count](uint64_t t) { return t / count; });
    }
  }
}

} // namespace

void grid_box_blur(const uint8_t* src, int32_t width, int32_t height, int32_t srcRow,
                   int32_t pixelBytes, int32_t radiusY, int32_t radiusX, int32_t step, uint8_t* dst,
                   int32_t dstRow) {
  if (src == nullptr || dst == nullptr || width < 1 || height < 1 || pixelBytes < 1) return;
  GridJob job{};
  job.src = src;
  job.width = width;
  job.height = height;
  job.srcRow = srcRow;
  job.pixelBytes = pixelBytes;
  job.radiusY = std::clamp(radiusY, 0, kMaxBoxRadius);
  job.radiusX = std::clamp(radiusX, 0, kMaxBoxRadius);
  job.step = std::max(step, 1);
  job.gridWidth = grid_count(width, int32_t(job.step));
  job.gridHeight = grid_count(height, int32_t(job.step));
  const bool gridColumnsOnly = job.radiusX == 0;
  job.columnStep = gridColumnsOnly ? job.step : 1;
  job.gridColumnStep = gridColumnsOnly ? 1 : job.step;
  if (gridColumnsOnly) job.width = job.gridWidth;
  job.dst = dst;
  job.dstRow = dstRow;
  job.count = uint64_t(2 * job.radiusY + 1) * uint64_t(2 * job.radiusX + 1);
  const size_t rowLength = job.rowLength();
  const int64_t workPerRow = int64_t(rowLength);

  if (2 * job.radiusY + 1 <= job.step) {
    foundation::runInRowBands(job.gridHeight, 1, workPerRow * (2 * job.radiusY + 1),
                              [&](int first, int end) {
                                divideGridRows(job, first, end, [&](int j, uint32_t* own) {
                                  sumWindow(job, j, own);
                                  return own;
                                });
                              });
    return;
  }
  const size_t count = size_t(job.gridHeight) * rowLength;
  std::unique_ptr<uint32_t[]> sums = spareSums().take(count);
  const int stripes = int((rowLength + kStripeBytes - 1) / kStripeBytes);
  foundation::runInRowBands(
      stripes, 8, int64_t(kStripeBytes) * job.height, [&](int first, int end) {
        walkStripe(job, size_t(first) * kStripeBytes,
                   std::min(size_t(end) * kStripeBytes, rowLength), sums.get());
      });
  foundation::runInRowBands(job.gridHeight, 1, workPerRow, [&](int first, int end) {
    divideGridRows(job, first, end,
                   [&](int j, uint32_t*) { return sums.get() + size_t(j) * rowLength; });
  });
  spareSums().giveBack(std::move(sums), count);
}
