#include "effects/PP_Effects_Bundle2.h"

#include "engine/GridRowLoop.h"
#include "kernels/ProcessorFeatures.h"

#include "effects/lanes/DrawLanes.h"
#include "effects/lanes/IfmaDrawLanes.h"
#include "effects/lanes/WideDrawLanes.h"
#include "effects/lanes/WidePixelLanes.h"

#include "kernels/ColorBlend.h"
#include "kernels/RandomStreams.h"
#include "platform/foundation/ParallelRows.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <memory>
#include <utility>

#if PIXEL_LANES
PIXEL_LANES_BEGIN

namespace {

uint64_t plainTintBitsInLanes(uint64_t block, uint64_t first) {
  draw_lanes::ClaimedDraws draws(block, first, 1);
  const draw_lanes::RemainderLanes by41{41};
  uint64_t bits = 0;
  for (int i = 0; i < 64; i += 4) {
    const __m128i plain = _mm_cmplt_epi32(by41.of(draws.next()), _mm_set1_epi32(7));
    bits |= uint64_t(_mm_movemask_ps(_mm_castsi128_ps(plain))) << i;
  }
  return bits;
}

} // namespace

PIXEL_LANES_END

WIDE_DRAW_LANES_BEGIN

namespace {

using wide_draw_lanes::WideClaimedDraws;
using wide_draw_lanes::WideRemainders;

// plainTintBitsInLanes eight draws at a time.
uint64_t plainTintBitsWide(uint64_t block, uint64_t first) {
  WideClaimedDraws draws(block, first, 1);
  const WideRemainders by41{41};
  uint64_t bits = 0;
  for (int i = 0; i < 64; i += 8)
    bits |= uint64_t(_mm256_cmplt_epi32_mask(by41.of(draws.nextWide()), _mm256_set1_epi32(7))) << i;
  return bits;
}

} // namespace

WIDE_DRAW_LANES_END

IFMA_DRAW_LANES_BEGIN
// Also BMI2, for the flickering pixels' places among those that start.
#pragma GCC target("bmi2")

namespace {

// plainTintBitsWide with the remainders' test in one multiply.
uint64_t plainTintBitsIfma(uint64_t block, uint64_t first) {
  wide_draw_lanes::WideClaimedDraws draws(block, first, 1);
  const ifma_draw_lanes::IfmaRemainders by41{41};
  const __m512i plain = by41.fractionBound(7);
  uint64_t bits = 0;
  for (int i = 0; i < 64; i += 8)
    bits |= uint64_t(by41.below(draws.nextWide(), plain)) << i;
  return bits;
}

bool groupFlickersWideAvailable() {
  return ifma_draw_lanes::available() && processor_features::has(processor_features::Feature::bmi2);
}

// groupFlickers eight draws at a time, drawing only the scales it needs: the counters of the
// draws after the flickering pixels' first draws are packed together and mixed eight at a
// time, and their scales spread over the flickering pixels among those that start. out takes
// 16 spare.
int groupFlickersWide(uint64_t block, uint64_t first, uint64_t plainBits, uint64_t startBits,
                      int16_t* out) {
  using random_streams::kGoldenGamma;
  const uint64_t flickering = startBits & ~plainBits;
  // Draw first + 1 + i for lane i: its counter is block + kGoldenGamma × (first + 2 + i).
  __m512i counters =
      _mm512_add_epi64(_mm512_set1_epi64(int64_t(block + kGoldenGamma * (first + 2))),
                       _mm512_mullo_epi64(_mm512_set1_epi64(int64_t(kGoldenGamma)),
                                          _mm512_setr_epi64(0, 1, 2, 3, 4, 5, 6, 7)));
  const __m512i advance = _mm512_set1_epi64(int64_t(8 * kGoldenGamma));
  alignas(64) uint64_t packed[64 + 8];
  int count = 0;
  for (int eight = 0; eight < 64; eight += 8) {
    const __mmask8 wanted = __mmask8(flickering >> eight);
    _mm512_storeu_si512(packed + count, _mm512_maskz_compress_epi64(wanted, counters));
    count += std::popcount(unsigned(wanted));
    counters = _mm512_add_epi64(counters, advance);
  }
  alignas(64) int16_t scales[64 + 32];
  const ifma_draw_lanes::IfmaRemainders by5001{5001};
  for (int i = 0; i < count; i += 8)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(scales + i),
                     _mm512_cvtepi64_epi16(by5001.wideOf(
                         ifma_draw_lanes::wideDrawsOf(_mm512_load_si512(packed + i)))));
  // Among the pixels that start, in order: which flicker.
  const uint64_t flickerPixels = _pext_u64(flickering, startBits);
  const __m512i plain = _mm512_set1_epi32(PP_Effects_Bundle2::kPlainTint);
  int taken = 0;
  for (int pixel = 0; pixel < 64; pixel += 16) {
    const __mmask16 flickers = __mmask16(flickerPixels >> pixel);
    const __m512i spread =
        _mm512_mask_expand_epi32(plain, flickers,
                                 _mm512_cvtepi16_epi32(_mm256_loadu_si256(
                                     reinterpret_cast<const __m256i*>(scales + taken))));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + pixel), _mm512_cvtepi32_epi16(spread));
    taken += std::popcount(unsigned(flickers));
  }
  return std::popcount(startBits);
}

} // namespace

