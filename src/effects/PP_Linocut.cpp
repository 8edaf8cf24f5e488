/*
 * Blurs the working image with two radii and turns each pixel white where the inner blur is darker
 * than the outer one, black elsewhere. prepare_for_process chooses the route: radii that
 * BlurCutGrid handles wait for prepareGridRows to compute m_cuts, others get a pair of blurred
 * textures at once. renderGridRow reads m_cuts when it exists and otherwise falls back to
 * process_pixel_x, which samples the textures. process_ended releases whichever was made.
 */
#include "effects/PP_Linocut.h"

#include "engine/GridRowLoop.h"

#include "kernels/ProcessorFeatures.h"
#include "kernels/WorkingImage.h"
#include "platform/foundation/Thread.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <emmintrin.h>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

PP_Linocut::~PP_Linocut() {
  freeTextures();
}

std::string PP_Linocut::get_name() const {
  return localized(m_type == 0 ? "Linocut" : "Linocut 2");
}

std::string PP_Linocut::get_categorie() const {
  return localized("Art");
}

PostProcessParameter* PP_Linocut::param_1() {
  if (!m_param_1)
    m_param_1 = std::make_unique<PostProcessParameter>(localized("Inner Radius"), 0.0, 20.0, 3.0);
  return m_param_1.get();
}

PostProcessParameter* PP_Linocut::param_2() {
  if (!m_param_2)
    m_param_2 = std::make_unique<PostProcessParameter>(localized("Outer Radius"), 7.0, 200.0, 10.0);
  return m_param_2.get();
}

void PP_Linocut::freeTextures() {
  // Clearing the pointers afterwards lets this be called repeatedly: before a run, before a build,
  // at the end and in the destructor.
  if (m_inner) tex_free(m_inner);
  if (m_outer) tex_free(m_outer);
  m_inner = m_outer = nullptr;
}

// A negative stored radius means no blur; a huge one is no wider than the picture.
int32_t PP_Linocut::radiusOf(double value) const {
  const double limit =
      double(std::max(BlurCutGrid::textureSide(m_width), BlurCutGrid::textureSide(m_height)));
  const double r = std::trunc(value);
  // The limit is applied in double because casting an out-of-range double to int32_t is undefined.
  // A value of 3.9 gives 3, while -2 or NaN fails the test and gives 0.
  return r >= 0.0 ? int32_t(std::min(r, limit)) : 0;
}

// The caller owns the returned texture and must release it with tex_free. Type 1 starts from
// tex_create_inv, and prepareGridRows passes BlurCutGrid the same type test, so the two have to
// change together.
tex_t* PP_Linocut::blurredCopy(int32_t radius) const {
  tex_t* copy = m_type == 1 ? tex_create_inv(m_width, m_height, workingImage().data, 4, 1.0f, 1.0f)
                            : tex_create(m_width, m_height, workingImage().data, 4, 1.0f, 1.0f);
  tex_blur_fast(copy, radius);
  return copy;
}

void PP_Linocut::buildTextures() {
  freeTextures();
  m_inner = blurredCopy(m_innerRadius);
  m_outer = blurredCopy(m_outerRadius);
}

void PP_Linocut::prepare_for_process() {
  freeTextures();
  m_cuts.reset();
  // The previous run's results are dropped before this return, so an empty image leaves no stale
  // cuts and its pixels come out black.
  if (workingImage().data == nullptr || m_width <= 0 || m_height <= 0) return;
  m_innerRadius = radiusOf(param_1()->value());
  m_outerRadius = radiusOf(param_2()->value());
  // One radius the grid can't handle sends both to textures. The m_inner set here then makes
  // prepareGridRows skip the grid.
  if (!BlurCutGrid::handlesRadius(m_innerRadius) || !BlurCutGrid::handlesRadius(m_outerRadius))
    buildTextures();
}

void PP_Linocut::prepareGridRows(int) {
  if (m_inner || workingImage().data == nullptr || m_width <= 0 || m_height <= 0) return;
  m_cuts = std::make_unique<BlurCutGrid>(workingImage().data, m_width, m_height, m_type == 1,
                                         m_innerRadius, m_outerRadius, step_x, step_y);
  const foundation::Thread* thread = foundation::Thread::current();
  // Without a current foundation thread, the default token never reports a stop, so compute gets
  // no request to end early.
  m_cuts->compute(thread ? thread->stopToken() : std::stop_token());
}

float PP_Linocut::meanAt(const tex_t* texture, float u, float v) const {
  const uint32_t c = tex_get_pixel_bilinear(texture, u, v);
  // Averages the low three bytes and ignores the top one: bytes 255, 0 and 0 give about 0.333.
  const double sum = (c & 0xff) / 255.0 + ((c >> 8) & 0xff) / 255.0 + ((c >> 16) & 0xff) / 255.0;
  return float(sum * (1.0 / 3.0));
}

