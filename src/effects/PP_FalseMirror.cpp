#include "effects/PP_FalseMirror.h"

#include "effects/MirrorRow.h"
#include "effects/lanes/MirrorRowLanes512.h"
#include "effects/lanes/PixelLanes.h"
#include "engine/GridRowLoop.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <emmintrin.h>

namespace {

struct ParameterRange {
  double minValue, maxValue, defaultValue;
};

struct Look {
  const char* name;
  ParameterRange distortion;
  bool hasFrequency;
  ParameterRange frequency;
};

constexpr int kLookCount = 7;

const Look kLooks[kLookCount] = {
    {"False Mirror 1", {0.6, 2.0, 1.0}, true, {0.5, 1.5, 1.0}},
    {"False Mirror 2", {0.5, 1.4, 1.0}, false, {}},
    {"False Mirror 3", {0.6, 2.0, 1.0}, true, {0.5, 1.5, 1.0}},
    {"False Mirror 4", {0.3, 3.0, 1.0}, false, {}},
    {"Rippled Glass 1", {0.3, 4.0, 2.0}, true, {0.2, 4.0, 2.0}},
    {"Rippled Glass 2", {0.3, 3.5, 2.2}, true, {0.2, 4.0, 3.0}},
    {"Rippled Glass Dotted", {1.5, 4.0, 2.5}, true, {2.0, 5.0, 3.0}},
};

const Look* lookOf(int type) {
  return type >= 0 && type < kLookCount ? &kLooks[type] : nullptr;
}

// Mirrors a coordinate that left 0..size at the nearer edge, once.
float fold(float s, int size) {
  s = std::fabs(s);
  if (s >= float(size)) s = float(2 * size) - s - 1.0f;
  return s;
}

// A position far outside the image is not brought back by one fold; keep it in range
// (a NaN goes to 0).
float clampInto(float s, int size) {
  if (!(s >= 0.0f)) return 0.0f;
  return std::min(s, float(size - 1));
}

// value / divisor, formed in double from the float value and handed on as float.
float quotient(int value, double divisor) {
  return float(double(float(value)) / divisor);
}

} // namespace

std::string PP_FalseMirror::get_name() const {
  if (const Look* look = lookOf(m_type)) return localized(look->name);
  return localized(m_type == 7 ? "Fish Eye" : "none");
}

std::string PP_FalseMirror::get_categorie() const {
  return localized("Distortion");
}

PostProcessParameter* PP_FalseMirror::param_1() {
  const Look* look = lookOf(m_type);
  if (!m_param_1 && look) {
    const ParameterRange& p = look->distortion;
    m_param_1 = std::make_unique<PostProcessParameter>(localized("Distortion"), p.minValue,
                                                       p.maxValue, p.defaultValue);
  }
  return m_param_1.get();
}

PostProcessParameter* PP_FalseMirror::param_2() {
  const Look* look = lookOf(m_type);
  if (!m_param_2 && look && look->hasFrequency) {
    const ParameterRange& p = look->frequency;
    m_param_2 = std::make_unique<PostProcessParameter>(localized("Frequency"), p.minValue,
                                                       p.maxValue, p.defaultValue);
  }
  return m_param_2.get();
}

void PP_FalseMirror::prepare_for_process() {
  if (!lookOf(m_type)) return;
  const double D = param_1()->value();
  const double W = workingImage().width;
  switch (m_type) {
  case 0:
  case 2:
    m_float_param1 = D * W / 60.0;
    m_float_param2 = W / (param_2()->value() * 30.0);
    break;
  case 1:
    m_float_param1 = D * double(float(workingImage().width / 60));
    break;
  case 3:
    m_float_param1 = double(m_width) * D / 20.0;
    break;
  default: // 4, 5, 6
    m_float_param1 = D * (W / 200.0);
    m_float_param2 = W / (param_2()->value() * 100.0);
    break;
  }
}

