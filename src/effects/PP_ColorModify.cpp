#include "effects/PP_ColorModify.h"

#include "effects/lanes/DrawLanes.h"
#include "effects/lanes/IfmaDrawLanes.h"
#include "effects/lanes/PixelBytesRowLoop.h"
#include "effects/lanes/WideDrawLanes.h"
#include "engine/GridRowLoop.h"
#include "engine/PixelStore.h"
#include "kernels/ColorBlend.h"
#include "kernels/Neighbourhood.h"
#include "kernels/PixelGreys.h"
#include "kernels/RandomStreams.h"
#include "platform/foundation/ParallelRows.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <limits>
#include <utility>

namespace {

struct Look {
  const char* name;
  const char* category;
};

constexpr Look kLooks[] = {
    {"Color Reprint", "Art"},      {"Abstract Contours", "Art"}, {"B&W Magazine", "Black&White"},
    {"Amsterdam", "Photo Styles"}, {"Hippie", "Photo Styles"},
};
constexpr int kNamedLooks = int(sizeof kLooks / sizeof kLooks[0]);
constexpr int kFirstOffsetLook = 5;
constexpr int kLastOffsetLook = 8;

// Colour offsets of the types 5 .. 8, applied times Scale.
const pixel_t kOffsets[] = {
    {-24.0f / 255.0f, -1.0f / 255.0f, -0.4f},
    {-126.0f / 255.0f, -1.0f / 255.0f, -1.0f / 255.0f},
    {-1.0f / 255.0f, -106.0f / 255.0f, -119.0f / 255.0f},
    {-12.0f / 255.0f, -127.0f / 255.0f, -1.0f / 255.0f},
};

// Abstract Contours: Sobel over the grey of the eight neighbours at kContourRadius, each
// neighbour's distance scaled by factors drawn in kContourJitterMin .. Scale (x, then y).
constexpr int kContourLook = 1;
constexpr int kColorReprintLook = 0;
constexpr int kMagazineLook = 2;
constexpr int kAmsterdamLook = 3;
constexpr int kHippieLook = 4;
constexpr float kByteScale = 1.0f / 255.0f; // as sourcePixel scales
constexpr float kContourRadius = 3.0f;
constexpr float kContourJitterMin = 0.2f;
constexpr int kJitterSteps = 5001;
constexpr int kContourDraws = 16;
constexpr int kMinGreyRows = 16;

// The neighbour distance for draw value k (0 .. kJitterSteps - 1): r × the factor, which runs
// from kContourJitterMin up by `span` (the Scale less kContourJitterMin).
float jitteredReach(float span, float k) {
  const float factor = kContourJitterMin + span * k / 5000.0f;
  return kContourRadius * factor;
}

bool isOffsetLook(int type) {
  return type >= kFirstOffsetLook && type <= kLastOffsetLook;
}

pixel_t mix(pixel_t from, pixel_t to, float amount) {
  return {from.r + (to.r - from.r) * amount, from.g + (to.g - from.g) * amount,
          from.b + (to.b - from.b) * amount};
}

} // namespace

std::string PP_ColorModify::get_name() const {
  if (m_type >= 0 && m_type < kNamedLooks) return localized(kLooks[m_type].name);
  return localized("none");
}

std::string PP_ColorModify::get_categorie() const {
  if (m_type >= 0 && m_type < kNamedLooks) return localized(kLooks[m_type].category);
  return localized("none");
}

PostProcessParameter* PP_ColorModify::param_1() {
  if (!m_param_1) {
    switch (m_type) {
    case 0:
      m_param_1 = std::make_unique<PostProcessParameter>(localized("Amount"), 0.7, 2.0, 1.0);
      break;
    case 1:
      m_param_1 = std::make_unique<PostProcessParameter>(localized("Scale"), 2.0, 20.0, 4.0);
      break;
    case 2:
    case 3:
    case 4:
      m_param_1 = std::make_unique<PostProcessParameter>(localized("Contrast"), 1.2, 3.0, 1.7);
      break;
    default:
      if (isOffsetLook(m_type))
        m_param_1 = std::make_unique<PostProcessParameter>(localized("Scale"), 1.5, 3.0, 2.0);
    }
  }
  return m_param_1.get();
}

PostProcessParameter* PP_ColorModify::param_2() {
  if (!m_param_2) {
    if (m_type == 3)
      m_param_2 = std::make_unique<PostProcessParameter>(localized("Saturation"), 0.1, 0.7, 0.5);
    else if (m_type == 4)
      m_param_2 = std::make_unique<PostProcessParameter>(localized("Saturation"), 1.0, 3.0, 1.5);
  }
  return m_param_2.get();
}

