/*
 * Turns a photo into a tinted old print: contrast is stretched, colour is reduced to luma, a fixed
 * tint is added and the result is multiplied by a vignette picture. prepare_for_process has to run
 * first, since it fetches the vignette and sets the matrices and slider values the rest reads. The
 * vignette is held as a stretched picture sampled on demand or as a drawn image, and the stretched
 * one wins when both exist. process_pixel_x works out one pixel directly, while prepareGridRows
 * puts the same sums into tables for renderGridRow, so the two paths have to change together.
 */
#include "effects/PP_OldCamera.h"

#include "effects/lanes/PixelLanes.h"
#include "engine/GridRowLoop.h"

#include "engine/ResourceNames.h"
#include "platform/graphics/NSImage.h"

#include <algorithm>
#include <cmath>
#include <mutex>

std::string PP_OldCamera::get_name() const {
  return localized("Old Photo");
}

std::string PP_OldCamera::get_categorie() const {
  return localized("Vintage");
}

PostProcessParameter* PP_OldCamera::param_1() {
  if (!m_param_1)
    m_param_1 = std::make_unique<PostProcessParameter>(localized("Contrast"), 0.4, 2.0, 1.2);
  return m_param_1.get();
}

PostProcessParameter* PP_OldCamera::param_2() {
  if (!m_param_2)
    m_param_2 = std::make_unique<PostProcessParameter>(localized("Brightness"), 0.0, 1.0, 0.5);
  return m_param_2.get();
}

// Leaves either m_stretched with its plan or m_filter set. Preview mode plans the small picture at
// the preview size, any other run the full one at the image size.
void PP_OldCamera::setup_overlays() {
  const std::string name = ResourceNames::kOldCameraVignette;
  ImageEditable::OverlayPlan plan =
      m_preview_mode
          ? ImageEditable::planOverlay(name + ResourceNames::kSmallSuffix, preview_w, preview_h)
          : ImageEditable::planOverlay(name, m_width, m_height);
  // During a preview the vignette is drawn at once instead, because only m_filter outlives a run
  // and can serve the next one.
  if (!m_in_preview && plan.picture)
    m_stretched = StretchedOverlay::make(plan.picture->CGImage(), plan.width, plan.height);
  // The plan is kept so that overlay() can still draw the whole picture later; without a stretched
  // picture it is drawn now and the plan is dropped.
  if (m_stretched)
    m_stretchedPlan = std::move(plan);
  else
    m_filter = ImageEditable::drawOverlay(plan);
}

// Draws the full overlay on first request when the run holds only the stretched form. The pointer
// stays owned by the effect and is good until m_filter is next reset; null means there is no
// vignette.
const ImageEditable* PP_OldCamera::overlay() const {
  if (!m_filter && m_stretched) m_filter = ImageEditable::drawOverlay(m_stretchedPlan);
  return m_filter.get();
}

void PP_OldCamera::on_preview_entered() {
  PostProcess::on_preview_entered();
  m_in_preview = true;
}

void PP_OldCamera::on_preview_exit() {
  PostProcess::on_preview_exit();
  // A run in flight may still sample the vignette: wait for it before dropping it.
  std::lock_guard guard(m_pp_lock);
  m_in_preview = false;
  m_filter.reset();
}

void PP_OldCamera::prepare_for_process() {
  // The stretched form is rebuilt for each run, but a drawn vignette survives in preview mode, and
  // setup_overlays is then skipped.
  m_stretched.reset();
  m_stretchedPlan = {};
  if (!m_preview_mode) m_filter.reset();
  if (!m_filter) setup_overlays();
  // The first matrix takes RGB to YIQ, with the luma weights 0.299, 0.587 and 0.114 in its first
  // line; the second goes back to RGB.
  YIQMatrix = init_matrix(0.299f, 0.587f, 0.114f, 0.0f,   //
                          0.596f, -0.275f, -0.321f, 0.0f, //
                          0.212f, -0.523f, 0.311f, 0.0f,  //
                          0.0f, 0.0f, 0.0f, 0.0f);
  inverseYIQ = init_matrix(1.0f, 0.9556881f, 0.6198581f, 0.0f,   //
                           1.0f, -0.2715818f, -0.6468738f, 0.0f, //
                           1.0f, -1.1081773f, 1.7050645f, 0.0f,  //
                           0.0f, 0.0f, 0.0f, 0.0f);
  m_contrast = param_1()->value();
  m_vignette = param_2()->value();
}