pixel_t PP_FalseMirror::process_pixel_x(int x, int y, int) {
  const double A = m_float_param1;
  const double P = m_float_param2;
  float sx = float(x);
  float sy = float(y);
  bool foldX = true;
  bool foldY = true;
  switch (m_type) {
  case 0: {
    const float q = quotient(x, P);
    sx = float(x + A * double(sinf(q)));
    sy = float(y - A * double(cosf(q)));
    break;
  }
  case 1: {
    // Narrow images have no thirtieth of their width: keep the divisor at least 1.
    const float Q = float(std::max(1, workingImage().width / 30));
    sy = float(y - A * double(sinf(float(y) / Q)));
    foldX = false;
    break;
  }
  case 2:
    sx = float(x + A * double(sinf(float(y) / float(P))));
    foldY = false;
    break;
  case 3: {
    const float u = float((double(float(x) / float(m_width)) - 0.5) * 10.0);
    sx = float(x + A * double(cosf(u)));
    foldY = false;
    break;
  }
  case 4:
    sx = float(x + A * double(cosf(quotient(y, P))));
    sy = float(y - A * double(sinf(quotient(x, P))));
    break;
  case 5:
    sx = float(x + A * double(cosf(quotient(x, P))));
    sy = float(y - A * double(sinf(quotient(y, P))));
    break;
  case 6: {
    const float c = cosf(quotient(y, P)) * cosf(quotient(x, P));
    sx = float(x + 2.0 * A * double(c));
    if (!(sx >= 0.0f && sx < float(m_width))) sx = float(x);
    foldX = foldY = false;
    break;
  }
  default:
    return sourcePixel(x, y);
  }
  if (foldY) sy = fold(sy, m_height);
  if (foldX) sx = fold(sx, m_width);
  return bilinearSample(sx, sy);
}

namespace {

// The bilinear sample of an image of width × height pixels at (sx, sy), clamped into it.
inline pixel_t sampleAt(const uint8_t* data, int width, int height, size_t bytesPerPixel, float sx,
                        float sy) {
  sx = clampInto(sx, width);
  sy = clampInto(sy, height);
  // Both are at least 0 here, where truncation is the floor.
  int ix = int(sx);
  int iy = int(sy);
  if (iy + 1 >= height) --iy;
  if (ix + 1 >= width) --ix;
  const float wx = sx - float(ix);
  const float wy = sy - float(iy);
  // On an image one pixel wide or high the lowered index is -1: read the edge instead.
  auto column = [width](int i) { return std::clamp(i, 0, width - 1); };
  auto row = [height](int i) { return std::clamp(i, 0, height - 1); };
  auto at = [&](int cx, int cy) {
    return data + (size_t(cy) * size_t(width) + size_t(cx)) * bytesPerPixel;
  };
  const uint8_t* p00 = at(column(ix), row(iy));
  const uint8_t* p10 = at(column(ix + 1), row(iy));
  const uint8_t* p01 = at(column(ix), row(iy + 1));
  const uint8_t* p11 = at(column(ix + 1), row(iy + 1));
  if (bytesPerPixel < 4) {
    auto channel = [&](int c) {
      const float v = (float(p00[c]) * (1.0f - wx) + float(p10[c]) * wx) * (1.0f - wy) +
                      (float(p01[c]) * (1.0f - wx) + float(p11[c]) * wx) * wy;
      return float(double(v) * (1.0 / 255.0));
    };
    return {channel(1), channel(2), channel(3)};
  }
  // The four bytes at once, each lane taking the steps of the one-channel blend above.
  const __m128 across = _mm_set1_ps(wx), otherAcross = _mm_set1_ps(1.0f - wx);
  const __m128 down = _mm_set1_ps(wy), otherDown = _mm_set1_ps(1.0f - wy);
  const __m128 v = _mm_add_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(pixelFloats(p00), otherAcross),
                                                    _mm_mul_ps(pixelFloats(p10), across)),
                                         otherDown),
                              _mm_mul_ps(_mm_add_ps(_mm_mul_ps(pixelFloats(p01), otherAcross),
                                                    _mm_mul_ps(pixelFloats(p11), across)),
                                         down));
  const __m128d scale = _mm_set1_pd(1.0 / 255.0);
  const __m128 low = _mm_cvtpd_ps(_mm_mul_pd(_mm_cvtps_pd(v), scale));
  const __m128 high = _mm_cvtpd_ps(_mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(v, v)), scale));
  alignas(16) float lanes[4];
  _mm_store_ps(lanes, _mm_movelh_ps(low, high));
  return {lanes[1], lanes[2], lanes[3]};
}

} // namespace