IFMA_DRAW_LANES_END
#endif

namespace {

// The flickers of the pixels starting in 64 draws, with room to spare for groupFlickersWide.
constexpr int kGroupFlickers = 64 + 16;

struct ParameterRange {
  const char* name;
  double minValue, maxValue, defaultValue;
};

struct Look {
  const char* name;
  const char* category;
  ParameterRange p1;
  ParameterRange p2; // name null: none
};

constexpr int kLookCount = 4;

const Look kLooks[kLookCount] = {
    {"Night Vision Cam", "SFX", {"Brightness", 1, 3, 1.5}, {nullptr, 0, 0, 0}},
    {"Sanibel", "Groovy Lo-Fi", {"Contrast", 1, 3, 1.2}, {"Brightness", 0, 0.5, 0.2}},
    {"Mars", "Photo Styles", {"Contrast", 1, 10, 4}, {nullptr, 0, 0, 0}},
    {"Griffin", "Groovy Lo-Fi", {"Contrast", 1, 3, 1.2}, {"Brightness", 0, 0.5, 0.2}},
};

const Look* lookOf(int type) {
  return type >= 0 && type < kLookCount ? &kLooks[type] : nullptr;
}

// A colour constant: byte value / 255 in float.
constexpr float byteValue(int n) {
  return float(n) / 255.0f;
}

pixel_t bytes(int r, int g, int b) {
  return {byteValue(r), byteValue(g), byteValue(b)};
}

// The mean of three bytes that add up to sum, 0..1.
float greyOfSum(int sum) {
  return float(double(sum) * (1.0 / 255.0) * (1.0 / 3.0));
}

// The mean of the three source bytes, 0..1 (0 outside the image).
float greyAt(const WorkingImage& image, int x, int y) {
  if (x < 0 || y < 0 || x >= image.width || y >= image.height || image.data == nullptr) return 0.0f;
  const uint8_t* p = image.data + (size_t(image.width) * size_t(y) + size_t(x)) *
                                      size_t(WorkingImage::bytesPerPixel);
  return greyOfSum(int(p[1]) + int(p[2]) + int(p[3]));
}

float contrastBrightness(float v, float contrast, float brightness) {
  return (v - 0.5f) * contrast + 0.5f + brightness;
}

// Whether the draws first .. first + 63 of a claimed block keep the plain tint (draw % 41
// < 7): bit i for draw first + i.
uint64_t plainTintBits(uint64_t block, uint64_t first) {
  uint64_t bits = 0;
#if PIXEL_LANES
  if (ifma_draw_lanes::available()) return plainTintBitsIfma(block, first);
  if (wide_draw_lanes::available()) return plainTintBitsWide(block, first);
  if (pixel_lanes::available()) return plainTintBitsInLanes(block, first);
#endif
  for (int i = 0; i < 64; ++i)
    if (lumi_random_claimed(block, first + uint64_t(i)) % 41 < 7) bits |= uint64_t(1) << i;
  return bits;
}

// For eight draws and whether the first of them starts a pixel: which of them start a
// pixel (bit i for draw i) and whether the draw after them starts one. A draw that does not
// start a pixel is the second draw of the pixel before, which only a pixel that does not
// keep the plain tint takes.
struct StartsInEight {
  uint8_t starts;
  bool nextStarts;
};

const std::array<StartsInEight, 512>& startsInEight() {
  static const std::array<StartsInEight, 512> table = [] {
    std::array<StartsInEight, 512> t{};
    for (int entry = 0; entry < 512; ++entry) {
      bool starts = entry >= 256;
      uint8_t bits = 0;
      for (int i = 0; i < 8; ++i) {
        const bool plain = (entry >> i) & 1;
        if (starts) bits |= uint8_t(1 << i);
        starts = !starts || plain;
      }
      t[size_t(entry)] = {bits, starts};
    }
    return t;
  }();
  return table;
}

// Which of 64 draws with these plain-tint bits start a pixel, when `starts` says whether
// the first does; `starts` then says whether the draw after them does.
uint64_t pixelStartBits(uint64_t plainBits, bool& starts) {
  const auto& table = startsInEight();
  uint64_t bits = 0;
  for (int eight = 0; eight < 8; ++eight) {
    const StartsInEight& step = table[(starts ? 256 : 0) + ((plainBits >> (8 * eight)) & 255)];
    bits |= uint64_t(step.starts) << (8 * eight);
    starts = step.nextStarts;
  }
  return bits;
}

// The plain-tint bits of a chunk of draws that starts at `start` (a multiple of 64): word g
// holds plainTintBits(block, start + 64 g).
struct ChunkBits {
  const uint64_t* words;
  uint64_t start;
  bool plainAt(uint64_t draw) const {
    return (words[(draw - start) / 64] >> ((draw - start) % 64)) & 1;
  }
};

// The pixels starting at draws draw .. end - 1 of a chunk (end a multiple of 64) when a pixel
// starts at `draw`, and how far past `end` the next pixel starts (0 or 1).
std::pair<uint64_t, uint8_t> pixelsStartingBetween(const ChunkBits& bits, uint64_t draw,
                                                   uint64_t end) {
  uint64_t count = 0;
  const uint64_t aligned = std::min((draw + 63) / 64 * 64, end);
  while (draw < aligned) {
    ++count;
    draw += bits.plainAt(draw) ? 1 : 2;
  }
  if (aligned == end) return {count, uint8_t(draw - end)};
  bool starts = draw == aligned;
  for (uint64_t at = aligned; at < end; at += 64)
    count += uint64_t(std::popcount(pixelStartBits(bits.words[(at - bits.start) / 64], starts)));
  return {count, uint8_t(starts ? 0 : 1)};
}

// The flickers of the pixels starting in the 64 draws from `first`, given their plain-tint
// and start bits, in order, into out (kGroupFlickers long): the plain tint, or the scale of
// the draw after the pixel's first. Returns how many.
int groupFlickers(uint64_t block, uint64_t first, uint64_t plainBits, uint64_t startBits,
                  int16_t* out) {
#if PIXEL_LANES
  if (groupFlickersWideAvailable())
    return groupFlickersWide(block, first, plainBits, startBits, out);
#endif
  int count = 0;
  for (; startBits != 0; startBits &= startBits - 1) {
    const int i = std::countr_zero(startBits);
    out[count++] = (plainBits >> i) & 1
                       ? PP_Effects_Bundle2::kPlainTint
                       : int16_t(lumi_random_claimed(block, first + uint64_t(i) + 1) % 5001);
  }
  return count;
}

// How many of 64 draws with these plain-tint and start bits the first `pixels` (at least 1)
// of the pixels starting in them take.
uint64_t drawsOfPixels(uint64_t plainBits, uint64_t startBits, uint64_t pixels) {
  for (uint64_t n = 1; n < pixels; ++n)
    startBits &= startBits - 1;
  const int i = std::countr_zero(startBits);
  return uint64_t(i) + ((plainBits >> i) & 1 ? 1 : 2);
}

// The set bits first .. first + count - 1 (counted from the lowest) of `bits`.
uint64_t setBitsBetweenPortable(uint64_t bits, uint64_t first, uint64_t count) {
  for (; first > 0 && bits != 0; --first)
    bits &= bits - 1;
  uint64_t after = bits;
  for (; count > 0 && after != 0; --count)
    after &= after - 1;
  return bits & ~after;
}

#if defined(__x86_64__)
__attribute__((target("bmi2"))) uint64_t setBitsBetweenBmi2(uint64_t bits, uint64_t first,
                                                            uint64_t count) {
  return _pdep_u64(((uint64_t(1) << count) - 1) << first, bits);
}
#endif

// first + count at most 64, count below 64.
uint64_t setBitsBetween(uint64_t bits, uint64_t first, uint64_t count) {
#if defined(__x86_64__)
  const bool bmi2 = processor_features::has(processor_features::Feature::bmi2);
  if (bmi2) return setBitsBetweenBmi2(bits, first, count);
#endif
  return setBitsBetweenPortable(bits, first, count);
}

// The lowest set bit but n of `bits`, alone.
uint64_t nthSetBit(uint64_t bits, uint64_t n) {
  return setBitsBetween(bits, n, 1);
}

// 64 plain-tint bits from draw `draw` on (bit i for draw + i).
uint64_t plainBitsFrom(const uint64_t* words, uint64_t draw) {
  const uint64_t word = draw / 64;
  const uint64_t shift = draw % 64;
  if (shift == 0) return words[word];
  return (words[word] >> shift) | (words[word + 1] << (64 - shift));
}

std::atomic<uint64_t> g_flickerRuns{0};

// One thread's flickers of one band of grid rows, from row `first` on.
struct FlickerTile {
  uint64_t run = 0;
  uint64_t band = 0;
  uint64_t first = 0;
  std::vector<int16_t> flickers;
};

} // namespace

