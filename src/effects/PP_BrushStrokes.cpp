#include "effects/PP_BrushStrokes.h"

#include "engine/GridRowLoop.h"

#include "effects/VividStrokeColours.h"
#include "effects/caches/BlurredSourceCache.h"
#include "effects/lanes/PixelLanes.h"
#include "effects/lanes/WidePixelLanes.h"
#include "engine/ImageEditable.h"
#include "engine/ResourceNames.h"
#include "kernels/Neighbourhood.h"
#include "kernels/OilPaintBrush.h"
#include "kernels/ProcessorFeatures.h"
#include "kernels/WorkingImage.h"
#include "platform/foundation/ParallelRows.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {
const char* const kNames[] = {"Brush Strokes", "Brush Strokes Vivid"};
} // namespace

PP_BrushStrokes::~PP_BrushStrokes() {
  freePainting();
}

std::string PP_BrushStrokes::get_name() const {
  return localized(m_type == 0 || m_type == 1 ? kNames[m_type] : "None");
}

std::string PP_BrushStrokes::get_categorie() const {
  return localized(m_type == 0 || m_type == 1 ? "Art" : "None");
}

PostProcessParameter* PP_BrushStrokes::param_1() {
  if (!m_param_1)
    m_param_1 = std::make_unique<PostProcessParameter>(localized("Scale"), 0.4, 2.5, 0.5);
  return m_param_1.get();
}

PostProcessParameter* PP_BrushStrokes::param_2() {
  if (!m_param_2 && m_type == 0)
    m_param_2 = std::make_unique<PostProcessParameter>(localized("Contrast"), 0.5, 3.0, 1.0);
  return m_param_2.get();
}

float PP_BrushStrokes::strokeScale(int width, int height, double scaleValue) {
  const float side = float(float(std::min(width, height)) * 0.7 / 640.0);
  return float(double(side) * scaleValue);
}

void PP_BrushStrokes::freePainting() {
  if (m_ownsPainting) {
    if (!m_paintingIsOutput) std::free(workingImage().scratch);
    workingImage().scratch = nullptr;
  }
  m_ownsPainting = false;
  m_paintingIsOutput = false;
  m_paintingPending = false;
  m_rowsFinished = false;
  m_brushes.clear();
  m_shapes.clear();
}

// Each pixel's result depends on its own painted pixel only: the full-size painting becomes
// the result, pixel by pixel.
uint8_t* PP_BrushStrokes::takeOutputBuffer(size_t bytes) {
  if (!m_ownsPainting || m_paintingIsOutput || m_paintStep != 1 ||
      bytes != size_t(workingImage().width) * size_t(workingImage().height) * 4)
    return PostProcess::takeOutputBuffer(bytes);
  m_paintingIsOutput = true;
  return workingImage().scratch;
}

void PP_BrushStrokes::prepare_for_process() {
  freePainting();
  if (workingImage().data == nullptr || workingImage().width <= 0 || workingImage().height <= 0)
    return;
  loadBrushes();
  m_scale = strokeScale(workingImage().width, workingImage().height, param_1()->value());
  if (m_type == 0) m_contrast = float(param_2()->value());
  prepareLevels();
  // Previews read only their grid's pixels of the painting: they paint only those, over
  // a background blurred once for the photo's thumbnails and previews.
  const int32_t step = squareGridStep();
  if (step > 1) {
    paintPreview(m_shapes, m_scale, step);
    m_brushes.clear();
    m_shapes.clear();
    return;
  }
  // The full-size painting is made when the pass starts, once it is known whether the
  // result is rendered into it.
  workingImage().scratch =
      takeResultBuffer(size_t(workingImage().width) * size_t(workingImage().height) * 4);
  if (workingImage().scratch == nullptr) return;
  m_ownsPainting = true;
  m_paintingPending = true;
  m_paintStep = 1;
  m_paintWidth = workingImage().width;
}

// Brushes that did not load are left out: with none only the blurred background shows.
void PP_BrushStrokes::loadBrushes() {
  for (const char* name : ResourceNames::kBrushStrokes) {
    auto brush = ImageEditable::setup_overlay_e(ResourceNames::stem(name));
    if (!brush->data() || brush->pixelWidth() < 1 || brush->pixelHeight() < 1) continue;
    // The kernel only reads the brushes.
    m_shapes.push_back({const_cast<uint8_t*>(brush->data()), int32_t(brush->pixelWidth()),
                        int32_t(brush->pixelHeight()), int32_t(brush->pixelWidth() * 4)});
    m_brushes.push_back(std::move(brush));
  }
}

