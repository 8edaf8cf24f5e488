#include "kernels/Halftone.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <emmintrin.h>
#include <immintrin.h>
#include <vector>

#include "kernels/ClaimedWork.h"
#include "kernels/FastBlur.h"

namespace {

// ---- region means of the posterize step ------------------------------------------------

// Rows per band of the region fill at least: regions crossing a band border are merged
// after the bands are done.
constexpr int32_t kMinRegionBandRows = 64;
constexpr int kBandsPerThread = 3;

// Pixels x0 .. x1 of row y.
struct RowRun {
  int32_t y, x0, x1;
};

// Part of a region found inside one band that reaches a row the band shares with a
// neighbouring band: its sums over the second picture and its runs in the band's list.
struct RegionPiece {
  int64_t sumR, sumG, sumB, count;
  size_t firstRun, endRun;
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
  std::vector<RowRun> runs;
  std::vector<int32_t> topPieces, bottomPieces;
};

// The first column from x on, before `limit`, of a row of 4-byte pixels whose word is
// (`equal` true) or is not (false) `word`; `limit` when there is none. Four at a time.
int32_t firstWhere(const uint8_t* row, int32_t x, int32_t limit, uint32_t word, bool equal) {
  const __m128i words = _mm_set1_epi32(int32_t(word));
  const int wanted = equal ? 0 : 0xF;
  for (; x + 4 <= limit; x += 4) {
    const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + int64_t(x) * 4));
    const int same = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(pixels, words)));
    if (same != wanted) return x + __builtin_ctz(unsigned(equal ? same : ~same & 0xF));
  }
  for (; x < limit; ++x) {
    uint32_t value;
    std::memcpy(&value, row + int64_t(x) * 4, 4);
    if ((value == word) == equal) return x;
  }
  return limit;
}

// The first column from x on of a row whose byte 0 is 0 (not yet in a region); `limit`
// when there is none.
int32_t firstUnmarked(const uint8_t* row, int32_t x, int32_t limit) {
  const __m128i low = _mm_set1_epi32(0xFF), zero = _mm_setzero_si128();
  for (; x + 4 <= limit; x += 4) {
    const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + int64_t(x) * 4));
    const int unmarked =
        _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(pixels, low), zero)));
    if (unmarked) return x + __builtin_ctz(unsigned(unmarked));
  }
  for (; x < limit; ++x)
    if (row[int64_t(x) * 4] == 0) return x;
  return limit;
}

// Scan-line fill of the 4-connected regions of one word (byte 0 still 0) of a band's
// rows: marks each region's pixels (byte 0 becomes 1), sums bytes 1..3 of the second
// picture over it and appends its runs to a list.
class RegionCollector {
public:
  RegionCollector(uint8_t* buffer, const uint8_t* second, int32_t width, int32_t rows)
      : m_buffer(buffer), m_second(second), m_width(width), m_rows(rows),
        m_row(int64_t(width) * 4) {}