std::string PP_Effects_Bundle2::get_name() const {
  const Look* look = lookOf(m_type);
  return look ? localized(look->name) : localized("PP_NV1");
}

std::string PP_Effects_Bundle2::get_categorie() const {
  const Look* look = lookOf(m_type);
  return look ? localized(look->category) : localized("Test");
}

PostProcessParameter* PP_Effects_Bundle2::param_1() {
  const Look* look = lookOf(m_type);
  if (!m_param_1 && look) {
    const ParameterRange& p = look->p1;
    m_param_1 = std::make_unique<PostProcessParameter>(localized(p.name), p.minValue, p.maxValue,
                                                       p.defaultValue);
  }
  return m_param_1.get();
}

PostProcessParameter* PP_Effects_Bundle2::param_2() {
  const Look* look = lookOf(m_type);
  if (!m_param_2 && look && look->p2.name) {
    const ParameterRange& p = look->p2;
    m_param_2 = std::make_unique<PostProcessParameter>(localized(p.name), p.minValue, p.maxValue,
                                                       p.defaultValue);
  }
  return m_param_2.get();
}

void PP_Effects_Bundle2::prepare_for_process() {
  const PostProcessParameter* p1 = param_1();
  const PostProcessParameter* p2 = param_2();
  m_prm1 = p1 ? float(p1->value()) : 0.0f;
  m_prm2 = p2 ? float(p2->value()) : 0.0f;
}

