#include "effects/PP_GaussianBlur.h"

#include "engine/GridRowLoop.h"
#include "kernels/ProcessorFeatures.h"

#include "kernels/GaussianBlur.h"
#include "kernels/WorkingImage.h"
#include "platform/foundation/Thread.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <immintrin.h>
#include <vector>

namespace {

const char* const kNames[] = {"Blur", "Radial Blur", "Tilt-Shift"};

// The sharp region's extent from the Radius share of `span`, and the distance left for the
// blur to grow over, neither below 0 (a stored share above 1 must not wrap around).
void sharpRegion(double share, int64_t span, int64_t half, uint64_t* radius, uint64_t* width) {
  const double extent = std::clamp(std::trunc(share * double(span) * 0.5), 0.0, double(half));
  *radius = uint64_t(extent);
  *width = uint64_t(half - int64_t(extent));
}

// GCC's own headers leave pass-through operands undefined on purpose.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// trunc(sqrt(dx² + dy²)) in floats for the sixteen pixels x0, x0 + step, ... of a row, with
// dx = float(centreX - x): radialRadius's distances, lane by lane the same operations.
__attribute__((target("avx512f"))) void wholeDistances(double centreX, int x0, int step, float dy,
                                                       uint32_t* distances) {
  const __m512i xs = _mm512_add_epi32(
      _mm512_set1_epi32(x0),
      _mm512_mullo_epi32(_mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                         _mm512_set1_epi32(step)));
  const __m512d centre = _mm512_set1_pd(centreX);
  const __m256 low =
      _mm512_cvtpd_ps(_mm512_sub_pd(centre, _mm512_cvtepi32_pd(_mm512_castsi512_si256(xs))));
  const __m256 high =
      _mm512_cvtpd_ps(_mm512_sub_pd(centre, _mm512_cvtepi32_pd(_mm512_extracti64x4_epi64(xs, 1))));
  const __m512 dx = _mm512_castpd_ps(
      _mm512_insertf64x4(_mm512_castps_pd(_mm512_castps256_ps512(low)), _mm256_castps_pd(high), 1));
  const __m512 squared = _mm512_add_ps(_mm512_mul_ps(dx, dx), _mm512_set1_ps(dy * dy));
  _mm512_storeu_si512(distances, _mm512_cvttps_epu32(_mm512_sqrt_ps(squared)));
}

#pragma GCC diagnostic pop

constexpr int kStoreLanes = 16;
using StoreWords = uint32_t __attribute__((vector_size(kStoreLanes * sizeof(uint32_t))));

// storeSums for the first `count` / kStoreLanes × kStoreLanes of `count` contiguous pixels;
// returns how many it stored.
inline __attribute__((always_inline)) int32_t
storeSumLanesBody(const uint8_t* source, const uint8_t* sums, uint8_t* target, int32_t count) {
  int32_t n = 0;
  for (; n + kStoreLanes <= count; n += kStoreLanes) {
    StoreWords pixels, colours;
    std::memcpy(&pixels, source + size_t(n) * 4, sizeof pixels);
    std::memcpy(&colours, sums + size_t(n) * 4, sizeof colours);
    const StoreWords alpha = pixels & 0xff;
    const StoreWords opaque = StoreWords(alpha != 0);
    const StoreWords words = alpha | (colours & 0xffffff00u & opaque);
    std::memcpy(target + size_t(n) * 4, &words, sizeof words);
  }
  return n;
}

__attribute__((target("avx512f"))) int32_t
storeSumLanesAvx512(const uint8_t* source, const uint8_t* sums, uint8_t* target, int32_t count) {
  return storeSumLanesBody(source, sums, target, count);
}

__attribute__((target("avx2"))) int32_t
storeSumLanesAvx2(const uint8_t* source, const uint8_t* sums, uint8_t* target, int32_t count) {
  return storeSumLanesBody(source, sums, target, count);
}

int32_t storeSumLanes(const uint8_t* source, const uint8_t* sums, uint8_t* target, int32_t count) {
  const bool avx2 = processor_features::has(processor_features::Feature::avx2);
  const bool avx512 = processor_features::has(processor_features::Feature::avx512f);
  if (avx512) return storeSumLanesAvx512(source, sums, target, count);
  if (avx2) return storeSumLanesAvx2(source, sums, target, count);
  return storeSumLanesBody(source, sums, target, count);
}

} // namespace

PP_GaussianBlur::~PP_GaussianBlur() {
  freeTexture();
}

std::string PP_GaussianBlur::get_name() const {
  return localized(m_type >= 0 && m_type <= 2 ? kNames[m_type] : "none");
}

std::string PP_GaussianBlur::get_categorie() const {
  return localized("Blur");
}

PostProcessParameter* PP_GaussianBlur::param_1() {
  if (!m_param_1)
    m_param_1 = std::make_unique<PostProcessParameter>(localized("Amount"), 1.0, 25.0, 12.0);
  return m_param_1.get();
}

PostProcessParameter* PP_GaussianBlur::param_2() {
  if (!m_param_2 && isCenterSupported())
    m_param_2 = std::make_unique<PostProcessParameter>(localized("Radius"), 0.01, 1.0, 0.01);
  return m_param_2.get();
}