void PP_OldCamera::process_ended() {
  m_stretched.reset();
  m_stretchedPlan = {};
  // Between preview runs the drawn vignette stays in memory; on_preview_exit drops it in the end.
  if (!m_in_preview) m_filter.reset();
}

pixel_t PP_OldCamera::vignetteSample(int x, int y) const {
  if (m_stretched) return stretchedSample(x, y);
  if (!m_filter) return {0, 0, 0};
  const uint64_t w = m_filter->width(), h = m_filter->height();
  // A landscape image with a portrait vignette, or the reverse, swaps x and y so that the
  // picture's long side follows the image's. A square image or vignette is never swapped.
  const bool transposed = (m_width > m_height && w < h) || (m_width < m_height && w > h);
  if (transposed) return m_filter->get_pixel_relative_x(y, x, m_height, m_width);
  return m_filter->get_pixel_relative_x(x, y, m_width, m_height);
}

pixel_t PP_OldCamera::stretchedSample(int x, int y) const {
  const uint64_t w = m_stretched->width(), h = m_stretched->height();
  const bool transposed = (m_width > m_height && w < h) || (m_width < m_height && w > h);
  const int64_t column =
      transposed ? m_stretched->sampledColumn(y, m_height) : m_stretched->sampledColumn(x, m_width);
  const int64_t row =
      transposed ? m_stretched->sampledRow(x, m_width) : m_stretched->sampledRow(y, m_height);
  // A position without a cell counts as black, as a missing vignette does, and so makes the output
  // pixel black.
  if (column < 0 || row < 0) return {0, 0, 0};
  uint8_t bytes[4];
  m_stretched->pixel(column, row, bytes);
  return {float(bytes[0]) / 255.0f, float(bytes[1]) / 255.0f, float(bytes[2]) / 255.0f};
}

pixel_t PP_OldCamera::process_pixel_x(int x, int y, int) {
  const pixel_t V = vignetteSample(x, y);
  const pixel_t src = sourcePixel(x, y);
  const float k = float(m_contrast);
  // Contrast pivots on mid-grey: at 1.2, 0.8 becomes 0.3 × 1.2 + 0.5 = 0.86, and 0 becomes -0.1.
  // Nothing is clamped at this point.
  const vec3_t adjusted = {(src.r - 0.5f) * k + 0.5f, (src.g - 0.5f) * k + 0.5f,
                           (src.b - 0.5f) * k + 0.5f};
  const vec3_t yiq = matr4_rdot(adjusted, YIQMatrix);
  const vec3_t toned = matr4_rdot({yiq.x, kToneI, kToneQ}, inverseYIQ);
  auto darken = [this](float c, float v) {
    // The factor can exceed 1: at the default brightness of 0.5 a vignette value of 1 multiplies
    // by 1.5, and 170/255 leaves the colour as it is. The inner brackets let prepareGridRows table
    // the factor by byte.
    return float(double(c) * (double(v) * m_vignette * 3.0));
  };
  return {darken(toned.x, V.r), darken(toned.y, V.g), darken(toned.z, V.b)};
}