pixel_t PP_Effects_Bundle2::process_pixel_x(int x, int y, int) {
  switch (m_type) {
  case 0:
    return nightVision(x, y);
  case 1:
    return sanibel(x, y);
  case 2:
    return mars(x, y);
  case 3:
    return griffin(x, y);
  default:
    return sourcePixel(x, y);
  }
}

pixel_t PP_Effects_Bundle2::nightVisionTint(int x, int y) const {
  const float v = greyAt(workingImage(), x, y) * m_prm1;
  return blend_color_burn({v, v, v}, bytes(60, 168, 32));
}

int16_t PP_Effects_Bundle2::drawFlicker() {
  // 7 pixels in 41 keep the plain tint; the others draw their scale.
  if (lumi_random() % 41 < 7) return kPlainTint;
  return int16_t(lumi_random() % 5001);
}

float PP_Effects_Bundle2::flickerScale(int16_t n) {
  return float(long(n)) / 5000.0f * 0.78f + 0.82f;
}

pixel_t PP_Effects_Bundle2::flickered(pixel_t t, int16_t n) {
  if (n == kPlainTint) return t;
  const float f = flickerScale(n);
  return {t.r * f, t.g * f, t.b * f};
}

pixel_t PP_Effects_Bundle2::nightVision(int x, int y) const {
  const pixel_t t = nightVisionTint(x, y);
  return flickered(t, drawFlicker());
}