void PP_GaussianBlur::freeTexture() {
  if (texture) tex_free(texture);
  texture = nullptr;
}

void PP_GaussianBlur::prepare_for_process() {
  freeTexture();
  const int64_t w = m_width, h = m_height;
  m_sharpShare = param_2() ? param_2()->value() : 0.0;
  if (m_type == 1) {
    const int64_t longer = std::max(w, h);
    sharpRegion(m_sharpShare, longer, longer / 2, &_radiusFromCenter, &_blurWidth);
  } else if (m_type == 2) {
    sharpRegion(m_sharpShare, h, h / 2, &_radiusFromCenter, &_blurWidth);
  }
  texture = tex_create_empty(m_width, m_height, 4);

  const int32_t width = m_preview_mode ? preview_w : m_width;
  _currentRadius = boundedRadius(double(float(double(width) * param_1()->value() / 1000.0)));

  const graphics::Point center = newEffectCenter();
  m_centerX = center.x;
  m_centerY = center.y;
  buildRadialRadii();
  GaussianBlur::sharedGaussianBlur(); // build the kernel table before any worker asks
}

uint64_t PP_GaussianBlur::boundedRadius(double radius) {
  const double truncated = std::trunc(radius);
  if (!(truncated >= 1.0)) return 1; // 0, and NaN
  return truncated >= double(kMaxRadius) ? kMaxRadius : uint64_t(truncated);
}

uint64_t PP_GaussianBlur::radialRadius(int x, int y) const {
  const float dx = float(m_centerX - double(x));
  const float dy = float(m_centerY - double(y));
  const uint64_t d = uint64_t(std::trunc(std::sqrt(dx * dx + dy * dy)));
  return d < m_radialRadii.size() ? m_radialRadii[d] : radiusAtDistance(d);
}

uint64_t PP_GaussianBlur::radiusAtDistance(uint64_t d) const {
  if (d <= _radiusFromCenter) return 0;
  // No room to grow in (the whole half-size is sharp): the blur is at its strongest at once.
  if (_blurWidth == 0) return kMaxRadius;
  const double t = double(d - _radiusFromCenter) / double(_blurWidth);
  const float growth = std::pow(float(t), float(m_sharpShare + 1.0));
  return boundedRadius(double(float(_currentRadius) * growth));
}

// The radius depends on the distance alone: one entry per whole distance up to the
// farthest corner, so that no pixel pays for the power.
void PP_GaussianBlur::buildRadialRadii() {
  m_radialRadii.clear();
  if (m_type != 1) return;
  const double farX = std::max(std::fabs(m_centerX), std::fabs(m_centerX - double(m_width)));
  const double farY = std::max(std::fabs(m_centerY), std::fabs(m_centerY - double(m_height)));
  const double farthest = std::sqrt(farX * farX + farY * farY) + 2.0;
  if (!(farthest < 1e6)) return; // a centre far outside: radii are computed as needed
  m_radialRadii.resize(size_t(farthest) + 1);
  for (size_t d = 0; d < m_radialRadii.size(); ++d)
    m_radialRadii[d] = uint8_t(radiusAtDistance(d));
}

uint64_t PP_GaussianBlur::tiltShiftRadius(int y) const {
  const uint64_t d = uint64_t(std::fabs(std::trunc(m_centerY - double(y))));
  if (d <= _radiusFromCenter) return 0;
  if (_blurWidth == 0) return kMaxRadius;
  const double t = double(d - _radiusFromCenter) / double(_blurWidth);
  return boundedRadius(double(_currentRadius) * t * t);
}

uint64_t PP_GaussianBlur::widestRadius() const {
  if (m_type == 1) {
    if (m_radialRadii.empty()) return kMaxRadius;
    return *std::max_element(m_radialRadii.begin(), m_radialRadii.end());
  }
  if (m_type == 2) {
    uint64_t widest = 0;
    for (int y = 0; y < m_height; ++y)
      widest = std::max(widest, tiltShiftRadius(y));
    return widest;
  }
  return _currentRadius;
}

uint64_t PP_GaussianBlur::radiusAt(int x, int y) const {
  if (m_type == 1) return radialRadius(x, y);
  if (m_type == 2) return tiltShiftRadius(y);
  return _currentRadius;
}

pixel_t PP_GaussianBlur::process_pixel_x(int x, int y, int pass) {
  if (!texture || !workingImage().data || texture->width != workingImage().width ||
      texture->height != workingImage().height)
    return sourcePixel(x, y);
  const uint64_t radius = radiusAt(x, y);
  uint8_t* texel = texture->data + (size_t(y) * size_t(texture->width) + size_t(x)) * 4;
  GaussianBlur& blur = GaussianBlur::sharedGaussianBlur();
  if (pass == 0) {
    if (radius == 0) {
      const uint8_t* source =
          workingImage().data +
          (size_t(y) * size_t(workingImage().width) + size_t(x)) * WorkingImage::bytesPerPixel;
      std::copy(source + 1, source + 4, texel + 1);
    } else {
      blur.gaussianBlurFirstPassForData(workingImage().data, texture, radius, step_x, x, y);
    }
    return {0, 0, 0}; // pass 1 writes the result
  }
  if (radius == 0)
    return {float(texel[1] / 255.0), float(texel[2] / 255.0), float(texel[3] / 255.0)};
  return blur.gaussianBlurSecondPassForTexture(texture, radius, step_x, x, y);
}