namespace {

// ImageEditable's nearest cell of relative position position / extent over `cells`, or -1
// outside its `valid` cells.
int64_t nearestCell(int position, int extent, uint64_t cells, uint64_t valid) {
  if (extent <= 0) return -1;
  // For example, position 50 of 100 over 7 cells gives 3.5 and so cell 3. The scale uses `cells`,
  // while the limit below uses `valid`, which may be smaller.
  const float at = float(position) / float(extent) * float(cells);
  if (!std::isfinite(at)) return -1;
  const int64_t cell = int64_t(std::trunc(at));
  return cell < 0 || uint64_t(cell) >= valid ? -1 : cell;
}

} // namespace

// The row path: the luma terms of each byte, the vignette's cell of each column and row
// and its darkening factor of each byte are worked out once per run, each in the very
// float and double steps of process_pixel_x.
void PP_OldCamera::prepareGridRows(int) {
  const float k = float(m_contrast);
  for (int v = 0; v < 256; ++v) {
    // Source bytes are multiplied by 1/255 but vignette bytes are divided by 255. The two can
    // round differently, so don't unify them.
    const float channel = float(v) * (1.0f / 255.0f);
    const float adjusted = (channel - 0.5f) * k + 0.5f;
    for (int c = 0; c < 3; ++c)
      m_lumaTerms[size_t(c)][size_t(v)] = adjusted * YIQMatrix.m[c][0];
    m_darkening[size_t(v)] = double(float(v) / 255.0f) * m_vignette * 3.0;
  }
  // Every entry starts at -1, meaning no cell. If there is no vignette the return below leaves
  // them so, and the rows come out black.
  m_vignetteColumns.assign(size_t(std::max(workingImage().width, 0)), -1);
  m_vignetteRows.assign(size_t(std::max(workingImage().height, 0)), -1);
  m_gridVignetteColumns.clear();
  if (!m_filter && !m_stretched) return;
  const uint64_t w = m_stretched ? m_stretched->width() : m_filter->width();
  const uint64_t h = m_stretched ? m_stretched->height() : m_filter->height();
  const uint64_t columns = m_stretched ? w : std::min(w, m_filter->pixelWidth());
  const uint64_t rows = m_stretched ? h : std::min(h, m_filter->pixelHeight());
  const bool transposed = (m_width > m_height && w < h) || (m_width < m_height && w > h);
  // Transposed, the image's x picks the vignette's row and its y the column.
  for (int x = 0; x < workingImage().width; ++x)
    m_vignetteColumns[size_t(x)] =
        transposed ? nearestCell(x, m_width, h, rows) : nearestCell(x, m_width, w, columns);
  for (int y = 0; y < workingImage().height; ++y)
    m_vignetteRows[size_t(y)] =
        transposed ? nearestCell(y, m_height, w, columns) : nearestCell(y, m_height, h, rows);
  m_vignetteTransposed = transposed;
  // One entry per drawn column rather than per image column: with a step of 4, entries 0, 1 and 2
  // belong to x = 0, 4 and 8.
  for (int x = 0; x < workingImage().width; x += step_x)
    m_gridVignetteColumns.push_back(m_vignetteColumns[size_t(x)]);
}

#if PIXEL_LANES
PIXEL_LANES_BEGIN