#if PIXEL_LANES
PIXEL_LANES_BEGIN

namespace {

using namespace pixel_lanes;

// fold() in lanes.
[[gnu::always_inline]] inline __m128 foldLanes(__m128 s, int size) {
  s = _mm_andnot_ps(_mm_set1_ps(-0.0f), s);
  const __m128 folded = _mm_sub_ps(_mm_sub_ps(_mm_set1_ps(float(2 * size)), s), _mm_set1_ps(1.0f));
  return _mm_blendv_ps(s, folded, _mm_cmpge_ps(s, _mm_set1_ps(float(size))));
}

// clampInto() in lanes: min answers its first operand only where it is the smaller.
[[gnu::always_inline]] inline __m128 clampIntoLanes(__m128 s, int size) {
  s = _mm_and_ps(s, _mm_cmpge_ps(s, _mm_setzero_ps()));
  return _mm_min_ps(_mm_set1_ps(float(size - 1)), s);
}

// The positions process_pixel_x samples for the span's columns xs.
[[gnu::always_inline]] inline void displaced(const MirrorRow& in, __m128i xs, __m128& sx,
                                             __m128& sy) {
  alignas(16) int32_t columns[kLanes];
  _mm_store_si128(reinterpret_cast<__m128i*>(columns), xs);
  const __m256d x = _mm256_cvtepi32_pd(xs);
  if (in.dotted) {
    const __m128 c = _mm_mul_ps(_mm_set1_ps(in.rowCos),
                                _mm_setr_ps(in.columnCos[columns[0]], in.columnCos[columns[1]],
                                            in.columnCos[columns[2]], in.columnCos[columns[3]]));
    sx = narrow(_mm256_add_pd(x, _mm256_mul_pd(_mm256_set1_pd(in.twiceA), wide(c))));
    const __m128 inside = _mm_and_ps(_mm_cmpge_ps(sx, _mm_setzero_ps()),
                                     _mm_cmplt_ps(sx, _mm_set1_ps(float(in.foldWidth))));
    sx = _mm_blendv_ps(_mm_cvtepi32_ps(xs), sx, inside);
    sy = _mm_set1_ps(float(in.y));
    return;
  }
  // Side-by-side columns (full size, away from the row's end) read their terms in one go.
  const bool adjacent = in.step == 1 && columns[3] == columns[0] + 3;
  auto terms = [&](const double* column) {
    if (adjacent) return _mm256_loadu_pd(column + columns[0]);
    return _mm256_setr_pd(column[columns[0]], column[columns[1]], column[columns[2]],
                          column[columns[3]]);
  };
  sx = narrow(_mm256_add_pd(x, _mm256_add_pd(terms(in.columnX), _mm256_set1_pd(in.rowX))));
  sy = narrow(_mm256_sub_pd(_mm256_set1_pd(double(in.y)),
                            _mm256_add_pd(terms(in.columnY), _mm256_set1_pd(in.rowY))));
  if (in.foldY) sy = foldLanes(sy, in.foldHeight);
  if (in.foldX) sx = foldLanes(sx, in.foldWidth);
}

// The stored byte of one channel (byte Index) of the bilinear blend, as sampleAt and
// storePixel take it. The blend v lies in 0 .. 255 (its weights in 0 .. 1), and for every
// float there channelByte(float(v / 255.0)) is trunc(v): the truncation gives the byte.
template <int Index>
[[gnu::always_inline]] inline __m128i blendByte(const __m128i corner[4], __m128 wx, __m128 wy) {
  const __m128 one = _mm_set1_ps(1.0f);
  const __m128 restX = _mm_sub_ps(one, wx), restY = _mm_sub_ps(one, wy);
  const __m128 top = _mm_add_ps(_mm_mul_ps(byteOf<Index>(corner[0]), restX),
                                _mm_mul_ps(byteOf<Index>(corner[1]), wx));
  const __m128 bottom = _mm_add_ps(_mm_mul_ps(byteOf<Index>(corner[2]), restX),
                                   _mm_mul_ps(byteOf<Index>(corner[3]), wx));
  const __m128 v = _mm_add_ps(_mm_mul_ps(top, restY), _mm_mul_ps(bottom, wy));
  return _mm_min_epi32(_mm_max_epi32(_mm_cvttps_epi32(v), _mm_setzero_si128()),
                       _mm_set1_epi32(255));
}

// Where sampleAt reads four positions: the byte offsets of their top left and bottom left
// corners, and their weights. On a picture at least two pixels wide and high the lowered
// indices keep both corners of each pair inside it, the right ones just after the left.
struct LanePoints {
  __m128i top, bottom;
  __m128 wx, wy;
};

[[gnu::always_inline]] inline LanePoints locateLanes(const MirrorRow& in, __m128 sx, __m128 sy) {
  sx = clampIntoLanes(sx, in.width);
  sy = clampIntoLanes(sy, in.height);
  const __m128i one = _mm_set1_epi32(1);
  __m128i ix = _mm_cvttps_epi32(sx);
  __m128i iy = _mm_cvttps_epi32(sy);
  iy = _mm_add_epi32(iy, _mm_cmpgt_epi32(_mm_add_epi32(iy, one), _mm_set1_epi32(in.height - 1)));
  ix = _mm_add_epi32(ix, _mm_cmpgt_epi32(_mm_add_epi32(ix, one), _mm_set1_epi32(in.width - 1)));
  const __m128i top =
      _mm_slli_epi32(_mm_add_epi32(_mm_mullo_epi32(iy, _mm_set1_epi32(in.width)), ix), 2);
  return {top, _mm_add_epi32(top, _mm_set1_epi32(in.width * 4)),
          _mm_sub_ps(sx, _mm_cvtepi32_ps(ix)), _mm_sub_ps(sy, _mm_cvtepi32_ps(iy))};
}

// Asks for the rows the first and last lane read.
[[gnu::always_inline]] inline void prefetchLanes(const uint8_t* data, const LanePoints& points) {
  const char* base = reinterpret_cast<const char*>(data);
  _mm_prefetch(base + uint32_t(_mm_extract_epi32(points.top, 0)), _MM_HINT_T0);
  _mm_prefetch(base + uint32_t(_mm_extract_epi32(points.bottom, 0)), _MM_HINT_T0);
  _mm_prefetch(base + uint32_t(_mm_extract_epi32(points.top, 3)), _MM_HINT_T0);
  _mm_prefetch(base + uint32_t(_mm_extract_epi32(points.bottom, 3)), _MM_HINT_T0);
}

// The words of lanes' left and right pixels from the eight bytes each lane gathered.
[[gnu::always_inline]] inline void splitPairs(__m256i pairs, __m128i& left, __m128i& right) {
  const __m128 low = _mm_castsi128_ps(_mm256_castsi256_si128(pairs));
  const __m128 high = _mm_castsi128_ps(_mm256_extracti128_si256(pairs, 1));
  left = _mm_castps_si128(_mm_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0)));
  right = _mm_castps_si128(_mm_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1)));
}