void PP_ColorModify::prepare_for_process() {
  if (PostProcessParameter* p = param_1()) m_float_param1 = p->value();
  if (PostProcessParameter* p = param_2()) m_float_param2 = p->value();
  if (m_type == kColorReprintLook) prepareReprintTables();
  if (m_type == kMagazineLook || m_type == kAmsterdamLook || m_type == kHippieLook)
    prepareStretchTable();
  if (m_type != kContourLook) return;
  // The neighbour distance r × factor for each draw value, the factor computed as the
  // sampler does.
  m_jitterSpan = float(m_float_param1) - kContourJitterMin;
  m_jitteredReach.resize(kJitterSteps);
  for (int k = 0; k < kJitterSteps; ++k)
    m_jitteredReach[size_t(k)] = jitteredReach(m_jitterSpan, float(k));
  float farthest = 0.0f;
  bool finite = true;
  for (float reach : m_jitteredReach) {
    finite = finite && std::isfinite(reach);
    farthest = std::max(farthest, std::fabs(reach));
  }
  // One more for the truncation toward zero; a reach that is not finite makes every
  // pixel clamp its neighbours.
  m_contourMargin = finite && farthest < 1e6f ? int32_t(std::ceil(farthest)) + 1
                                              : std::numeric_limits<int32_t>::max();
}

void PP_ColorModify::prepareGridRows(int) {
  if (m_type != kContourLook) return;
  const int64_t columns = (int64_t(workingImage().width) + step_x - 1) / step_x;
  m_gridRows = (int64_t(workingImage().height) + step_y - 1) / step_y;
  m_draws = lumi_random_claim(uint64_t(columns * m_gridRows) * kContourDraws);
  // A full-size pass reads every pixel's grey about eight times: take it once, one byte
  // each, so that the rows it reaches up and down stay in the cache. A stepped preview
  // reads too few to pay for it.
  if (step_x > 1 || step_y > 1) {
    m_grey.reset();
    return;
  }
  const int32_t width = std::max(workingImage().width, 0);
  // Three spare bytes: the row lanes read four bytes at a time. The bands below write every
  // other byte: left uninitialised, the pages are first touched there, on every core.
  const size_t bytes = size_t(width) * size_t(std::max(workingImage().height, 0));
  m_grey.allocate(bytes + 3);
  std::fill_n(m_grey.data() + bytes, 3, uint8_t(0));
  // Rows whose every pixel is opaque need not read the source again for it.
  m_opaqueRows.assign(size_t(std::max(workingImage().height, 0)), 0);
  foundation::runInRowBands(workingImage().height, kMinGreyRows, width, [&](int first, int end) {
    for (int y = first; y < end; ++y) {
      const uint8_t* p = workingImage().data + int64_t(y) * width * WorkingImage::bytesPerPixel;
      uint8_t* grey = m_grey.data() + int64_t(y) * width;
      if (WorkingImage::bytesPerPixel == 4) {
        m_opaqueRows[size_t(y)] = pixelGreys(p, width, grey) == 255;
        continue;
      }
      for (int32_t x = 0; x < width; ++x, p += WorkingImage::bytesPerPixel)
        grey[x] = uint8_t((p[1] + p[2] + p[3]) / 3);
    }
  });
}

void PP_ColorModify::process_ended() {
  m_grey.reset();
  m_opaqueRows = {};
}

void PP_ColorModify::renderGridRow(const GridRow& row) {
  switch (m_type) {
  case kContourLook:
    return renderContourRow(row);
  case kColorReprintLook:
    return renderReprintRow(row);
  case kMagazineLook:
    return renderStretchRow(row, 0.0f);
  case kAmsterdamLook:
  case kHippieLook:
    return renderStretchRow(row, float(m_float_param2));
  default:
    break;
  }
  renderGridRowWith(
      row, [this](int x, int y, int pass) { return PP_ColorModify::process_pixel_x(x, y, pass); });
}