namespace {

using namespace pixel_lanes;

// What a row of the old photo reads besides its source: the run's tables and the vignette
// pixel of each column (null where the vignette has none).
struct OldPhotoRow {
  const float* lumaTerms[3];
  float m30;
  float n0[3], tone[3], toneQ[3], n3[3];
  const double* darkening;
  // The row's vignette words, one per grid column, when the vignette is stretched.
  const uint8_t* line;
  const uint8_t* vignette;
  uint64_t vignetteRow;
  const int64_t* columns;
  int64_t rowCell;
  bool transposed;
};

// The vignette's words under the span's columns; 0 (the darkening of byte 0) where none.
// Built in registers: four stores read back as one would stall the load.
[[gnu::always_inline]] inline __m128i vignetteWords(const OldPhotoRow& in, const RowSpan& span,
                                                    int first, int step) {
  // `line` already has one word per grid column, with the swap applied, so it is loaded as it
  // stands.
  if (in.line) return _mm_loadu_si128(reinterpret_cast<const __m128i*>(in.line + first * 4));
  if (!in.vignette || in.rowCell < 0) return _mm_setzero_si128();
  const int x = first * step;
  auto word = [&](int i) -> int32_t {
    // Lanes past the end of the row must not index `columns`, which ends at the image width.
    if (i >= span.count) return 0;
    const int64_t columnCell = in.columns[size_t(x + i * step)];
    if (columnCell < 0) return 0;
    const int64_t vx = in.transposed ? in.rowCell : columnCell;
    const int64_t vy = in.transposed ? columnCell : in.rowCell;
    int32_t w;
    std::memcpy(&w, in.vignette + uint64_t(vy) * in.vignetteRow + uint64_t(vx) * 4, 4);
    return w;
  };
  return _mm_setr_epi32(word(0), word(1), word(2), word(3));
}

template <int Index> [[gnu::always_inline]] inline __m128i byteIndex(__m128i words) {
  // Brings the byte at memory offset Index down to the low bits as a table index: 1, 2 and 3 are a
  // source pixel's red, green and blue, and 0, 1 and 2 a vignette pixel's.
  return _mm_and_si128(_mm_srli_epi32(words, 8 * Index), _mm_set1_epi32(255));
}

// One channel: ((luma × n0 + tone) + toneQ) + n3 in float, times the darkening of the
// vignette byte in double.
template <int Channel>
[[gnu::always_inline]] inline __m128 tonedChannel(const OldPhotoRow& in, __m128 luma,
                                                  __m128i vignette) {
  // Float sums depend on their order, so these additions follow the scalar loop in renderGridRow.
  const __m128 toned =
      _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(luma, _mm_set1_ps(in.n0[Channel])),
                                       _mm_set1_ps(in.tone[Channel])),
                            _mm_set1_ps(in.toneQ[Channel])),
                 _mm_set1_ps(in.n3[Channel]));
  // The masked form: the plain one starts from an undefined register the compiler warns of.
  const __m256d darkening =
      _mm256_mask_i32gather_pd(_mm256_setzero_pd(), in.darkening, byteIndex<Channel>(vignette),
                               _mm256_castsi256_pd(_mm256_set1_epi64x(-1)), 8);
  return narrow(_mm256_mul_pd(wide(toned), darkening));
}

void oldPhotoRowLanes(const OldPhotoRow& in, const GridRow& row) {
  const int32_t count = row.count();
  for (int32_t first = 0; first < count; first += kLanes) {
    const RowSpan span = spanAt(row, first);
    const __m128i source = sourceWords(span);
    const __m128 luma = _mm_add_ps(
        _mm_add_ps(_mm_add_ps(_mm_i32gather_ps(in.lumaTerms[0], byteIndex<1>(source), 4),
                              _mm_i32gather_ps(in.lumaTerms[1], byteIndex<2>(source), 4)),
                   _mm_i32gather_ps(in.lumaTerms[2], byteIndex<3>(source), 4)),
        _mm_set1_ps(in.m30));
    const __m128i vignette = vignetteWords(in, span, first, row.step);
    storeColours(span, source,
                 {tonedChannel<0>(in, luma, vignette), tonedChannel<1>(in, luma, vignette),
                  tonedChannel<2>(in, luma, vignette)});
  }
}

} // namespace

PIXEL_LANES_END
#endif