// A pixel takes one draw, or two when the first does not keep the plain tint, so where a
// pixel's draws start depends on every pixel before it. The draws are cut into chunks;
// each chunk is walked twice, entered at its first draw and at its second, counting the
// pixels that start in it and where the walk leaves it. Chaining the chunks then says
// where each is entered and which pixel starts there, and a second pass finds the draw
// where each column enters each band.
void PP_Effects_Bundle2::drawFlickers(uint64_t columns, uint64_t columnLength) {
  if (columns == 0 || columnLength == 0) return;
  const uint64_t pixels = columns * columnLength;
  const uint64_t block = lumi_random_claim(0);
  m_flickerBlock = block;
  constexpr uint64_t kChunk = uint64_t(1) << 16;
  constexpr uint64_t kChunkWords = kChunk / 64;
  const uint64_t chunks = (2 * pixels + kChunk - 1) / kChunk;
  const uint64_t bands = (columnLength + kFlickerBand - 1) / kFlickerBand;
  // Every draw's plain-tint bit, taken once for the walks and kept for the tiles.
  m_plainWords = std::make_unique_for_overwrite<uint64_t[]>(chunks * kChunkWords + 1);
  m_plainWords[chunks * kChunkWords] = 0;
  m_bandStarts = std::make_unique_for_overwrite<uint64_t[]>(bands * columns);
  uint64_t* const bandStarts = m_bandStarts.get();
  uint64_t* const plainWords = m_plainWords.get();
  auto bitsOf = [plainWords](uint64_t chunk) {
    return ChunkBits{plainWords + chunk * kChunkWords, chunk * kChunk};
  };
  struct Path {
    uint64_t pixels[2];
    uint8_t exit[2];
  };
  // The two walks of a chunk step in turn, the one behind first; once they start a pixel at
  // the same draw they go on as one, so the rest is walked once for both.
  auto pathOf = [&](uint64_t chunk) {
    const uint64_t start = chunk * kChunk;
    const uint64_t end = start + kChunk;
    const ChunkBits bits = bitsOf(chunk);
    uint64_t* words = plainWords + chunk * kChunkWords;
    for (uint64_t word = 0; word < kChunkWords; ++word)
      words[word] = plainTintBits(block, start + 64 * word);
    uint64_t draw[2] = {start, start + 1};
    uint64_t count[2] = {0, 0};
    while (draw[0] != draw[1] && (draw[0] < end || draw[1] < end)) {
      const int behind = draw[0] < draw[1] ? 0 : 1;
      draw[behind] += bits.plainAt(draw[behind]) ? 1 : 2;
      ++count[behind];
    }
    Path path;
    uint64_t rest = 0;
    if (draw[0] == draw[1] && draw[0] < end) {
      const auto [restCount, exit] = pixelsStartingBetween(bits, draw[0], end);
      rest = restCount;
      draw[0] = draw[1] = end + exit;
    }
    for (int entry = 0; entry < 2; ++entry) {
      path.pixels[entry] = count[entry] + rest;
      path.exit[entry] = uint8_t(draw[entry] - end);
    }
    return path;
  };
  std::vector<Path> paths(chunks);
  foundation::runInRowBands(int(chunks), 1, int64_t(kChunk), [&](int first, int end) {
    for (int chunk = first; chunk < end; ++chunk)
      paths[size_t(chunk)] = pathOf(uint64_t(chunk));
  });
  std::vector<uint64_t> firstPixel;
  std::vector<uint8_t> entries;
  uint64_t started = 0;
  uint8_t entry = 0;
  for (uint64_t chunk = 0; chunk < chunks && started < pixels; ++chunk) {
    firstPixel.push_back(started);
    entries.push_back(entry);
    started += paths[size_t(chunk)].pixels[entry];
    entry = paths[size_t(chunk)].exit[entry];
  }
  uint64_t drawsTaken = 0;
  // Finds, 64 draws at a time, the draws where the pixels of the chunk that start a band of
  // their column start: which draws start a pixel comes from their plain-tint bits.
  auto recordChunk = [&drawsTaken, &bitsOf, bandStarts, columns, columnLength, pixels, &firstPixel,
                      &entries](uint64_t chunk) {
    const ChunkBits bits = bitsOf(chunk);
    uint64_t pixel = firstPixel[size_t(chunk)];
    uint64_t column = pixel / columnLength;
    uint64_t row = pixel % columnLength;
    bool starts = entries[size_t(chunk)] == 0;
    for (uint64_t draw = chunk * kChunk; draw < (chunk + 1) * kChunk && pixel < pixels;
         draw += 64) {
      const uint64_t plainBits = bits.words[(draw - bits.start) / 64];
      const uint64_t startBits = pixelStartBits(plainBits, starts);
      const uint64_t last = std::min(uint64_t(std::popcount(startBits)), pixels - pixel);
      if (pixel + last == pixels) drawsTaken = draw + drawsOfPixels(plainBits, startBits, last);
      for (uint64_t n = 0; n < last;) {
        // The next pixel that starts a band: this one, the band's end, or the column's.
        const uint64_t ahead =
            std::min((kFlickerBand - row % kFlickerBand) % kFlickerBand, columnLength - row);
        if (n + ahead >= last) {
          row += last - n;
          break;
        }
        n += ahead;
        row += ahead;
        if (row == columnLength) {
          row = 0;
          ++column;
        }
        const uint64_t at = uint64_t(std::countr_zero(nthSetBit(startBits, n)));
        bandStarts[row / kFlickerBand * columns + column] = draw + at;
        ++n;
        ++row;
        if (row == columnLength) {
          row = 0;
          ++column;
        }
      }
      if (row == columnLength) {
        row = 0;
        ++column;
      }
      pixel += last;
    }
  };
  foundation::runInRowBands(int(firstPixel.size()), 1, int64_t(kChunk), [&](int first, int end) {
    for (int chunk = first; chunk < end; ++chunk)
      recordChunk(uint64_t(chunk));
  });
  lumi_random_claim(drawsTaken);
}