  void collect(int32_t x, int32_t y, RegionPiece& sums, std::vector<RowRun>& runs) {
    const uint32_t region = word(x, y);
    m_seeds.clear();
    m_seeds.push_back({y, x, x});
    while (!m_seeds.empty()) {
      const RowRun seed = m_seeds.back();
      m_seeds.pop_back();
      if (word(seed.x0, seed.y) != region) continue;
      int32_t left = seed.x0, right = seed.x0;
      while (left > 0 && word(left - 1, seed.y) == region)
        --left;
      right = firstWhere(rowOf(seed.y), right + 1, m_width, region, false) - 1;
      take({seed.y, left, right}, sums, runs);
      if (seed.y > 0) seedRow(seed.y - 1, left, right, region);
      if (seed.y + 1 < m_rows) seedRow(seed.y + 1, left, right, region);
    }
  }

private:
  static int64_t laneTotal(__m128i sums) {
    return _mm_cvtsi128_si64(sums) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums));
  }

  uint32_t word(int32_t x, int32_t y) const {
    uint32_t value;
    std::memcpy(&value, m_buffer + y * m_row + int64_t(x) * 4, 4);
    return value;
  }

  void take(const RowRun& run, RegionPiece& sums, std::vector<RowRun>& runs) {
    uint8_t* at = m_buffer + run.y * m_row + int64_t(run.x0) * 4;
    const uint8_t* second = m_second + run.y * m_row + int64_t(run.x0) * 4;
    // Local sums: the marks are byte stores, which may alias anything in memory.
    int64_t red = 0, green = 0, blue = 0;
    int32_t x = run.x0;
    // Four pixels at a time: the run's pixels are unmarked (byte 0 is 0), so a mark is an
    // or of 1; each channel's bytes summed by one sum of absolute differences from 0.
    const __m128i zero = _mm_setzero_si128(), marks = _mm_set1_epi32(1);
    const __m128i redBytes = _mm_set1_epi32(0xFF00), greenBytes = _mm_set1_epi32(0xFF0000),
                  blueBytes = _mm_set1_epi32(int32_t(0xFF000000u));
    __m128i redSums = zero, greenSums = zero, blueSums = zero;
    for (; x + 4 <= run.x1 + 1; x += 4, at += 16, second += 16) {
      __m128i* marked = reinterpret_cast<__m128i*>(at);
      _mm_storeu_si128(marked, _mm_or_si128(_mm_loadu_si128(marked), marks));
      const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(second));
      redSums = _mm_add_epi64(redSums, _mm_sad_epu8(_mm_and_si128(pixels, redBytes), zero));
      greenSums = _mm_add_epi64(greenSums, _mm_sad_epu8(_mm_and_si128(pixels, greenBytes), zero));
      blueSums = _mm_add_epi64(blueSums, _mm_sad_epu8(_mm_and_si128(pixels, blueBytes), zero));
    }
    red += laneTotal(redSums);
    green += laneTotal(greenSums);
    blue += laneTotal(blueSums);
    for (; x <= run.x1; ++x, at += 4, second += 4) {
      at[0] = 1;
      red += second[1];
      green += second[2];
      blue += second[3];
    }
    sums.sumR += red;
    sums.sumG += green;
    sums.sumB += blue;
    sums.count += run.x1 - run.x0 + 1;
    runs.push_back(run);
  }

  // A seed for each stretch of the region's pixels on row y under or over left .. right.
  void seedRow(int32_t y, int32_t left, int32_t right, uint32_t region) {
    const uint8_t* row = rowOf(y);
    for (int32_t x = firstWhere(row, left, right + 1, region, true); x <= right;
         x = firstWhere(row, x, right + 1, region, true)) {
      m_seeds.push_back({y, x, x});
      x = firstWhere(row, x + 1, right + 1, region, false);
    }
  }

  const uint8_t* rowOf(int32_t y) const { return m_buffer + y * m_row; }

  uint8_t* m_buffer;
  const uint8_t* m_second;
  int32_t m_width, m_rows;
  int64_t m_row;
  std::vector<RowRun> m_seeds;
};

void paintRuns(uint8_t* buffer, int32_t width, const RowRun* first, const RowRun* end,
               uint32_t word) {
  const __m128i words = _mm_set1_epi32(int32_t(word));
  for (const RowRun* run = first; run != end; ++run) {
    uint8_t* at = buffer + (int64_t(run->y) * width + run->x0) * 4;
    int32_t x = run->x0;
    for (; x + 4 <= run->x1 + 1; x += 4, at += 16)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(at), words);
    for (; x <= run->x1; ++x, at += 4)
      std::memcpy(at, &word, 4);
  }
}

// Notes on the band's shared rows the piece their pixels joined; false when the region
// reaches none of them.
bool notePiece(const RowRun* first, const RowRun* end, RegionBand& band, int32_t rows,
               int32_t piece) {
  bool reaches = false;
  for (const RowRun* run = first; run != end; ++run) {
    // A band of one row shares it both ways.
    if (run->y == 0 && !band.topPieces.empty()) {
      std::fill(band.topPieces.begin() + run->x0, band.topPieces.begin() + run->x1 + 1, piece);
      reaches = true;
    }
    if (run->y == rows - 1 && !band.bottomPieces.empty()) {
      std::fill(band.bottomPieces.begin() + run->x0, band.bottomPieces.begin() + run->x1 + 1,
                piece);
      reaches = true;
    }
  }
  return reaches;
}

// Finds the regions of one band as the whole-picture walk would, and paints those that
// stay inside the band at once; the others become pieces.
void findBandRegions(const uint8_t* src, uint8_t* dst, int32_t width, RegionBand& band,
                     bool topBorder, bool bottomBorder) {
  const int32_t row = width * 4, rows = band.end - band.first;
  uint8_t* buffer = dst + int64_t(band.first) * row;
  const uint8_t* second = src + int64_t(band.first) * row;
  if (topBorder) band.topPieces.assign(size_t(width), -1);
  if (bottomBorder) band.bottomPieces.assign(size_t(width), -1);
  RegionCollector collector(buffer, second, width, rows);
  for (int32_t y = 0; y < rows; ++y)
    for (int32_t x = firstUnmarked(buffer + int64_t(y) * row, 0, width); x < width;
         x = firstUnmarked(buffer + int64_t(y) * row, x + 1, width)) {
      RegionPiece region{0, 0, 0, 0, band.runs.size(), 0};
      collector.collect(x, y, region, band.runs);
      region.endRun = band.runs.size();
      const RowRun* first = band.runs.data() + region.firstRun;
      const RowRun* end = band.runs.data() + region.endRun;
      if (notePiece(first, end, band, rows, int32_t(band.pieces.size()))) {
        band.pieces.push_back(region);
        continue;
      }
      paintRuns(buffer, width, first, end,
                regionWord(region.sumR, region.sumG, region.sumB, region.count));
      band.runs.resize(region.firstRun);
    }
}