// storePixel of sampleAt for the four located positions; each pair of side-by-side corners
// comes in one eight-byte read.
[[gnu::always_inline]] inline void storeSamples(const RowSpan& span, const uint8_t* data,
                                                const LanePoints& points) {
  const long long* base = reinterpret_cast<const long long*>(data);
  __m128i corner[4];
  splitPairs(_mm256_i32gather_epi64(base, points.top, 1), corner[0], corner[1]);
  splitPairs(_mm256_i32gather_epi64(base, points.bottom, 1), corner[2], corner[3]);
  storeChannelBytes(span, sourceWords(span), blendByte<1>(corner, points.wx, points.wy),
                    blendByte<2>(corner, points.wx, points.wy),
                    blendByte<3>(corner, points.wx, points.wy));
}

// The displaced reads wander over many rows: a run of spans is located first, its rows
// asked for, and then sampled, so the reads seldom wait.
void mirrorRowLanes(const MirrorRow& in, const GridRow& row) {
  constexpr int32_t kRunSpans = 8;
  const int32_t count = row.count();
  const __m128i laneSteps = _mm_mullo_epi32(_mm_setr_epi32(0, 1, 2, 3), _mm_set1_epi32(in.step));
  const __m128i lastColumn = _mm_set1_epi32((count - 1) * in.step);
  LanePoints points[kRunSpans];
  for (int32_t run = 0; run < count; run += kRunSpans * kLanes) {
    const int32_t spans = std::min<int32_t>(kRunSpans, (count - run + kLanes - 1) / kLanes);
    for (int32_t j = 0; j < spans; ++j) {
      // Lanes past the row's end repeat its last column; their results are not stored.
      const int32_t first = run + j * kLanes;
      const __m128i xs =
          _mm_min_epi32(_mm_add_epi32(_mm_set1_epi32(first * in.step), laneSteps), lastColumn);
      __m128 sx, sy;
      displaced(in, xs, sx, sy);
      points[j] = locateLanes(in, sx, sy);
      prefetchLanes(in.data, points[j]);
    }
    for (int32_t j = 0; j < spans; ++j) {
      const int32_t first = run + j * kLanes;
      storeSamples(spanAt(row, first), in.data, points[j]);
    }
  }
}

} // namespace