void PP_Effects_Bundle2::prepareGridRows(int) {
  if (m_type == 1 || m_type == 3) {
    // Each channel of these looks depends on the same channel's source byte alone.
    m_channelBytes.prepareFromGrey(
        [this](pixel_t grey) { return m_type == 1 ? sanibelOf(grey) : griffinOf(grey); });
    return;
  }
  if (m_type == 2) {
    // Mars depends on the sum of the three source bytes alone.
    m_bySum.resize(766);
    for (int sum = 0; sum < 766; ++sum)
      m_bySum[size_t(sum)] = marsOf(greyOfSum(sum));
    return;
  }
  if (m_type != 0) return;
  const int64_t columns = (int64_t(workingImage().width) + step_x - 1) / step_x;
  const int64_t gridRows = (int64_t(workingImage().height) + step_y - 1) / step_y;
  m_gridColumns = uint64_t(columns);
  m_gridRows = uint64_t(gridRows);
  m_flickerRun = ++g_flickerRuns;
  drawFlickers(uint64_t(columns), uint64_t(gridRows));
  m_flickerScales.resize(5001);
  for (int n = 0; n <= 5000; ++n)
    m_flickerScales[size_t(n)] = flickerScale(int16_t(n));
  // The tint depends on the byte sum alone: greyAt and nightVisionTint's steps, per sum.
  m_tintBySum.resize(766);
  for (int sum = 0; sum < 766; ++sum) {
    const float v = float(double(sum) * (1.0 / 255.0) * (1.0 / 3.0)) * m_prm1;
    m_tintBySum[size_t(sum)] = blend_color_burn({v, v, v}, bytes(60, 168, 32));
  }
}

void PP_Effects_Bundle2::process_ended() {
  m_plainWords.reset();
  m_bandStarts.reset();
}

const int16_t* PP_Effects_Bundle2::flickerTile(uint64_t band, uint64_t first) const {
  thread_local FlickerTile tile;
  if (tile.run == m_flickerRun && tile.band == band && tile.first <= first)
    return tile.flickers.data();
  const uint64_t columns = m_gridColumns;
  // One spare past the last: eight-lane rows gather each flicker with the one after it.
  tile.flickers.resize(size_t(columns * kFlickerBand + 1));
  const uint64_t rows = std::min(kFlickerBand, m_gridRows - band * kFlickerBand) - first;
  const uint64_t* starts = m_bandStarts.get() + band * columns;
  int16_t stepFlickers[kGroupFlickers];
  for (uint64_t column = 0; column < columns; ++column) {
    // A band's pixels of a column take at most 64 draws from the one it enters at.
    const uint64_t draw = starts[column];
    // Each column's draws lie far from the last column's: fetch a few columns ahead.
    constexpr uint64_t kAhead = 8;
    if (column + kAhead < columns)
      __builtin_prefetch(m_plainWords.get() + starts[column + kAhead] / 64);
    const uint64_t plainBits = plainBitsFrom(m_plainWords.get(), draw);
    bool entered = true;
    const uint64_t wanted = setBitsBetween(pixelStartBits(plainBits, entered), first, rows);
    groupFlickers(m_flickerBlock, draw, plainBits, wanted, stepFlickers);
    std::memcpy(tile.flickers.data() + column * kFlickerBand + first, stepFlickers,
                rows * sizeof(int16_t));
  }
  tile.run = m_flickerRun;
  tile.band = band;
  tile.first = first;
  return tile.flickers.data();
}