namespace {

// Abstract Contours' pixel at (x, y) from its sixteen draws starting at `first`: the
// sampler's Sobel magnitude with the neighbour positions made from the draws. Neighbour n
// draws its x factor at 2n and its y factor at 2n + 1, in the order top-left, top,
// top-right, left, right, bottom-left, bottom, bottom-right; top and bottom do not move in
// x, left and right not in y, so those draws are not needed. Without Clamp every
// neighbour must lie inside the picture.
// The grey of a pixel, (r + g + b) / 3, from the working image or from a one-byte copy.
struct WorkingGrey {
  const uint8_t* pixels;
  int64_t width;
  int bytesPerPixel;
  int at(int px, int py) const {
    const uint8_t* p = pixels + (int64_t(py) * width + px) * bytesPerPixel;
    return (p[1] + p[2] + p[3]) / 3;
  }
};
struct GreyCopy {
  const uint8_t* grey;
  int64_t width;
  int at(int px, int py) const { return int(grey[int64_t(py) * width + px]); }
};

template <bool Clamp, class Grey> struct ContourSampler {
  Grey source;
  int32_t lastX, lastY;
  const float* reach;
  uint64_t draws;
  const uint8_t* edgeBytes; // by squared magnitude below 2^16

  float reachOf(uint64_t draw) const {
    // Draws lie below 2^31: the remainder fits 32 bits.
    return reach[uint32_t(lumi_random_claimed(draws, draw)) % uint32_t(kJitterSteps)];
  }

  int greyAt(int px, int py) const {
    if constexpr (Clamp) {
      px = px < 0 ? 0 : (px > lastX ? lastX : px);
      py = py < 0 ? 0 : (py > lastY ? lastY : py);
    }
    return source.at(px, py);
  }

  // The stored byte of the edge.
  uint8_t edge(int x, int y, uint64_t first) const {
    const float fx = float(x), fy = float(y);
    const int left[3] = {int(fx - reachOf(first)), int(fx - reachOf(first + 6)),
                         int(fx - reachOf(first + 10))};
    const int right[3] = {int(fx + reachOf(first + 4)), int(fx + reachOf(first + 8)),
                          int(fx + reachOf(first + 14))};
    const int up[3] = {int(fy - reachOf(first + 1)), int(fy - reachOf(first + 3)),
                       int(fy - reachOf(first + 5))};
    const int down[3] = {int(fy + reachOf(first + 11)), int(fy + reachOf(first + 13)),
                         int(fy + reachOf(first + 15))};
    const int topLeft = greyAt(left[0], up[0]), top = greyAt(x, up[1]),
              topRight = greyAt(right[0], up[2]), l = greyAt(left[1], y), r = greyAt(right[1], y),
              bottomLeft = greyAt(left[2], down[0]), bottom = greyAt(x, down[1]),
              bottomRight = greyAt(right[2], down[2]);
    const int gx = (topRight + bottomRight + 2 * r) - (topLeft + bottomLeft + 2 * l);
    const int gy = (bottomLeft + bottomRight + 2 * bottom) - (topLeft + topRight + 2 * top);
    const int square = gx * gx + gy * gy;
    return square < (1 << 16) ? edgeBytes[square] : 255;
  }
};

// The edge e = √(gx² + gy²) ÷ 255 clamped to 0..1, and its stored byte for each squared
// magnitude below 2^16; every larger one makes e above 1, stored as 255.
float edgeOfSquare(int square) {
  const float e = static_cast<float>(std::sqrt(double(square)) / 255.0);
  return e < 0.0f ? 0.0f : (e > 1.0f ? 1.0f : e);
}

const uint8_t* contourEdgeBytes() {
  static const std::vector<uint8_t> bytes = [] {
    // One more entry for every larger magnitude, and three spare bytes for four-byte reads.
    std::vector<uint8_t> table((size_t(1) << 16) + 4, 255);
    for (int square = 0; square < (1 << 16); ++square)
      table[size_t(square)] = channelByte(edgeOfSquare(square));
    return table;
  }();
  return bytes.data();
}

} // namespace

#if PIXEL_LANES
PIXEL_LANES_BEGIN

