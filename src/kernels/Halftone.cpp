#include "kernels/Halftone.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <emmintrin.h>
#include <immintrin.h>
#include <vector>

#include "kernels/ClaimedWork.h"
#include "kernels/FastBlur.h"
#include "kernels/ProcessorFeatures.h"
#include "kernels/RegionRuns.h"

namespace {

// ---- region means of the posterize step ------------------------------------------------

// Rows per band of the region fill at least: regions crossing a band border are merged
// after the bands are done.
constexpr int32_t kMinRegionBandRows = 64;
constexpr int kBandsPerThread = 3;

// The word a finished region is painted with.
uint32_t regionWord(const RegionRuns::Sums& sums) {
  const uint32_t r = uint32_t(sums.red / sums.count), g = uint32_t(sums.green / sums.count),
                 b = uint32_t(sums.blue / sums.count);
  return 2u | (r << 8) | (g << 16) | (b << 24);
}

// One band of rows of the region fill: its regions, and the pieces among them, those that
// reach a row the band shares with a neighbouring band.
struct RegionBand {
  int32_t first = 0, end = 0;
  RegionRuns regions;
  // By root run: the region's piece number, -1 when the region stays inside the band.
  std::vector<int32_t> pieceOf;
  std::vector<int32_t> pieceRoots;
  // By root run: the word the region is painted with.
  std::vector<uint32_t> words;
};

void notePieces(RegionBand& band, int32_t row) {
  for (const RegionRuns::Run* run = band.regions.rowBegin(row); run != band.regions.rowEnd(row);
       ++run)
    if (band.pieceOf[size_t(run->root)] < 0) {
      band.pieceOf[size_t(run->root)] = int32_t(band.pieceRoots.size());
      band.pieceRoots.push_back(run->root);
    }
}

void paintRun(uint8_t* row, const RegionRuns::Run& run, uint32_t word) {
  const __m128i words = _mm_set1_epi32(int32_t(word));
  uint8_t* at = row + int64_t(run.x0) * 4;
  int32_t x = run.x0;
  for (; x + 4 <= run.x1 + 1; x += 4, at += 16)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at), words);
  for (; x <= run.x1; ++x, at += 4)
    std::memcpy(at, &word, 4);
}

// Paints the regions of the band that are pieces (`pieces` true) or those that are not.
void paintBand(uint8_t* dst, int32_t width, const RegionBand& band, bool pieces) {
  for (int32_t y = 0; y < band.regions.rows(); ++y) {
    uint8_t* row = dst + (int64_t(band.first) + y) * width * 4;
    for (const RegionRuns::Run* run = band.regions.rowBegin(y); run != band.regions.rowEnd(y);
         ++run)
      if ((band.pieceOf[size_t(run->root)] >= 0) == pieces)
        paintRun(row, *run, band.words[size_t(run->root)]);
  }
}

// Paints the regions of a labelled band that stay inside it at once; the others become
// pieces.
void settleBandRegions(uint8_t* dst, int32_t width, RegionBand& band, bool topBorder,
                       bool bottomBorder) {
  const int32_t rows = band.end - band.first;
  const std::vector<RegionRuns::Run>& runs = band.regions.runs();
  band.pieceOf.assign(runs.size(), -1);
  band.pieceRoots.clear();
  if (topBorder) notePieces(band, 0);
  if (bottomBorder) notePieces(band, rows - 1);
  band.words.resize(runs.size());
  for (size_t i = 0; i < runs.size(); ++i)
    if (runs[i].root == int32_t(i) && band.pieceOf[i] < 0)
      band.words[i] = regionWord(band.regions.sums(int32_t(i)));
  paintBand(dst, width, band, false);
}