#if PIXEL_LANES
PIXEL_LANES_BEGIN

namespace {

using namespace pixel_lanes;

// Night vision four pixels at a time: the tint of the byte sum, times the flicker's scale
// where the pixel flickers (a plain pixel's tint times 1, which leaves it as it is).
void nightVisionRowLanes(const GridRow& row, const int16_t* flickers, uint64_t flickerStep,
                         const pixel_t* tintBySum, const float* scales, int16_t plain) {
  static_assert(sizeof(pixel_t) == 3 * sizeof(float), "the tints are read as packed floats");
  const float* tints = &tintBySum[0].r;
  const int32_t count = row.count();
  for (int32_t first = 0; first < count; first += kLanes) {
    const RowSpan span = spanAt(row, first);
    const __m128i source = sourceWords(span);
    const __m128i byte = _mm_set1_epi32(255);
    const __m128i sum =
        _mm_add_epi32(_mm_add_epi32(_mm_and_si128(_mm_srli_epi32(source, 8), byte),
                                    _mm_and_si128(_mm_srli_epi32(source, 16), byte)),
                      _mm_srli_epi32(source, 24));
    const __m128i at = _mm_mullo_epi32(sum, _mm_set1_epi32(3));
    auto flicker = [&](int i) -> int32_t {
      return i < span.count ? flickers[size_t(first + i) * flickerStep] : plain;
    };
    const __m128i n = _mm_setr_epi32(flicker(0), flicker(1), flicker(2), flicker(3));
    const __m128i isPlain = _mm_cmpeq_epi32(n, _mm_set1_epi32(plain));
    const __m128 scale = _mm_blendv_ps(_mm_i32gather_ps(scales, _mm_andnot_si128(isPlain, n), 4),
                                       _mm_set1_ps(1.0f), _mm_castsi128_ps(isPlain));
    auto channel = [&](int c) { return _mm_mul_ps(_mm_i32gather_ps(tints + c, at, 4), scale); };
    storeColours(span, source, {channel(0), channel(1), channel(2)});
  }
}

} // namespace

PIXEL_LANES_END

WIDE_DRAW_LANES_BEGIN

namespace {

// nightVisionRowLanes eight whole pixels at a time over the first `count` pixels of a whole
// row. Each flicker is gathered as a 32-bit word with the one after it (the flickers keep a
// spare one past the last). Returns how many it took.
int32_t wideNightVisionRow(const uint8_t* source, uint8_t* target, int32_t count,
                           const int16_t* flickers, uint64_t flickerStep, const pixel_t* tintBySum,
                           const float* scales, int16_t plain) {
  const float* tints = &tintBySum[0].r;
  const __m256i byte = _mm256_set1_epi32(255);
  const __m256i flickerOffsets =
      _mm256_mullo_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7),
                         _mm256_set1_epi32(int(flickerStep * sizeof(int16_t))));
  int32_t x = 0;
  for (; x + wide_pixel_lanes::kLanes <= count; x += wide_pixel_lanes::kLanes) {
    const __m256i words =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + size_t(x) * 4));
    const __m256i sum =
        _mm256_add_epi32(_mm256_add_epi32(_mm256_and_si256(_mm256_srli_epi32(words, 8), byte),
                                          _mm256_and_si256(_mm256_srli_epi32(words, 16), byte)),
                         _mm256_srli_epi32(words, 24));
    const __m256i at = _mm256_mullo_epi32(sum, _mm256_set1_epi32(3));
    const int* firstFlicker = reinterpret_cast<const int*>(flickers + size_t(x) * flickerStep);
    const __m256i n = _mm256_srai_epi32(
        _mm256_slli_epi32(_mm256_i32gather_epi32(firstFlicker, flickerOffsets, 1), 16), 16);
    const __mmask8 flickering = _mm256_cmpneq_epi32_mask(n, _mm256_set1_epi32(plain));
    const __m256 scale = _mm256_mmask_i32gather_ps(_mm256_set1_ps(1.0f), flickering, n, scales, 4);
    auto channel = [&](int c) {
      return _mm256_mul_ps(_mm256_i32gather_ps(tints + c, at, 4), scale);
    };
    wide_pixel_lanes::storeColours(target + size_t(x) * 4, words,
                                   {channel(0), channel(1), channel(2)});
  }
  return x;
}

} // namespace