namespace {

using namespace pixel_lanes;

// What a full-size row of Abstract Contours reads: the one-byte grey copy (three spare bytes
// at its end), the run's draws and the tables made from them.
struct ContourRow {
  const uint8_t* grey;
  int32_t width, height;
  uint64_t draws, gridRows;
  const float* reach; // by draw value
  float jitterSpan;   // for jitteredReach
  const uint8_t* edgeBytes;
  int32_t margin; // every neighbour of a pixel this far inside the picture lies inside it
  const uint8_t* opaqueRows; // per picture row: whether every alpha byte is 255
};

// The grey bytes at (px, py), each position clamped into the picture.
[[gnu::always_inline]] inline __m128i greyLanes(const ContourRow& in, __m128i px, __m128i py) {
  px = _mm_min_epi32(_mm_max_epi32(px, _mm_setzero_si128()), _mm_set1_epi32(in.width - 1));
  py = _mm_min_epi32(_mm_max_epi32(py, _mm_setzero_si128()), _mm_set1_epi32(in.height - 1));
  const __m128i offsets = _mm_add_epi32(_mm_mullo_epi32(py, _mm_set1_epi32(in.width)), px);
  return _mm_and_si128(_mm_i32gather_epi32(reinterpret_cast<const int*>(in.grey), offsets, 1),
                       _mm_set1_epi32(255));
}

// Abstract Contours four pixels at a time: the draws of each neighbour's distance, the
// eight greys and the Sobel magnitude's stored byte, as ContourSampler::edge takes them.
// Every position is clamped, which leaves the positions inside the picture as they are.
void contourRowLanes(const ContourRow& in, const GridRow& row, uint64_t gridRow) {
  const uint64_t spacing = uint64_t(kContourDraws) * in.gridRows;
  auto stream = [&](int draw) {
    return draw_lanes::ClaimedDraws(in.draws, gridRow * kContourDraws + uint64_t(draw), spacing);
  };
  draw_lanes::ClaimedDraws d0 = stream(0), d1 = stream(1), d3 = stream(3), d4 = stream(4),
                           d5 = stream(5), d6 = stream(6), d8 = stream(8), d10 = stream(10),
                           d11 = stream(11), d13 = stream(13), d14 = stream(14), d15 = stream(15);
  const draw_lanes::RemainderLanes bySteps{uint32_t(kJitterSteps)};
  auto reach = [&](draw_lanes::ClaimedDraws& draws) {
    return _mm_i32gather_ps(in.reach, bySteps.of(draws.next()), 4);
  };
  const int32_t count = row.count();
  const __m128i laneSteps = _mm_mullo_epi32(_mm_setr_epi32(0, 1, 2, 3), _mm_set1_epi32(row.step));
  const __m128i lastColumn = _mm_set1_epi32((count - 1) * row.step);
  const __m128i ys = _mm_set1_epi32(row.y);
  const __m128 fy = _mm_set1_ps(float(row.y));
  for (int32_t first = 0; first < count; first += kLanes) {
    const RowSpan span = spanAt(row, first);
    // Lanes past the row's end repeat its last column; their results are not stored.
    const __m128i xs =
        _mm_min_epi32(_mm_add_epi32(_mm_set1_epi32(first * row.step), laneSteps), lastColumn);
    const __m128 fx = _mm_cvtepi32_ps(xs);
    auto minus = [](__m128 f, __m128 r) { return _mm_cvttps_epi32(_mm_sub_ps(f, r)); };
    auto plus = [](__m128 f, __m128 r) { return _mm_cvttps_epi32(_mm_add_ps(f, r)); };
    const __m128i left0 = minus(fx, reach(d0)), up0 = minus(fy, reach(d1));
    const __m128i up1 = minus(fy, reach(d3));
    const __m128i right0 = plus(fx, reach(d4)), up2 = minus(fy, reach(d5));
    const __m128i left1 = minus(fx, reach(d6));
    const __m128i right1 = plus(fx, reach(d8));
    const __m128i left2 = minus(fx, reach(d10)), down0 = plus(fy, reach(d11));
    const __m128i down1 = plus(fy, reach(d13));
    const __m128i right2 = plus(fx, reach(d14)), down2 = plus(fy, reach(d15));
    const __m128i topLeft = greyLanes(in, left0, up0), top = greyLanes(in, xs, up1),
                  topRight = greyLanes(in, right0, up2), l = greyLanes(in, left1, ys),
                  r = greyLanes(in, right1, ys), bottomLeft = greyLanes(in, left2, down0),
                  bottom = greyLanes(in, xs, down1), bottomRight = greyLanes(in, right2, down2);
    auto twice = [](__m128i v) { return _mm_add_epi32(v, v); };
    const __m128i gx = _mm_sub_epi32(_mm_add_epi32(_mm_add_epi32(topRight, bottomRight), twice(r)),
                                     _mm_add_epi32(_mm_add_epi32(topLeft, bottomLeft), twice(l)));
    const __m128i gy =
        _mm_sub_epi32(_mm_add_epi32(_mm_add_epi32(bottomLeft, bottomRight), twice(bottom)),
                      _mm_add_epi32(_mm_add_epi32(topLeft, topRight), twice(top)));
    const __m128i square = _mm_min_epi32(
        _mm_add_epi32(_mm_mullo_epi32(gx, gx), _mm_mullo_epi32(gy, gy)), _mm_set1_epi32(1 << 16));
    const __m128i edge =
        _mm_and_si128(_mm_i32gather_epi32(reinterpret_cast<const int*>(in.edgeBytes), square, 1),
                      _mm_set1_epi32(255));
    const __m128i source = sourceWords(span);
    const __m128i alpha = _mm_and_si128(source, _mm_set1_epi32(255));
    const __m128i pixel = _mm_or_si128(alpha, _mm_mullo_epi32(edge, _mm_set1_epi32(0x01010100)));
    const __m128i stored = _mm_andnot_si128(_mm_cmpeq_epi32(alpha, _mm_setzero_si128()), pixel);
    storeWords(span, stored);
  }
}

} // namespace