void PP_GaussianBlur::process_ended() {
  freeTexture();
  m_rowBlocks.endInPlace();
}

// Both passes run a row at a time through the vectorised row sums, each grid pixel at its
// own radius: types 0 and 2 give a whole row one radius, the radial blur each pixel its own.
void PP_GaussianBlur::renderGridRow(const GridRow& row) {
  const bool rowWise = texture && workingImage().data && texture->width == workingImage().width &&
                       texture->height == workingImage().height &&
                       row.width == workingImage().width;
  if (!rowWise) {
    renderGridRowWith(row, [this](int x, int y, int pass) {
      return PP_GaussianBlur::process_pixel_x(x, y, pass);
    });
    return;
  }
  if (row.pass != 0) return; // pass 0 rendered the row
  m_rowBlocks.render(
      workingImage(), row, step_x, step_y, [this](int y, uint8_t* radii) { radiiOfRow(y, radii); },
      [](const GridRow& blockRow, const uint8_t* sums) { storeSums(blockRow, sums); });
}

bool PP_GaussianBlur::renderPassOverReadOnceImage(int pass, const foundation::Thread* thread) {
  if (pass != 0) return true; // pass 0 rendered both
  beginInPlaceRun();
  m_rowBlocks.renderInPlaceThrough(m_height,
                                   [thread](int) { return !(thread && thread->isCancelled()); });
  m_rowBlocks.endInPlace();
  return true;
}

bool PP_GaussianBlur::beginReadOnceImageFromTop() {
  if (!workingImage().isReadOnce() || !rendersOverReadOnceImage()) return false;
  beginInPlaceRun();
  return true;
}

void PP_GaussianBlur::beginInPlaceRun() {
  m_rowBlocks.beginInPlace(
      workingImage(), int(widestRadius()), [this](int y, uint8_t* radii) { radiiOfRow(y, radii); },
      [](const GridRow& row, const uint8_t* sums) { storeSums(row, sums); });
}

bool PP_GaussianBlur::renderReadOnceImageThrough(int rows,
                                                 const std::function<bool(int)>& sourceRows) {
  return m_rowBlocks.renderInPlaceThrough(rows, sourceRows);
}

void PP_GaussianBlur::prepareGridRows(int pass) {
  if (pass != 0) return;
  // A row's cost grows with its radii: those at its ends and its middle stand for it.
  const int32_t stepY = std::max(step_y, 1);
  m_rowBlocks.reset((workingImage().height + stepY - 1) / stepY, [this, stepY](int row) {
    const int y = row * stepY;
    return int64_t(radiusAt(0, y) + radiusAt(workingImage().width / 2, y) +
                   radiusAt(workingImage().width - 1, y));
  });
}

void PP_GaussianBlur::radiiOfRow(int y, uint8_t* radii) const {
  const int32_t count = (workingImage().width + step_x - 1) / step_x;
  if (m_type != 1) {
    std::fill(radii, radii + count, uint8_t(radiusAt(0, y)));
    return;
  }
  const bool avx512 = processor_features::has(processor_features::Feature::avx512f);
  int32_t n = 0;
  if (avx512) {
    // Whole distances sixteen at a time; radii from the table where it reaches.
    const float dy = float(m_centerY - double(y));
    uint32_t distances[16];
    for (; n + 16 <= count; n += 16) {
      wholeDistances(m_centerX, n * step_x, step_x, dy, distances);
      for (int i = 0; i < 16; ++i)
        radii[n + i] =
            uint8_t(distances[i] < m_radialRadii.size() ? m_radialRadii[distances[i]]
                                                        : radiusAtDistance(distances[i]));
    }
  }
  for (; n < count; ++n)
    radii[n] = uint8_t(radialRadius(n * step_x, y));
}

// Bytes 1..3 of four per grid pixel as the pixel pass stores them: a second-pass byte v,
// returned as float(v ÷ 255.0), stores as v again, so each result pixel is its source's
// alpha byte with the sums' colour bytes, or black where the alpha is 0.
void PP_GaussianBlur::storeSums(const GridRow& row, const uint8_t* sums) {
  const int32_t count = row.count();
  int32_t n = 0;
  if (row.sourceStep == 4 && row.targetStep == 4)
    n = storeSumLanes(row.source, sums, row.target, count);
  for (; n < count; ++n) {
    const uint8_t alpha = row.source[size_t(n) * row.sourceStep];
    uint8_t* t = row.target + size_t(n) * row.targetStep;
    const uint8_t keep = alpha == 0 ? 0 : 0xff;
    t[0] = alpha;
    for (int c = 1; c < 4; ++c)
      t[c] = sums[size_t(n) * 4 + size_t(c)] & keep;
  }
}