WIDE_DRAW_LANES_END
#endif

void PP_Effects_Bundle2::renderGridRow(const GridRow& row) {
  if (m_type < 0 || m_type > 3) {
    renderGridRowWith(row, [this](int x, int y, int pass) {
      return PP_Effects_Bundle2::process_pixel_x(x, y, pass);
    });
    return;
  }
  if (m_type == 1 || m_type == 3) {
    m_channelBytes.renderRow(row);
    return;
  }
  if (m_type == 2) {
    renderSumTable(row);
    return;
  }
  const uint64_t gridRow = uint64_t(row.y / step_y);
  const int16_t* flickers =
      flickerTile(gridRow / kFlickerBand, gridRow % kFlickerBand) + gridRow % kFlickerBand;
#if PIXEL_LANES
  if (pixel_lanes::available() && WorkingImage::bytesPerPixel == 4) {
    int32_t done = 0;
    if (row.sourceStep == 4 && row.targetStep == 4 && wide_draw_lanes::available())
      done = wideNightVisionRow(row.source, row.target, row.count(), flickers, kFlickerBand,
                                m_tintBySum.data(), m_flickerScales.data(), kPlainTint);
    if (done < row.count()) {
      GridRow rest = row;
      rest.source += size_t(done) * 4;
      rest.target += size_t(done) * 4;
      rest.width -= done; // whole rows step one pixel at a time
      nightVisionRowLanes(rest, flickers + size_t(done) * kFlickerBand, kFlickerBand,
                          m_tintBySum.data(), m_flickerScales.data(), kPlainTint);
    }
    return;
  }
#endif
  const uint8_t* source = row.source;
  uint8_t* target = row.target;
  for (int32_t x = 0, column = 0; x < row.width; x += row.step, ++column) {
    const int sum = int(source[1]) + int(source[2]) + int(source[3]);
    const pixel_t& t = m_tintBySum[size_t(sum)];
    const int16_t n = flickers[size_t(column) * kFlickerBand];
    if (n == kPlainTint) {
      storePixel(target, *source, t);
    } else {
      const float f = m_flickerScales[size_t(n)];
      storePixel(target, *source, pixel_t{t.r * f, t.g * f, t.b * f});
    }
    source += row.sourceStep;
    target += row.targetStep;
  }
}

void PP_Effects_Bundle2::renderSumTable(const GridRow& row) const {
  const uint8_t* source = row.source;
  uint8_t* target = row.target;
  for (int32_t x = 0; x < row.width; x += row.step) {
    const int sum = int(source[1]) + int(source[2]) + int(source[3]);
    storePixel(target, *source, m_bySum[size_t(sum)]);
    source += row.sourceStep;
    target += row.targetStep;
  }
}

pixel_t PP_Effects_Bundle2::sanibel(int x, int y) const {
  return sanibelOf(sourcePixel(x, y));
}

pixel_t PP_Effects_Bundle2::sanibelOf(const pixel_t& p) const {
  const pixel_t a = {contrastBrightness(p.r, m_prm1, m_prm2),
                     contrastBrightness(p.g, m_prm1, m_prm2),
                     contrastBrightness(p.b, m_prm1, m_prm2)};
  const pixel_t o = blend_overlay(a, bytes(0, 31, 129));
  return {o.r * byteValue(252), o.g * byteValue(247), o.b * byteValue(183)};
}

pixel_t PP_Effects_Bundle2::mars(int x, int y) const {
  return marsOf(greyAt(workingImage(), x, y));
}

pixel_t PP_Effects_Bundle2::marsOf(float grey) const {
  const float v = std::clamp((grey - 0.5f) * m_prm1 + 0.5f, 0.0f, 1.0f);
  return blend_hard_light2({v, v, v}, bytes(230, 154, 95));
}

pixel_t PP_Effects_Bundle2::griffin(int x, int y) const {
  return griffinOf(sourcePixel(x, y));
}

pixel_t PP_Effects_Bundle2::griffinOf(const pixel_t& p) const {
  auto adjust = [this](float v) {
    return std::clamp(contrastBrightness(v, m_prm1, m_prm2), 0.0f, 1.0f);
  };
  const pixel_t o = blend_overlay({adjust(p.r), adjust(p.g), adjust(p.b)}, bytes(146, 0, 52));
  return {o.r * byteValue(254), o.g * byteValue(252), o.b * byteValue(222)};
}