PIXEL_LANES_END
#endif

#if PIXEL_LANES
// Compiled for IFMA as well, so that one row function serves both remainders; with
// WideRemainders it takes no IFMA instruction.
IFMA_DRAW_LANES_BEGIN

namespace {

using wide_draw_lanes::WideClaimedDraws;
using wide_draw_lanes::WideRemainders;

// greyLanes eight at a time.
[[gnu::always_inline]] inline __m256i wideGreyLanes(const ContourRow& in, __m256i px, __m256i py) {
  px = _mm256_min_epi32(_mm256_max_epi32(px, _mm256_setzero_si256()),
                        _mm256_set1_epi32(in.width - 1));
  py = _mm256_min_epi32(_mm256_max_epi32(py, _mm256_setzero_si256()),
                        _mm256_set1_epi32(in.height - 1));
  const __m256i offsets = _mm256_add_epi32(_mm256_mullo_epi32(py, _mm256_set1_epi32(in.width)), px);
  return _mm256_and_si256(_mm256_i32gather_epi32(reinterpret_cast<const int*>(in.grey), offsets, 1),
                          _mm256_set1_epi32(255));
}

// wideGreyLanes for positions inside the picture, both sides of which lie below 2^15: one
// 16-bit multiply-add per offset, and nothing to clamp.
[[gnu::always_inline]] inline __m256i wideInsideGreyLanes(const ContourRow& in, __m256i px,
                                                          __m256i py) {
  const __m256i offsets = _mm256_add_epi32(_mm256_madd_epi16(py, _mm256_set1_epi32(in.width)), px);
  return _mm256_and_si256(_mm256_i32gather_epi32(reinterpret_cast<const int*>(in.grey), offsets, 1),
                          _mm256_set1_epi32(255));
}

[[gnu::always_inline]] inline __m256i wideMinus(__m256 f, __m256 r) {
  return _mm256_cvttps_epi32(_mm256_sub_ps(f, r));
}
[[gnu::always_inline]] inline __m256i widePlus(__m256 f, __m256 r) {
  return _mm256_cvttps_epi32(_mm256_add_ps(f, r));
}
// The neighbour distance of the stream's next eight draws: jitteredReach's steps in lanes,
// where a gather from the table would cost several times as much.
template <class Remainders>
[[gnu::always_inline]] inline __m256 wideReach(float span, const Remainders& bySteps,
                                               WideClaimedDraws& draws) {
  const __m256 k = _mm512_cvtepu64_ps(bySteps.wideOf(draws.nextWide())); // exact: k < 2^24
  const __m256 step =
      _mm256_div_ps(_mm256_mul_ps(_mm256_set1_ps(span), k), _mm256_set1_ps(5000.0f));
  const __m256 factor = _mm256_add_ps(_mm256_set1_ps(kContourJitterMin), step);
  return _mm256_mul_ps(_mm256_set1_ps(kContourRadius), factor);
}
[[gnu::always_inline]] inline __m256i wideTwice(__m256i v) {
  return _mm256_add_epi32(v, v);
}

// The neighbour coordinates a pixel takes from its draws, in the order wideContourRowLanes
// keeps them: x minus the reach (top-left, left, bottom-left), x plus it (top-right, right,
// bottom-right), y minus it (top-left, top, top-right), y plus it (bottom-left, bottom,
// bottom-right); each from the draw ContourSampler::edge takes it from.
struct CoordinateStream {
  int draw;
  bool alongX, plus;
};
constexpr CoordinateStream kCoordinateStreams[] = {
    {0, true, false},  {6, true, false},  {10, true, false}, {4, true, true},
    {8, true, true},   {14, true, true},  {1, false, false}, {3, false, false},
    {5, false, false}, {11, false, true}, {13, false, true}, {15, false, true}};
constexpr int kStreams = int(std::size(kCoordinateStreams));
// Pixels whose coordinates are worked out stream by stream before their neighbours are read:
// each stream's draws then run in a short loop of their own, and the coordinates stay in
// the first-level cache.
constexpr int32_t kCoordinateRun = 256;
constexpr int32_t kWide = 8;

// One stream's coordinates of `count` pixels (a multiple of eight): the pixels' own
// coordinates, `columns` along x or y along y, minus or plus the reach of the stream's next
// draws, truncated toward zero.
template <class Remainders>
void wideCoordinates(const CoordinateStream& stream, const int32_t* columns, float y, int32_t count,
                     float reachSpan, const Remainders& bySteps, WideClaimedDraws& draws,
                     int32_t* out) {
  const __m256 fy = _mm256_set1_ps(y);
  // A copy the loop keeps in registers.
  WideClaimedDraws next = draws;
  const Remainders by = bySteps;
  for (int32_t at = 0; at < count; at += kWide) {
    const __m256 own =
        stream.alongX
            ? _mm256_cvtepi32_ps(_mm256_load_si256(reinterpret_cast<const __m256i*>(columns + at)))
            : fy;
    const __m256 r = wideReach(reachSpan, by, next);
    _mm256_store_si256(reinterpret_cast<__m256i*>(out + at),
                       stream.plus ? widePlus(own, r) : wideMinus(own, r));
  }
  draws = next;
}

// contourRowLanes eight pixels at a time, in the very steps of its four lanes; Remainders is
// WideRemainders or, where the processor has IFMA, IfmaRemainders.
template <class Remainders>
void wideContourRowLanes(const ContourRow& in, const GridRow& row, uint64_t gridRow) {
  const uint64_t spacing = uint64_t(kContourDraws) * in.gridRows;
  std::array<WideClaimedDraws, kStreams> streams = [&]<size_t... S>(std::index_sequence<S...>) {
    return std::array<WideClaimedDraws, kStreams>{WideClaimedDraws(
        in.draws, gridRow * kContourDraws + uint64_t(kCoordinateStreams[S].draw), spacing)...};
  }
  (std::make_index_sequence<kStreams>());
  const Remainders bySteps{uint32_t(kJitterSteps)};
  const int32_t count = row.count();
  const __m256i laneSteps =
      _mm256_mullo_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_epi32(row.step));
  const __m256i lastColumn = _mm256_set1_epi32((count - 1) * row.step);
  const __m256i ys = _mm256_set1_epi32(row.y);
  const bool rowInside = in.width < (1 << 15) && in.height < (1 << 15) && row.y >= in.margin &&
                         row.y < in.height - in.margin;
  const bool opaque = in.opaqueRows[row.y] != 0;
  alignas(32) int32_t columns[kCoordinateRun];
  alignas(32) int32_t coordinates[kStreams][kCoordinateRun];
  for (int32_t runFirst = 0; runFirst < count; runFirst += kCoordinateRun) {
    const int32_t runEnd = std::min(count, runFirst + kCoordinateRun);
    // Lanes past the row's end repeat its last column; their results are not stored.
    for (int32_t first = runFirst; first < runEnd; first += kWide)
      _mm256_store_si256(
          reinterpret_cast<__m256i*>(columns + (first - runFirst)),
          _mm256_min_epi32(_mm256_add_epi32(_mm256_set1_epi32(first * row.step), laneSteps),
                           lastColumn));
    const int32_t lanes = (runEnd - runFirst + kWide - 1) / kWide * kWide;
    for (int s = 0; s < kStreams; ++s)
      wideCoordinates(kCoordinateStreams[s], columns, float(row.y), lanes, in.jitterSpan, bySteps,
                      streams[size_t(s)], coordinates[s]);
    for (int32_t first = runFirst; first < runEnd; first += kWide) {
      const int32_t at = first - runFirst;
      auto coordinate = [&](int s) {
        return _mm256_load_si256(reinterpret_cast<const __m256i*>(coordinates[s] + at));
      };
      const __m256i xs = _mm256_load_si256(reinterpret_cast<const __m256i*>(columns + at));
      const bool inside = rowInside && first + kWide <= count && first * row.step >= in.margin &&
                          int64_t(first + kWide - 1) * row.step < int64_t(in.width) - in.margin;
      const auto neighbour = [&in, inside](__m256i px, __m256i py) {
        return inside ? wideInsideGreyLanes(in, px, py) : wideGreyLanes(in, px, py);
      };
      const __m256i topLeft = neighbour(coordinate(0), coordinate(6)),
                    top = neighbour(xs, coordinate(7)),
                    topRight = neighbour(coordinate(3), coordinate(8)),
                    l = neighbour(coordinate(1), ys), r = neighbour(coordinate(4), ys),
                    bottomLeft = neighbour(coordinate(2), coordinate(9)),
                    bottom = neighbour(xs, coordinate(10)),
                    bottomRight = neighbour(coordinate(5), coordinate(11));
      const auto twice = wideTwice;
      const __m256i gx =
          _mm256_sub_epi32(_mm256_add_epi32(_mm256_add_epi32(topRight, bottomRight), twice(r)),
                           _mm256_add_epi32(_mm256_add_epi32(topLeft, bottomLeft), twice(l)));
      const __m256i gy = _mm256_sub_epi32(
          _mm256_add_epi32(_mm256_add_epi32(bottomLeft, bottomRight), twice(bottom)),
          _mm256_add_epi32(_mm256_add_epi32(topLeft, topRight), twice(top)));
      const __m256i square =
          _mm256_min_epi32(_mm256_add_epi32(_mm256_mullo_epi32(gx, gx), _mm256_mullo_epi32(gy, gy)),
                           _mm256_set1_epi32(1 << 16));
      const __m256i edge = _mm256_and_si256(
          _mm256_i32gather_epi32(reinterpret_cast<const int*>(in.edgeBytes), square, 1),
          _mm256_set1_epi32(255));
      const __m256i grey = _mm256_mullo_epi32(edge, _mm256_set1_epi32(0x01010100));
      if (opaque && first + kWide <= count && row.targetStep == 4) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(row.target + size_t(first) * 4),
                            _mm256_or_si256(grey, _mm256_set1_epi32(255)));
        continue;
      }
      for (int half = 0; half < 2 && first + half * 4 < count; ++half) {
        const pixel_lanes::RowSpan span = pixel_lanes::spanAt(row, first + half * 4);
        const __m128i source = pixel_lanes::sourceWords(span);
        const __m128i alpha = _mm_and_si128(source, _mm_set1_epi32(255));
        const __m128i pixel = _mm_or_si128(alpha, half == 0 ? _mm256_castsi256_si128(grey)
                                                            : _mm256_extracti128_si256(grey, 1));
        pixel_lanes::storeWords(
            span, _mm_andnot_si128(_mm_cmpeq_epi32(alpha, _mm_setzero_si128()), pixel));
      }
    }
  }
}

} // namespace