// The blurred background and the strokes; rendered into, the painting's rows become result
// rows as soon as they are painted, while they are still in cache.
void PP_BrushStrokes::paintFullSize(bool inPlace) {
  m_paintingPending = false;
  const auto finish = [this](int32_t first, int32_t end) {
    const size_t rowBytes = size_t(workingImage().width) * 4;
    for (int32_t y = first; y < end; ++y) {
      GridRow row;
      row.y = y;
      row.width = workingImage().width;
      row.source = workingImage().data + size_t(y) * rowBytes;
      row.target = workingImage().scratch + size_t(y) * rowBytes;
      storeResultRow(row);
    }
  };
  oil_paint_filter_rows(workingImage().data, workingImage().scratch, workingImage().width,
                        workingImage().height, workingImage().width * 4, workingImage().width * 4,
                        m_shapes.data(), int32_t(m_shapes.size()), m_scale,
                        inPlace ? std::function<void(int32_t, int32_t)>(finish) : nullptr);
  m_rowsFinished = inPlace;
  m_brushes.clear();
  m_shapes.clear();
}

void PP_BrushStrokes::prepareGridRows(int) {
  if (m_paintingPending) paintFullSize(m_paintingIsOutput);
}

void PP_BrushStrokes::paintPreview(const std::vector<image_t>& shapes, float scale, int32_t step) {
  const BlurredPicture background = BlurredSourceCache::shared().sampled(
      BlurredSourceCache::Kind::Box, workingImage().data, workingImage().width,
      workingImage().height, oil_paint_blur_radius(scale), sharedBlurGridStep());
  if (!background) return;
  const int32_t width = (workingImage().width + step - 1) / step,
                height = (workingImage().height + step - 1) / step;
  workingImage().scratch = static_cast<uint8_t*>(std::malloc(size_t(width) * size_t(height) * 4));
  if (workingImage().scratch == nullptr) return;
  m_ownsPainting = true;
  m_paintStep = step;
  m_paintWidth = width;
  foundation::runInRowBands(height, 16, width, [&](int first, int end) {
    for (int64_t y = first; y < end; ++y)
      for (int64_t x = 0; x < width; ++x)
        std::memcpy(workingImage().scratch + (y * width + x) * 4,
                    background.at(int(x * step), int(y * step)), 4);
  });
  oil_paint_strokes(workingImage().data, workingImage().width, workingImage().height,
                    workingImage().width * 4, workingImage().scratch, width * 4, shapes.data(),
                    int32_t(shapes.size()), scale, step);
}

void PP_BrushStrokes::prepareLevels() {
  // The colour process_pixel_x gives a painted byte depends on that byte alone, before
  // the vivid look's saturation mixes the channels.
  const double k = m_type == 0 ? double(m_contrast) : 2.0;
  for (int v = 0; v < 256; ++v) {
    const double t = v * (1.0 / 255.0);
    m_levels[size_t(v)] = m_type == 0 || m_type == 1 ? float((t - 0.5) * k + 0.5) : float(t);
    m_levelBytes[size_t(v)] = channelByte(m_levels[size_t(v)]);
  }
  m_levelsKeepBytes = true;
  for (int v = 0; v < 256; ++v)
    m_levelsKeepBytes = m_levelsKeepBytes && m_levelBytes[size_t(v)] == v;
}

pixel_t PP_BrushStrokes::process_pixel_x(int x, int y, int) {
  // The sequential pass: the painting is made before its first pixel.
  if (m_paintingPending) paintFullSize(false);
  if (!m_ownsPainting || x < 0 || y < 0 || x >= workingImage().width || y >= workingImage().height)
    return {0, 0, 0};
  const uint8_t* p = paintedPixel(x, y);
  // In double precision, so that Contrast 1 gives back exactly the painted bytes.
  const double t[3] = {p[1] * (1.0 / 255.0), p[2] * (1.0 / 255.0), p[3] * (1.0 / 255.0)};
  auto contrast = [&t](int c, double k) { return float((t[c] - 0.5) * k + 0.5); };
  if (m_type == 0) {
    const double k = m_contrast;
    return {contrast(0, k), contrast(1, k), contrast(2, k)};
  }
  if (m_type == 1)
    return do_saturation({contrast(0, 2.0), contrast(1, 2.0), contrast(2, 2.0)}, 3.0f);
  return {float(t[0]), float(t[1]), float(t[2])};
}