const uint8_t* PP_OldCamera::stretchedLine(const GridRow& row) const {
  if (!m_stretched) return nullptr;
  // Each thread reuses its own buffer, so rows can be drawn in parallel. The returned pointer is
  // good only until the same thread asks for its next line.
  thread_local std::vector<uint8_t> line;
  const int32_t count = row.count();
  // Room for a whole last span of four words.
  line.assign(size_t(count + 4) * 4, 0);
  const int64_t rowCell = m_vignetteRows[size_t(row.y)];
  // If the row has no cell or the column list is too short, the line stays zero and the row turns
  // black.
  if (rowCell >= 0 && m_gridVignetteColumns.size() >= size_t(count))
    m_stretched->sampleLine(rowCell, m_vignetteTransposed, m_gridVignetteColumns.data(), count,
                            line.data());
  return line.data();
}

void PP_OldCamera::renderGridRow(const GridRow& row) {
  const uint8_t* line = stretchedLine(row);
  const uint8_t* vignette = m_filter ? m_filter->data() : nullptr;
  const uint64_t vignetteRow = m_filter ? m_filter->pixelWidth() * 4 : 0;
  const float m30 = YIQMatrix.m[3][0];
  float n0[3], tone[3], n3[3];
  for (int c = 0; c < 3; ++c) {
    n0[c] = inverseYIQ.m[0][c];
    // matr4_rdot adds the I and Q terms one after the other: keep both steps.
    tone[c] = kToneI * inverseYIQ.m[1][c];
    n3[c] = inverseYIQ.m[3][c];
  }
  float toneQ[3];
  for (int c = 0; c < 3; ++c)
    toneQ[c] = kToneQ * inverseYIQ.m[2][c];
  // When transposed, this is a column of the vignette and the entries of m_vignetteColumns are its
  // rows.
  const int64_t rowCell = m_vignetteRows[size_t(row.y)];
#if PIXEL_LANES
  if (pixel_lanes::available()) {
    OldPhotoRow in = {{m_lumaTerms[0].data(), m_lumaTerms[1].data(), m_lumaTerms[2].data()},
                      m30,
                      {},
                      {},
                      {},
                      {},
                      m_darkening.data(),
                      line,
                      vignette,
                      vignetteRow,
                      m_vignetteColumns.data(),
                      rowCell,
                      m_vignetteTransposed};
    for (int c = 0; c < 3; ++c) {
      in.n0[c] = n0[c];
      in.tone[c] = tone[c];
      in.toneQ[c] = toneQ[c];
      in.n3[c] = n3[c];
    }
    oldPhotoRowLanes(in, row);
    return;
  }
#endif
  const uint8_t* source = row.source;
  uint8_t* target = row.target;
  // `x` counts image pixels and indexes m_vignetteColumns; `column` counts drawn pixels and
  // indexes `line`. With a step of 4 the third pixel has x = 8 and column = 2.
  for (int32_t x = 0, column = 0; x < row.width; x += row.step, ++column) {
    const float luma =
        ((m_lumaTerms[0][source[1]] + m_lumaTerms[1][source[2]]) + m_lumaTerms[2][source[3]]) + m30;
    const int64_t columnCell = m_vignetteColumns[size_t(x)];
    const uint8_t* v = line ? line + size_t(column) * 4 : nullptr;
    if (!line && vignette && rowCell >= 0 && columnCell >= 0) {
      const int64_t vx = m_vignetteTransposed ? rowCell : columnCell;
      const int64_t vy = m_vignetteTransposed ? columnCell : rowCell;
      v = vignette + uint64_t(vy) * vignetteRow + uint64_t(vx) * 4;
    }
    pixel_t out;
    float* channels[3] = {&out.r, &out.g, &out.b};
    for (int c = 0; c < 3; ++c) {
      // Without a vignette pixel the factor for byte 0 is used, which is 0, matching the black
      // that vignetteSample returns.
      const float toned = ((luma * n0[c] + tone[c]) + toneQ[c]) + n3[c];
      *channels[c] = float(double(toned) * m_darkening[v ? v[c] : 0]);
    }
    // The source's first byte, its alpha, is passed on unchanged; only the three colours are
    // computed.
    storePixel(target, *source, out);
    source += row.sourceStep;
    target += row.targetStep;
  }
}