IFMA_DRAW_LANES_END
#endif

void PP_ColorModify::renderContourRow(const GridRow& row) const {
  if (workingImage().width < 1 || workingImage().height < 1) return;
#if PIXEL_LANES
  if (m_grey && pixel_lanes::available() &&
      uint64_t(workingImage().width) * uint64_t(workingImage().height) < (uint64_t(1) << 31)) {
    const ContourRow in = {
        m_grey.data(),        workingImage().width,   workingImage().height, m_draws,
        uint64_t(m_gridRows), m_jitteredReach.data(), m_jitterSpan,          contourEdgeBytes(),
        m_contourMargin,      m_opaqueRows.data()};
    static_assert(ifma_draw_lanes::IfmaRemainders::exactFor(uint32_t(kJitterSteps)));
    if (ifma_draw_lanes::available())
      wideContourRowLanes<ifma_draw_lanes::IfmaRemainders>(in, row, uint64_t(row.y / step_y));
    else if (wide_draw_lanes::available())
      wideContourRowLanes<WideRemainders>(in, row, uint64_t(row.y / step_y));
    else
      contourRowLanes(in, row, uint64_t(row.y / step_y));
    return;
  }
#endif
  if (!m_grey)
    renderContourRowFrom(
        row, WorkingGrey{workingImage().data, workingImage().width, WorkingImage::bytesPerPixel});
  else
    renderContourRowFrom(row, GreyCopy{m_grey.data(), workingImage().width});
}