bool quantiseUsesByteTables() {
  return processor_features::hasAvx512Vbmi();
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

// Joins the pieces of two neighbouring bands whose runs of one word share a column across
// their border; pieces are numbered from `upperFirst` and `lowerFirst` in `parent`.
void joinPieces(const RegionBand& upper, const RegionBand& lower, int32_t upperFirst,
                int32_t lowerFirst, std::vector<int32_t>& parent) {
  const RegionRuns::Run* above = upper.regions.rowBegin(upper.regions.rows() - 1);
  const RegionRuns::Run* aboveEnd = upper.regions.rowEnd(upper.regions.rows() - 1);
  const RegionRuns::Run *below = lower.regions.rowBegin(0), *belowEnd = lower.regions.rowEnd(0);
  while (above != aboveEnd && below != belowEnd) {
    if (above->word == below->word && above->x0 <= below->x1 && below->x0 <= above->x1) {
      const int32_t a = rootOf(parent, upperFirst + upper.pieceOf[size_t(above->root)]);
      const int32_t b = rootOf(parent, lowerFirst + lower.pieceOf[size_t(below->root)]);
      if (a != b) parent[size_t(std::max(a, b))] = std::min(a, b);
    }
    if (above->x1 < below->x1)
      ++above;
    else
      ++below;
  }
}

// Box blurs src (radius `blur`) into dst and quantises it through the levels, then paints
// each 4-connected region of one word with the word (2, mean red, mean green, mean blue) of
// src over the region, as flood_fill_average from every pixel in turn would. Bands of
// rows are blurred, quantised and labelled in parallel, each row quantised and its runs
// taken as soon as the blur has written it, while it is still in cache; pieces that meet
// across band borders are then joined and painted with the mean of the whole region.
void paintRegionMeans(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t blur,
                      const uint8_t (&levels)[256]) {
  const int32_t row = width * 4;
  // A few bands per thread, claimed one at a time, so that a thread held back by the
  // machine leaves its share to the others.
  const int bandCount = std::clamp(foundation::parallelThreadCount() * kBandsPerThread, 1,
                                   std::max(1, height / kMinRegionBandRows));
  std::vector<RegionBand> bands(static_cast<size_t>(bandCount));
  for (int k = 0; k < bandCount; ++k) {
    bands[size_t(k)].first = int32_t(int64_t(height) * k / bandCount);
    bands[size_t(k)].end = int32_t(int64_t(height) * (k + 1) / bandCount);
  }
  runClaimed(bandCount, int64_t(width) * height / bandCount, [&](auto claim) {
    for (int k = claim(); k >= 0; k = claim()) {
      RegionBand& band = bands[size_t(k)];
      band.regions.start(width);
      fast_blur_argb_rows(src, dst, width, height, row, row, blur, blur, band.first, band.end,
                          [&](int32_t y, uint8_t* out) {
                            quantise(out, out + row, levels);
                            band.regions.addRow(reinterpret_cast<const uint32_t*>(out),
                                                src + int64_t(y) * row);
                          });
      band.regions.finish();
      settleBandRegions(dst, width, band, k > 0, k + 1 < bandCount);
    }
  });

  std::vector<size_t> offsets(size_t(bandCount) + 1, 0);
  for (int k = 0; k < bandCount; ++k)
    offsets[size_t(k) + 1] = offsets[size_t(k)] + bands[size_t(k)].pieceRoots.size();
  std::vector<int32_t> parent(offsets.back());
  for (size_t i = 0; i < parent.size(); ++i)
    parent[i] = int32_t(i);
  for (int k = 0; k + 1 < bandCount; ++k)
    joinPieces(bands[size_t(k)], bands[size_t(k) + 1], int32_t(offsets[size_t(k)]),
               int32_t(offsets[size_t(k) + 1]), parent);

  std::vector<RegionRuns::Sums> totals(parent.size(), RegionRuns::Sums{0, 0, 0, 0});
  for (int k = 0; k < bandCount; ++k)
    for (size_t i = 0; i < bands[size_t(k)].pieceRoots.size(); ++i) {
      const RegionBand& band = bands[size_t(k)];
      const RegionRuns::Sums& piece = band.regions.sums(band.pieceRoots[i]);
      RegionRuns::Sums& total = totals[size_t(rootOf(parent, int32_t(offsets[size_t(k)] + i)))];
      total.red += piece.red;
      total.green += piece.green;
      total.blue += piece.blue;
      total.count += piece.count;
    }
  for (int k = 0; k < bandCount; ++k) {
    RegionBand& band = bands[size_t(k)];
    for (size_t i = 0; i < band.pieceRoots.size(); ++i)
      band.words[size_t(band.pieceRoots[i])] =
          regionWord(totals[size_t(rootOf(parent, int32_t(offsets[size_t(k)] + i)))]);
  }

  runClaimed(bandCount, int64_t(width) * height / bandCount, [&](auto claim) {
    for (int k = claim(); k >= 0; k = claim())
      if (!bands[size_t(k)].pieceRoots.empty()) paintBand(dst, width, bands[size_t(k)], true);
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