PIXEL_LANES_END
#endif

// Whether the rows can take the lanes: AVX2, four bytes a pixel, at least two pixels each
// way (the corners of a sample differ), and byte offsets that fit the gathers' 32-bit
// indices.
bool PP_FalseMirror::rowsTakeLanes() const {
  return pixel_lanes::available() && workingImage().data != nullptr &&
         WorkingImage::bytesPerPixel == 4 && workingImage().width > 1 &&
         workingImage().height > 1 &&
         uint64_t(workingImage().width) * uint64_t(workingImage().height) * 4 < (uint64_t(1) << 31);
}

pixel_t PP_FalseMirror::bilinearSample(float sx, float sy) const {
  if (workingImage().data == nullptr || workingImage().width <= 0 || workingImage().height <= 0)
    return {0, 0, 0};
  return sampleAt(workingImage().data, workingImage().width, workingImage().height,
                  size_t(WorkingImage::bytesPerPixel), sx, sy);
}

// Every type's displacement is a sum of a term of the column and a term of the row (type
// 6: their product), so the sines and cosines are taken once per column and once per row,
// in the very expressions of process_pixel_x.
void PP_FalseMirror::prepareGridRows(int) {
  const double A = m_float_param1;
  const double P = m_float_param2;
  const int32_t width = workingImage().width;
  const int32_t height = workingImage().height;
  m_columnX.assign(size_t(width), 0.0);
  m_columnY.assign(size_t(width), 0.0);
  m_rowX.assign(size_t(height), 0.0);
  m_rowY.assign(size_t(height), 0.0);
  m_columnCos.assign(size_t(width), 0.0f);
  m_rowCos.assign(size_t(height), 0.0f);
  for (int x = 0; x < width; ++x) {
    switch (m_type) {
    case 0: {
      const float q = quotient(x, P);
      m_columnX[size_t(x)] = A * double(sinf(q));
      m_columnY[size_t(x)] = A * double(cosf(q));
      break;
    }
    case 3: {
      const float u = float((double(float(x) / float(m_width)) - 0.5) * 10.0);
      m_columnX[size_t(x)] = A * double(cosf(u));
      break;
    }
    case 4:
      m_columnY[size_t(x)] = A * double(sinf(quotient(x, P)));
      break;
    case 5:
      m_columnX[size_t(x)] = A * double(cosf(quotient(x, P)));
      break;
    case 6:
      m_columnCos[size_t(x)] = cosf(quotient(x, P));
      break;
    default:
      break;
    }
  }
  const float Q = float(std::max(1, workingImage().width / 30));
  for (int y = 0; y < height; ++y) {
    switch (m_type) {
    case 1:
      m_rowY[size_t(y)] = A * double(sinf(float(y) / Q));
      break;
    case 2:
      m_rowX[size_t(y)] = A * double(sinf(float(y) / float(P)));
      break;
    case 4:
      m_rowX[size_t(y)] = A * double(cosf(quotient(y, P)));
      break;
    case 5:
      m_rowY[size_t(y)] = A * double(sinf(quotient(y, P)));
      break;
    case 6:
      m_rowCos[size_t(y)] = cosf(quotient(y, P));
      break;
    default:
      break;
    }
  }
}