bool quantiseUsesByteTables() {
  static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                          __builtin_cpu_supports("avx512vbmi");
  return has;
}

// quantise of sixteen pixels at a time: each byte looked up in the levels as four tables
// of 64, the high bit choosing between two pairs; byte 0 is cleared after.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) uint8_t*
quantiseSixteens(uint8_t* p, uint8_t* end, const uint8_t (&levels)[256]) {
  const __m512i low = _mm512_loadu_si512(levels), lowHigh = _mm512_loadu_si512(levels + 64);
  const __m512i high = _mm512_loadu_si512(levels + 128),
                highHigh = _mm512_loadu_si512(levels + 192);
  const __m512i colours = _mm512_set1_epi32(int32_t(0xFFFFFF00u));
  for (; end - p >= 64; p += 64) {
    const __m512i bytes = _mm512_loadu_si512(p);
    const __m512i below = _mm512_permutex2var_epi8(low, bytes, lowHigh);
    const __m512i above = _mm512_permutex2var_epi8(high, bytes, highHigh);
    const __m512i mapped = _mm512_mask_blend_epi8(_mm512_movepi8_mask(bytes), below, above);
    _mm512_storeu_si512(p, _mm512_and_si512(mapped, colours));
  }
  return p;
}

// Maps bytes 1..3 of the pixels from `first` to `end` through the levels; byte 0 becomes 0.
void quantise(uint8_t* first, uint8_t* end, const uint8_t (&levels)[256]) {
  if (quantiseUsesByteTables()) first = quantiseSixteens(first, end, levels);
  for (uint8_t* p = first; p < end; p += 4) {
    p[0] = 0;
    p[1] = levels[p[1]];
    p[2] = levels[p[2]];
    p[3] = levels[p[3]];
  }
}

int32_t rootOf(std::vector<int32_t>& parent, int32_t i) {
  while (parent[size_t(i)] != i) {
    parent[size_t(i)] = parent[size_t(parent[size_t(i)])];
    i = parent[size_t(i)];
  }
  return i;
}

// Box blurs src (radius `blur`) into dst and quantises it through the levels, then paints
// each 4-connected region of one word with the word (2, mean red, mean green, mean blue) of
// src over the region, as flood_fill_average from every pixel in turn would. Bands of
// rows are blurred, quantised and find their regions in parallel, each band's rows read
// while still in cache; pieces that meet across band borders are then joined and painted
// with the mean of the whole region.
void paintRegionMeans(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t blur,
                      const uint8_t (&levels)[256]) {
  const int32_t row = width * 4;
  // A few bands per thread, claimed one at a time, so that a thread held back by the
  // machine leaves its share to the others.
  const int bandCount = std::clamp(kernelThreadCount() * kBandsPerThread, 1,
                                   std::max(1, height / kMinRegionBandRows));
  std::vector<RegionBand> bands(static_cast<size_t>(bandCount));
  for (int k = 0; k < bandCount; ++k) {
    bands[size_t(k)].first = int32_t(int64_t(height) * k / bandCount);
    bands[size_t(k)].end = int32_t(int64_t(height) * (k + 1) / bandCount);
  }
  runClaimed(bandCount, int64_t(width) * height / bandCount, [&](auto claim) {
    for (int k = claim(); k >= 0; k = claim()) {
      const RegionBand& band = bands[size_t(k)];
      fast_blur_argb_rows(src, dst, width, height, row, row, blur, blur, band.first, band.end);
      quantise(dst + int64_t(band.first) * row, dst + int64_t(band.end) * row, levels);
      findBandRegions(src, dst, width, bands[size_t(k)], k > 0, k + 1 < bandCount);
    }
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

  runClaimed(bandCount, int64_t(width) * height / bandCount, [&](auto claim) {
    for (int k = claim(); k >= 0; k = claim()) {
      const RegionBand& band = bands[size_t(k)];
      uint8_t* buffer = dst + int64_t(band.first) * row;
      for (size_t i = 0; i < band.pieces.size(); ++i)
        paintRuns(buffer, width, band.runs.data() + band.pieces[i].firstRun,
                  band.runs.data() + band.pieces[i].endRun, words[offsets[size_t(k)] + i]);
    }
  });
}

} // namespace

void smart_posterize(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t step,
                     int32_t blur, int32_t contrast) {
  if (width <= 0 || height <= 0) return;
  step = std::max(step, 1);
  blur = std::max(blur, 1);
  // Contrast and quantum depend on the byte alone.
  uint8_t levels[256];
  for (int32_t b = 0; b < 256; ++b) {
    int64_t v = ((int64_t(b) - 128) * contrast + 32768) >> 8;
    v = std::clamp<int64_t>(v, 0, 255);
    levels[b] = uint8_t(v - v % step);
  }
  paintRegionMeans(src, dst, width, height, blur - 1, levels);
}
