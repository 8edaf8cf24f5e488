#include "kernels/RegionRuns.h"
#include "kernels/ProcessorFeatures.h"

#include <algorithm>
#include <immintrin.h>

// GCC 12's AVX-512 intrinsics start from a register it calls uninitialised.
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace {

using Run = RegionRuns::Run;
using Sums = RegionRuns::Sums;

bool usesWideVectors() {
  return processor_features::hasAvx512BwVl();
}

// Appends a run for each stretch of equal words of the row, its sums over the second row.
void appendRunsPlain(const uint32_t* words, const uint8_t* second, int32_t width,
                     std::vector<Run>& runs, std::vector<Sums>& sums) {
  int32_t x0 = 0;
  for (int32_t x = 0; x < width; ++x) {
    if (x + 1 < width && words[x + 1] == words[x]) continue;
    Sums total{0, 0, 0, x - x0 + 1};
    for (int32_t i = x0; i <= x; ++i) {
      total.red += second[int64_t(i) * 4 + 1];
      total.green += second[int64_t(i) * 4 + 2];
      total.blue += second[int64_t(i) * 4 + 3];
    }
    runs.push_back(Run{x0, x, words[x], int32_t(runs.size())});
    sums.push_back(total);
    x0 = x + 1;
  }
}

// Sums of bytes 1..3 of pixels x0 .. x1, sixteen at a time, each channel's bytes summed by a
// sum of absolute differences from 0.
__attribute__((target("avx512f,avx512bw"))) Sums sumRunWide(const uint8_t* second, int32_t x0,
                                                            int32_t x1) {
  const __m512i zero = _mm512_setzero_si512();
  const __m512i redBytes = _mm512_set1_epi32(0xFF00), greenBytes = _mm512_set1_epi32(0xFF0000),
                blueBytes = _mm512_set1_epi32(int32_t(0xFF000000u));
  __m512i red = zero, green = zero, blue = zero;
  for (int32_t x = x0; x <= x1; x += 16) {
    const int32_t left = x1 - x + 1;
    const __mmask16 lanes = left >= 16 ? __mmask16(0xFFFF) : __mmask16((1u << left) - 1);
    const __m512i pixels = _mm512_maskz_loadu_epi32(lanes, second + int64_t(x) * 4);
    red = _mm512_add_epi64(red, _mm512_sad_epu8(_mm512_and_si512(pixels, redBytes), zero));
    green = _mm512_add_epi64(green, _mm512_sad_epu8(_mm512_and_si512(pixels, greenBytes), zero));
    blue = _mm512_add_epi64(blue, _mm512_sad_epu8(_mm512_and_si512(pixels, blueBytes), zero));
  }
  return Sums{_mm512_reduce_add_epi64(red), _mm512_reduce_add_epi64(green),
              _mm512_reduce_add_epi64(blue), x1 - x0 + 1};
}

// appendRunsPlain finding where words change sixteen at a time.
__attribute__((target("avx512f,avx512bw"))) void
appendRunsWide(const uint32_t* words, const uint8_t* second, int32_t width, std::vector<Run>& runs,
               std::vector<Sums>& sums) {
  int32_t x0 = 0;
  auto close = [&](int32_t x1) {
    runs.push_back(Run{x0, x1, words[x1], int32_t(runs.size())});
    sums.push_back(sumRunWide(second, x0, x1));
    x0 = x1 + 1;
  };
  int32_t x = 0;
  // Compares words x .. x + 15 with the words after them.
  for (; x + 16 < width; x += 16) {
    const __m512i here = _mm512_loadu_si512(words + x);
    const __m512i next = _mm512_loadu_si512(words + x + 1);
    for (unsigned ends = _mm512_cmpneq_epi32_mask(here, next); ends != 0; ends &= ends - 1)
      close(x + __builtin_ctz(ends));
  }
  for (; x + 1 < width; ++x)
    if (words[x] != words[x + 1]) close(x);
  close(width - 1);
}

} // namespace

void RegionRuns::start(int32_t width) {
  m_width = width;
  m_runs.clear();
  m_sums.clear();
  m_rowStarts.assign(1, 0);
}

void RegionRuns::addRow(const uint32_t* words, const uint8_t* second) {
  const int32_t y = rows();
  const int32_t upper = y > 0 ? m_rowStarts[size_t(y) - 1] : 0;
  const int32_t begin = int32_t(m_runs.size());
  appendRow(words, second, m_width);
  m_rowStarts.push_back(int32_t(m_runs.size()));
  if (y > 0) joinRows(upper, begin, int32_t(m_runs.size()));
}

void RegionRuns::finish() {
  resolveRoots();
}

void RegionRuns::appendRow(const uint32_t* words, const uint8_t* second, int32_t width) {
  if (usesWideVectors())
    appendRunsWide(words, second, width, m_runs, m_sums);
  else
    appendRunsPlain(words, second, width, m_runs, m_sums);
}

// Joins each run of the lower row with the runs of one word above it that share a column.
void RegionRuns::joinRows(int32_t upperBegin, int32_t lowerBegin, int32_t lowerEnd) {
  int32_t up = upperBegin, low = lowerBegin;
  while (up < lowerBegin && low < lowerEnd) {
    const Run &above = m_runs[size_t(up)], &below = m_runs[size_t(low)];
    if (above.word == below.word && above.x0 <= below.x1 && below.x0 <= above.x1) {
      const int32_t a = findRoot(up), b = findRoot(low);
      // The earlier run stays the root, so a root is always its region's first run.
      if (a != b) m_runs[size_t(std::max(a, b))].root = std::min(a, b);
    }
    if (above.x1 < below.x1)
      ++up;
    else
      ++low;
  }
}

int32_t RegionRuns::findRoot(int32_t run) {
  while (m_runs[size_t(run)].root != run) {
    const int32_t parent = m_runs[size_t(run)].root;
    m_runs[size_t(run)].root = m_runs[size_t(parent)].root;
    run = parent;
  }
  return run;
}

// Every run's parent is an earlier run, so in order of runs each parent already names its
// root: one pass points every run at its root and adds its sums to the root's.
void RegionRuns::resolveRoots() {
  for (size_t i = 0; i < m_runs.size(); ++i) {
    const int32_t parent = m_runs[i].root;
    if (size_t(parent) == i) continue;
    const int32_t root = m_runs[size_t(parent)].root;
    m_runs[i].root = root;
    Sums &total = m_sums[size_t(root)], &part = m_sums[i];
    total.red += part.red;
    total.green += part.green;
    total.blue += part.blue;
    total.count += part.count;
  }
}