template <class Grey>
void PP_ColorModify::renderContourRowFrom(const GridRow& row, const Grey& grey) const {
  const ContourSampler<true, Grey> clamped{
      grey,    workingImage().width - 1, workingImage().height - 1, m_jitteredReach.data(),
      m_draws, contourEdgeBytes()};
  const ContourSampler<false, Grey> inside{
      grey,    workingImage().width - 1, workingImage().height - 1, m_jitteredReach.data(),
      m_draws, contourEdgeBytes()};
  // Neighbours lie at most m_contourMargin pixels away.
  const bool rowInside =
      row.y >= m_contourMargin && row.y < workingImage().height - m_contourMargin;
  const uint64_t columnDraws = uint64_t(m_gridRows) * kContourDraws;
  uint64_t first = uint64_t(row.y / step_y) * kContourDraws;
  const uint8_t* source = row.source;
  uint8_t* target = row.target;
  for (int32_t x = 0; x < row.width; x += row.step, first += columnDraws) {
    const bool pixelInside =
        rowInside && x >= m_contourMargin && x < workingImage().width - m_contourMargin;
    const uint8_t e = pixelInside ? inside.edge(x, row.y, first) : clamped.edge(x, row.y, first);
    const uint8_t alpha = *source;
    target[0] = alpha;
    target[1] = target[2] = target[3] = alpha == 0 ? 0 : e;
    source += row.sourceStep;
    target += row.targetStep;
  }
}