pixel_t PP_Linocut::process_pixel_x(int x, int y, int) {
  // The column-by-column pass runs on one thread: its textures are made on first use.
  if (!m_inner && workingImage().data != nullptr && m_width > 0 && m_height > 0) buildTextures();
  if (!m_inner || !m_outer) return {0, 0, 0};
  // Coordinates are shifted by one pixel before scaling: at width 100, x = 1 gives u = 0 and x =
  // 51 gives 0.5.
  const float u = float(x - 1) / float(m_width);
  const float v = float(y - 1) / float(m_height);
  const float a = meanAt(m_inner, u, v);
  const float b = meanAt(m_outer, u, v);
  // The comparison is strict, so equal means, as in a flat area, give black; 0.4 inside against
  // 0.5 outside gives white.
  const float cut = a - b < 0.0f ? 1.0f : 0.0f;
  return {cut, cut, cut};
}

void PP_Linocut::process_ended() {
  freeTextures();
  m_cuts.reset();
}

namespace {

// Four adjacent pixels of a cut row: the source's byte 0, then white where cut and that
// byte is not 0, else black.
void storeFourCuts(const uint8_t* cuts, const uint8_t* source, uint8_t* target) {
  int32_t cutBytes;
  std::memcpy(&cutBytes, cuts, 4);
  const __m128i zero = _mm_setzero_si128();
  // Widens each flag byte to a 32-bit lane so that it lines up with its pixel.
  const __m128i flags =
      _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(cutBytes), zero), zero);
  const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source));
  const __m128i alpha = _mm_and_si128(pixels, _mm_set1_epi32(255));
  const __m128i blank = _mm_or_si128(_mm_cmpeq_epi32(flags, zero), _mm_cmpeq_epi32(alpha, zero));
  // White fills only the upper three bytes, leaving byte 0 for the source's own: a cut pixel with
  // byte 0 of 200 is stored as 200, 255, 255, 255.
  const __m128i white = _mm_andnot_si128(blank, _mm_set1_epi32(int32_t(0xffffff00u)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(target), _mm_or_si128(white, alpha));
}

#if defined(__x86_64__)
// The AVX-512 headers' undefined vectors read as uninitialised to the compiler.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// storeFourCuts sixteen pixels at a time over whole runs of sixteen; returns how many
// pixels it stored.
__attribute__((target("avx512f,avx512bw"))) int32_t
storeCutsInSixteens(const uint8_t* cuts, const uint8_t* source, uint8_t* target, int32_t count) {
  const __m512i byte = _mm512_set1_epi32(255);
  const __m512i white = _mm512_set1_epi32(int32_t(0xffffff00u));
  int32_t n = 0;
  for (; n + 16 <= count; n += 16) {
    const __m512i flags =
        _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cuts + n)));
    const __m512i alpha = _mm512_and_si512(_mm512_loadu_si512(source + size_t(n) * 4), byte);
    const __mmask16 cut =
        _mm512_test_epi32_mask(flags, flags) & _mm512_test_epi32_mask(alpha, alpha);
    // The mask adds white only to lanes where both the flag and byte 0 are non-zero; other lanes
    // keep byte 0 alone and are black.
    _mm512_storeu_si512(target + size_t(n) * 4, _mm512_mask_or_epi32(alpha, cut, alpha, white));
  }
  return n;
}
#pragma GCC diagnostic pop
#endif

int32_t storeCutsInLanes(const uint8_t* cuts, const uint8_t* source, uint8_t* target,
                         int32_t count) {
#if defined(__x86_64__)
  // storeCutsInSixteens is compiled for AVX-512 whatever the build targets, so this runtime check
  // must guard the call; a processor without those instructions would fault.
  if (processor_features::hasAvx512BwVl()) return storeCutsInSixteens(cuts, source, target, count);
#endif
  // Zero pixels stored leaves the whole row to the caller's narrower loops.
  return 0;
}

} // namespace

void PP_Linocut::renderGridRow(const GridRow& row) {
  if (!m_cuts) {
    renderGridRowWith(
        row, [this](int x, int y, int pass) { return PP_Linocut::process_pixel_x(x, y, pass); });
    return;
  }
  // Cut rows are counted in grid steps, not image rows: with step_y = 3, row.y = 6 reads cut row
  // 2.
  const uint8_t* cuts = m_cuts->row(row.y / step_y);
  const uint8_t* source = row.source;
  uint8_t* target = row.target;
  int32_t n = 0;
  const int32_t count = row.count();
  // The wide stores write adjacent four-byte pixels, so any other step must take the single-pixel
  // loop from n = 0.
  if (row.sourceStep == 4 && row.targetStep == 4) {
    // Each loop resumes at n: of 39 pixels, the sixteens store 32, storeFourCuts the next 4 and
    // the last loop 3. Without AVX-512, the fours store 36.
    n = storeCutsInLanes(cuts, source, target, count);
    source += size_t(n) * 4;
    target += size_t(n) * 4;
    for (; n + 4 <= count; n += 4, source += 16, target += 16)
      storeFourCuts(cuts + n, source, target);
  }
  // The bytes storePixel gives white or black: where the source's byte 0 is 0, black.
  for (; n < count; ++n) {
    // Byte 0 is read before the target is written, so the result holds even if both point at the
    // same pixel.
    const uint8_t alpha = *source;
    const uint8_t value = alpha != 0 && cuts[n] ? 255 : 0;
    target[0] = alpha;
    target[1] = target[2] = target[3] = value;
    source += row.sourceStep;
    target += row.targetStep;
  }
}