const uint8_t* PP_BrushStrokes::paintedPixel(int x, int y) const {
  const size_t column = size_t(x / m_paintStep), row = size_t(y / m_paintStep);
  return workingImage().scratch + (row * size_t(m_paintWidth) + column) * 4;
}

void PP_BrushStrokes::process_ended() {
  freePainting();
}

#if PIXEL_LANES
PIXEL_LANES_BEGIN

namespace {

using namespace pixel_lanes;

// The vivid look's row four pixels at a time: each painted byte's level, saturated as
// do_saturation does it. Painted pixel i lies at painted + i × paintedStep.
void vividRowLanes(const float* levels, const uint8_t* painted, size_t paintedStep,
                   const GridRow& row) {
  const int32_t count = row.count();
  const __m128i byte = _mm_set1_epi32(255);
  for (int32_t first = 0; first < count; first += kLanes) {
    const RowSpan span = spanAt(row, first);
    const uint8_t* from = painted + size_t(first) * paintedStep;
    __m128i words;
    if (span.count == kLanes && paintedStep == 4) {
      words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    } else {
      uint32_t w[kLanes] = {};
      for (int i = 0; i < span.count; ++i)
        std::memcpy(&w[i], from + size_t(i) * paintedStep, 4);
      words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w));
    }
    const Colours level = {
        _mm_i32gather_ps(levels, _mm_and_si128(_mm_srli_epi32(words, 8), byte), 4),
        _mm_i32gather_ps(levels, _mm_and_si128(_mm_srli_epi32(words, 16), byte), 4),
        _mm_i32gather_ps(levels, _mm_srli_epi32(words, 24), 4)};
    storeColours(span, sourceWords(span), saturated(level, 3.0f));
  }
}

} // namespace

PIXEL_LANES_END

WIDE_DRAW_LANES_BEGIN

namespace {

// vividRowLanes eight whole pixels at a time, over the first `count` pixels of a whole row
// whose painting is whole too. Returns how many it took.
int32_t wideVividRow(const float* levels, const uint8_t* painted, const uint8_t* source,
                     uint8_t* target, int32_t count) {
  const __m256i byte = _mm256_set1_epi32(255);
  int32_t x = 0;
  for (; x + wide_pixel_lanes::kLanes <= count; x += wide_pixel_lanes::kLanes) {
    const __m256i words =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(painted + size_t(x) * 4));
    const wide_pixel_lanes::Colours level = {
        _mm256_i32gather_ps(levels, _mm256_and_si256(_mm256_srli_epi32(words, 8), byte), 4),
        _mm256_i32gather_ps(levels, _mm256_and_si256(_mm256_srli_epi32(words, 16), byte), 4),
        _mm256_i32gather_ps(levels, _mm256_srli_epi32(words, 24), 4)};
    wide_pixel_lanes::storeColours(
        target + size_t(x) * 4,
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + size_t(x) * 4)),
        wide_pixel_lanes::saturated(level, 3.0f));
  }
  return x;
}

} // namespace

WIDE_DRAW_LANES_END
#endif

#if defined(__x86_64__)
namespace {

// GCC 12's AVX-512 logic starts from a register it calls uninitialised.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

// storePaintedRow sixteen pixels at a time, the last few under a mask.
__attribute__((target("avx2,avx512f,avx512bw,avx512vl"))) void
storePaintedRowAvx512(const uint8_t* painted, const uint8_t* source, uint8_t* target,
                      int32_t count) {
  const __m512i alphaBytes = _mm512_set1_epi32(0xFF);
  for (int32_t i = 0; i < count; i += 16) {
    const __mmask16 inside = __mmask16((1u << std::min(count - i, 16)) - 1u);
    const __m512i alpha =
        _mm512_and_si512(_mm512_maskz_loadu_epi32(inside, source + size_t(i) * 4), alphaBytes);
    const __m512i colour =
        _mm512_andnot_si512(alphaBytes, _mm512_maskz_loadu_epi32(inside, painted + size_t(i) * 4));
    const __mmask16 shown = _mm512_test_epi32_mask(alpha, alpha);
    _mm512_mask_storeu_epi32(target + size_t(i) * 4, inside,
                             _mm512_maskz_or_epi32(shown, colour, alpha));
  }
}

#pragma GCC diagnostic pop

} // namespace
#endif