namespace {

// Color Reprint's three self-overlays plus half the source, per channel.
float reprintOverlays(float c) {
  const pixel_t p = {c, c, c};
  pixel_t o = blend_overlay(p, p);
  o = blend_overlay(o, o);
  o = blend_overlay(o, o);
  return float(o.r + 0.5 * c);
}

// Dark results take a fifth more of the source.
bool reprintIsDark(float r, float g, float b) {
  return (r + g + b) / 3.0f < 0.3;
}

float reprintLifted(float t, float c) {
  return float(t + 0.2 * c);
}

float stretched(float v, float contrast, double gain) {
  return float(((v - 0.5f) * contrast + 0.5f) * gain);
}

double stretchGain(int type) {
  return type == kHippieLook ? 1.26 : 1.24;
}

} // namespace

pixel_t PP_ColorModify::colorReprint(pixel_t c) const {
  pixel_t t = {reprintOverlays(c.r), reprintOverlays(c.g), reprintOverlays(c.b)};
  if (reprintIsDark(t.r, t.g, t.b))
    t = {reprintLifted(t.r, c.r), reprintLifted(t.g, c.g), reprintLifted(t.b, c.b)};
  return mix(c, t, float(m_float_param1));
}

pixel_t PP_ColorModify::contrastThenSaturation(pixel_t c, double gain, float saturation) const {
  const float contrast = float(m_float_param1);
  return do_saturation({stretched(c.r, contrast, gain), stretched(c.g, contrast, gain),
                        stretched(c.b, contrast, gain)},
                       saturation);
}

// Every step of Color Reprint but the darkness test works on one channel: per source byte,
// the overlaid value and the result byte with and without the lift.
void PP_ColorModify::prepareReprintTables() {
  const float amount = float(m_float_param1);
  for (int v = 0; v < 256; ++v) {
    const float c = float(v) * kByteScale;
    const float t = reprintOverlays(c);
    const pixel_t plain = mix({c, c, c}, {t, t, t}, amount);
    const float lifted = reprintLifted(t, c);
    const pixel_t dark = mix({c, c, c}, {lifted, lifted, lifted}, amount);
    m_reprintOverlaid[size_t(v)] = t;
    m_reprintPlainBytes[size_t(v)] = channelByte(plain.r);
    m_reprintDarkBytes[size_t(v)] = channelByte(dark.r);
  }
}

void PP_ColorModify::prepareStretchTable() {
  const float contrast = float(m_float_param1);
  const double gain = stretchGain(m_type);
  for (int v = 0; v < 256; ++v)
    m_stretchOfByte[size_t(v)] = stretched(float(v) * kByteScale, contrast, gain);
}

void PP_ColorModify::renderReprintRow(const GridRow& row) const {
  const float* overlaid = m_reprintOverlaid.data();
  const uint8_t* plain = m_reprintPlainBytes.data();
  const uint8_t* dark = m_reprintDarkBytes.data();
  renderPixelBytesRow(row, [=](const uint8_t* source, uint8_t* target) {
    const uint8_t r = source[1], g = source[2], b = source[3];
    const uint8_t* bytes = reprintIsDark(overlaid[r], overlaid[g], overlaid[b]) ? dark : plain;
    target[1] = bytes[r];
    target[2] = bytes[g];
    target[3] = bytes[b];
  });
}

void PP_ColorModify::renderStretchRow(const GridRow& row, float saturation) const {
  const float* stretch = m_stretchOfByte.data();
  renderPixelBytesRow(row, [=](const uint8_t* source, uint8_t* target) {
    const pixel_t c = {stretch[source[1]], stretch[source[2]], stretch[source[3]]};
    storeColourBytes(target, do_saturation(c, saturation));
  });
}

pixel_t PP_ColorModify::process_pixel_x(int x, int y, int) {
  const pixel_t c = sourcePixel(x, y);
  switch (m_type) {
  case 0:
    return colorReprint(c);
  case 1: {
    const float e =
        do_edge_detection(workingImage(), x, y, true, 3.0f, 0.2f, float(m_float_param1));
    return {e, e, e};
  }
  case 2:
    return contrastThenSaturation(c, 1.24, 0.0f);
  case 3:
    return contrastThenSaturation(c, 1.24, float(m_float_param2));
  case 4:
    return contrastThenSaturation(c, 1.26, float(m_float_param2));
  default:
    break;
  }
  if (!isOffsetLook(m_type)) return c;
  const pixel_t d = kOffsets[m_type - kFirstOffsetLook];
  const float scale = float(m_float_param1);
  return {c.r + scale * d.r, c.g + scale * d.g, c.b + scale * d.b};
}