void PP_FalseMirror::renderGridRow(const GridRow& row) {
  if (m_type < 0 || m_type > 6) {
    renderGridRowWith(row, [this](int x, int y, int pass) {
      return PP_FalseMirror::process_pixel_x(x, y, pass);
    });
    return;
  }
  const uint8_t* data = workingImage().data;
  const int width = workingImage().width;
  const int height = workingImage().height;
  const size_t bytesPerPixel = size_t(WorkingImage::bytesPerPixel);
  const int y = row.y;
  const bool foldX = m_type != 1;
  const bool foldY = m_type != 2 && m_type != 3;
  const double rowX = m_rowX[size_t(y)];
  const double rowY = m_rowY[size_t(y)];
  const float rowCos = m_rowCos[size_t(y)];
  const double A = m_float_param1;
#if PIXEL_LANES
  if (rowsTakeLanes()) {
    const MirrorRow in = {data,
                          width,
                          height,
                          m_width,
                          m_height,
                          foldX,
                          foldY,
                          m_type == 6,
                          y,
                          row.step,
                          m_columnX.data(),
                          m_columnY.data(),
                          rowX,
                          rowY,
                          m_columnCos.data(),
                          rowCos,
                          2.0 * A};
    if (mirror_row_lanes512::available())
      mirror_row_lanes512::renderRow(in, row);
    else
      mirrorRowLanes(in, row);
    return;
  }
#endif
  const uint8_t* source = row.source;
  uint8_t* target = row.target;
  for (int32_t x = 0; x < row.width; x += row.step) {
    float sx, sy;
    if (m_type == 6) {
      const float c = rowCos * m_columnCos[size_t(x)];
      sx = float(x + 2.0 * A * double(c));
      if (!(sx >= 0.0f && sx < float(m_width))) sx = float(x);
      sy = float(y);
    } else {
      // One of each pair of terms is 0.0 for every type, so the sum is the other term.
      sx = float(x + (m_columnX[size_t(x)] + rowX));
      sy = float(y - (m_columnY[size_t(x)] + rowY));
      if (foldY) sy = fold(sy, m_height);
      if (foldX) sx = fold(sx, m_width);
    }
    storePixel(target, *source, sampleAt(data, width, height, bytesPerPixel, sx, sy));
    source += row.sourceStep;
    target += row.targetStep;
  }
}