// The painted colour bytes behind the source's byte 0, or black where it is 0; the painting
// may be the target itself (each pixel is read before it is written).
void PP_BrushStrokes::storePaintedRow(const uint8_t* painted, const uint8_t* source,
                                      uint8_t* target, int32_t count) {
#if defined(__x86_64__)
  if (processor_features::hasAvx512BwVl()) {
    storePaintedRowAvx512(painted, source, target, count);
    return;
  }
#endif
  int32_t i = 0;
#if defined(__SSE2__)
  const __m128i alphaBytes = _mm_set1_epi32(0xFF);
  for (; i + 4 <= count; i += 4) {
    const __m128i alpha = _mm_and_si128(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + size_t(i) * 4)), alphaBytes);
    const __m128i colour = _mm_andnot_si128(
        alphaBytes, _mm_loadu_si128(reinterpret_cast<const __m128i*>(painted + size_t(i) * 4)));
    const __m128i hidden = _mm_cmpeq_epi32(alpha, _mm_setzero_si128());
    _mm_storeu_si128(reinterpret_cast<__m128i*>(target + size_t(i) * 4),
                     _mm_andnot_si128(hidden, _mm_or_si128(colour, alpha)));
  }
#endif
  for (; i < count; ++i) {
    uint32_t pixel, colour;
    std::memcpy(&pixel, source + size_t(i) * 4, 4);
    std::memcpy(&colour, painted + size_t(i) * 4, 4);
    const uint32_t alpha = pixel & 0xFFu;
    const uint32_t stored = alpha != 0 ? (colour & 0xFFFFFF00u) | alpha : 0u;
    std::memcpy(target + size_t(i) * 4, &stored, 4);
  }
}

void PP_BrushStrokes::renderGridRow(const GridRow& row) {
  if (!m_ownsPainting || row.y < 0 || row.y >= workingImage().height ||
      row.width > workingImage().width || row.step % m_paintStep != 0) {
    renderGridRowWith(row, [this](int x, int y, int pass) {
      return PP_BrushStrokes::process_pixel_x(x, y, pass);
    });
    return;
  }
  // Rendered into the painting, the rows were stored as they were painted.
  if (m_rowsFinished && row.target == paintedPixel(0, row.y)) return;
  storeResultRow(row);
}

void PP_BrushStrokes::storeResultRow(const GridRow& row) {
  const uint8_t* painted = paintedPixel(0, row.y);
  const uint8_t* source = row.source;
  uint8_t* target = row.target;
  const size_t paintedStep = size_t(row.step / m_paintStep) * 4;
  if (m_type == 1 && paintedStep == 4 && row.sourceStep == 4 && row.targetStep == 4) {
    VividStrokeColours::storeRow(painted, source, target, row.count());
    return;
  }
#if PIXEL_LANES
  if (m_type == 1 && pixel_lanes::available()) {
    int32_t done = 0;
    if (paintedStep == 4 && row.sourceStep == 4 && row.targetStep == 4 &&
        wide_draw_lanes::available())
      done = wideVividRow(m_levels.data(), painted, source, target, row.count());
    if (done < row.count()) {
      GridRow rest = row;
      rest.source += size_t(done) * 4;
      rest.target += size_t(done) * 4;
      rest.width -= done; // whole rows step one pixel at a time
      vividRowLanes(m_levels.data(), painted + size_t(done) * 4, paintedStep, rest);
    }
    return;
  }
#endif
  if (m_type != 1 && m_levelsKeepBytes && paintedStep == 4 && row.sourceStep == 4 &&
      row.targetStep == 4) {
    storePaintedRow(painted, source, target, row.count());
    return;
  }
  for (int32_t x = 0; x < row.width; x += row.step) {
    if (m_type == 1) {
      const pixel_t level = {m_levels[painted[1]], m_levels[painted[2]], m_levels[painted[3]]};
      storePixel(target, *source, do_saturation(level, 3.0f));
    } else {
      target[0] = *source;
      const bool shown = *source != 0;
      target[1] = shown ? m_levelBytes[painted[1]] : 0;
      target[2] = shown ? m_levelBytes[painted[2]] : 0;
      target[3] = shown ? m_levelBytes[painted[3]] : 0;
    }
    painted += paintedStep;
    source += row.sourceStep;
    target += row.targetStep;
  }
}
