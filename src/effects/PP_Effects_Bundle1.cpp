/*
 * Renders nineteen looks that put the source through a tone curve or tint and blend it with an
 * overlay picture. The type number selects the row of kLooks, the arithmetic and the tint.
 * prepare_for_process has to run first: it obtains the overlay, stores both parameters and fills
 * the tables and column indices that the row code reads. process_pixel_x serves single pixels and
 * renderGridRow whole rows with the same arithmetic, so a change to a look usually has to be made
 * in both. Where a step depends on one byte or grey sum, the tables are filled by the per-pixel
 * methods themselves.
 */
#include "effects/PP_Effects_Bundle1.h"

#include "engine/GridRowLoop.h"

#include "effects/OverlayLookMath.h"
#include "effects/lanes/Avx2Lanes.h"
#include "effects/lanes/ColourLanesRowLoop.h"
#include "effects/lanes/DerbyRowAvx2.h"
#include "effects/lanes/LoFiPiecesAvx2.h"
#include "engine/PixelStore.h"
#include "engine/ResourceNames.h"
#include "kernels/ColorBlend.h"
#include "kernels/Neighbourhood.h"
#include "platform/graphics/NSImage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <emmintrin.h>

using namespace overlay_look;

namespace {

struct ParameterSpec {
  const char* name; // null: none
  double minValue, maxValue, defaultValue;
};

struct Look {
  const char* name;
  const char* category;
  const char* overlay;
  ParameterSpec p1;
  ParameterSpec p2;
};

// The array takes its length from this count, so a number larger than the rows given would leave
// zero-filled entries whose null names lookOf would still hand out.
constexpr int kLookCount = 19;
constexpr ParameterSpec kGrungeContrast{"Contrast", 1, 20, 10};
constexpr ParameterSpec kGrungeBrightness{"Brightness", 0, 0.4, 0};
constexpr ParameterSpec kNone{nullptr, 0, 0, 0};

// The position in this table is the type. The tests for <= 7 and <= 11, the tint arrays and both
// switches rely on the order, so a row inserted in the middle would give later looks the
// arithmetic of their neighbours.
const Look kLooks[kLookCount] = {
    {"Stencil Poster Red", "Grunge", ResourceNames::kRedPosterPaper, kGrungeContrast,
     kGrungeBrightness},
    {"Stencil Poster Blue", "Grunge", ResourceNames::kRedPosterPaper, kGrungeContrast,
     kGrungeBrightness},
    {"Stencil Poster Green", "Grunge", ResourceNames::kRedPosterPaper, kGrungeContrast,
     kGrungeBrightness},
    {"Stencil Poster", "Grunge", ResourceNames::kRedPosterPaper, kGrungeContrast,
     kGrungeBrightness},
    {"Grunge Rays Sepia", "Grunge", ResourceNames::kGrungeRays, kGrungeContrast, kGrungeBrightness},
    {"Grunge Rays Blue", "Grunge", ResourceNames::kGrungeRays, kGrungeContrast, kGrungeBrightness},
    {"Grunge Rays Green", "Grunge", ResourceNames::kGrungeRays, kGrungeContrast, kGrungeBrightness},
    {"Grunge Rays", "Grunge", ResourceNames::kGrungeRays, kGrungeContrast, kGrungeBrightness},
    {"Stencil Graffiti Black", "Grunge", ResourceNames::kWallTexture, kGrungeContrast,
     kGrungeBrightness},
    {"Stencil Graffiti Red", "Grunge", ResourceNames::kWallTexture, kGrungeContrast,
     kGrungeBrightness},
    {"Stencil Graffiti Green", "Grunge", ResourceNames::kWallTexture, kGrungeContrast,
     kGrungeBrightness},
    {"Stencil Graffiti Blue", "Grunge", ResourceNames::kWallTexture, kGrungeContrast,
     kGrungeBrightness},
    {"Derby",
     "Groovy Lo-Fi",
     ResourceNames::kRetro1Overlay,
     {"Contrast", 1, 3, 1.25},
     {"Overlay", 0.5, 0.9, 0.755}},
    {"Turin", "Groovy Lo-Fi", ResourceNames::kPaloroidOverlay, {"Contrast", 1, 3, 2}, kNone},
    {"Napa",
     "Groovy Lo-Fi",
     ResourceNames::kRetro3Overlay,
     {"Contrast", 1, 3, 1.7},
     {"Color", 0.2, 0.9, 0.4}},
    {"Ancona",
     "Groovy Lo-Fi",
     ResourceNames::kRetro2Overlay,
     {"Contrast", 1, 3, 2.2},
     {"Brightness", 1, 3, 2}},
    {"Bilbao", "Groovy Lo-Fi", ResourceNames::kRetro2Overlay, {"Amount", 1, 3, 1.4}, kNone},
    {"Ensley",
     "Groovy Lo-Fi",
     ResourceNames::kRetro1Overlay,
     {"Contrast", 1, 8, 2.4},
     {"Brightness", 0.2, 1.5, 0.5}},
    {"Lantana", "Groovy Lo-Fi", ResourceNames::kRedOverlay, {"Contrast", 1.5, 4, 2.5}, kNone},
};

// Null for a type outside 0 .. 18. Callers take null as the sign to use the fallback names, load
// no overlay and pass the source through.
const Look* lookOf(int type) {
  return type >= 0 && type < kLookCount ? &kLooks[type] : nullptr;
}

// Tints of the poster and ray looks, types 0 .. 7.
const pixel_t kPosterTints[8] = {bytes(230, 154, 95),  bytes(95, 154, 230),  bytes(154, 230, 95),
                                 bytes(215, 215, 215), bytes(191, 152, 109), bytes(91, 152, 209),
                                 bytes(91, 205, 109),  bytes(189, 189, 189)};

// Screen colours of the graffiti looks, types 9 .. 11 (type 8 stays grey).
const pixel_t kGraffitiTints[3] = {bytes(255, 10, 10), bytes(10, 255, 10), bytes(10, 10, 255)};

// Needs a spec with a name. The first parameter has one in every row of kLooks; param_2 tests for
// it before calling.
std::unique_ptr<PostProcessParameter> makeParameter(const ParameterSpec& spec) {
  return std::make_unique<PostProcessParameter>(PostProcess::localized(spec.name), spec.minValue,
                                                spec.maxValue, spec.defaultValue);
}

} // namespace

const char* PP_Effects_Bundle1::overlayName(int type) {
  const Look* look = lookOf(type);
  return look ? look->overlay : nullptr;
}

std::string PP_Effects_Bundle1::get_name() const {
  const Look* look = lookOf(m_type);
  return localized(look ? look->name : "Test1");
}

std::string PP_Effects_Bundle1::get_categorie() const {
  const Look* look = lookOf(m_type);
  return localized(look ? look->category : "Test");
}

// Built on the first call and kept, so later calls return the same object. An unknown type yields
// null.
PostProcessParameter* PP_Effects_Bundle1::param_1() {
  const Look* look = lookOf(m_type);
  if (!m_param_1 && look) m_param_1 = makeParameter(look->p1);
  return m_param_1.get();
}

// Stays null for looks whose second spec is kNone (Turin, Bilbao and Lantana); their formulas read
// only m_prm1.
PostProcessParameter* PP_Effects_Bundle1::param_2() {
  const Look* look = lookOf(m_type);
  if (!m_param_2 && look && look->p2.name) m_param_2 = makeParameter(look->p2);
  return m_param_2.get();
}

// Plans the small picture at preview size or the full one at output size, then ends up with one of
// two forms: m_stretched, sampled directly, or m_filter, a drawn image.
void PP_Effects_Bundle1::setup_overlays() {
  const char* name = overlayName(m_type);
  if (name == nullptr) return;
  ImageEditable::OverlayPlan plan =
      m_preview_mode ? ImageEditable::planOverlay(std::string(name) + ResourceNames::kSmallSuffix,
                                                  preview_w, preview_h)
                     : ImageEditable::planOverlay(name, m_width, m_height);
  // During a preview period the overlay is drawn into m_filter instead, because
  // prepare_for_process drops m_stretched on each run while m_filter can be reused by the next
  // preview.
  if (!m_in_preview && plan.picture)
    m_stretched = StretchedOverlay::make(plan.picture->CGImage(), plan.width, plan.height);
  // The plan is moved only once the stretched form exists, since the other branch still has to
  // draw from it. overlay() needs the kept plan if the drawn image is asked for later.
  if (m_stretched)
    m_stretchedPlan = std::move(plan);
  else
    m_filter = ImageEditable::drawOverlay(plan);
}

// Draws the image on first request when only the stretched form is held. Sampling still goes
// through m_stretched afterwards, because the sampling code tests it first. Null when neither form
// is present.
const ImageEditable* PP_Effects_Bundle1::overlay() const {
  if (!m_filter && m_stretched) m_filter = ImageEditable::drawOverlay(m_stretchedPlan);
  return m_filter.get();
}

void PP_Effects_Bundle1::on_preview_entered() {
  PostProcess::on_preview_entered();
  m_in_preview = true;
}

void PP_Effects_Bundle1::prepare_for_process() {
  // A full-size run always gets an overlay of its own size; previews reuse whatever the
  // preview period already holds, since the overlay is sampled by relative position.
  m_stretched.reset();
  // The plan lives and dies with m_stretched: overlay() reads it only while that is set.
  m_stretchedPlan = {};
  if (!m_preview_mode) m_filter.reset();
  if (!m_filter) setup_overlays();
  // The order from here on matters. The tables are computed by stage methods that read m_prm1 and
  // m_prm2, and the column indices need the overlay that setup_overlays has just provided.
  m_prm1 = valueOrZero(param_1());
  m_prm2 = valueOrZero(param_2());
  prepareRowTables();
  prepareOverlayIndices();
}

// Drops the per-run overlay but keeps the drawn one while a preview period lasts, so the next
// preview need not draw it again. on_preview_exit releases it.
void PP_Effects_Bundle1::process_ended() {
  m_stretched.reset();
  m_stretchedPlan = {};
  if (!m_in_preview) m_filter.reset();
}

void PP_Effects_Bundle1::on_preview_exit() {
  PostProcess::on_preview_exit();
  m_filter.reset();
  m_in_preview = false;
}

// Needs m_stretched or m_filter to be set, as m_filter is dereferenced whenever the other is null;
// callers check this first.
bool PP_Effects_Bundle1::samplesTransposed() const {
  const uint64_t w = m_stretched ? m_stretched->width() : m_filter->width();
  const uint64_t h = m_stretched ? m_stretched->height() : m_filter->height();
  return overlayIsTransposed(m_width, m_height, w, h);
}

// When transposed, the picture's y selects the overlay column and its x the overlay row, each
// scaled by the matching picture dimension. fillOverlayRow and prepareOverlayIndices split the
// same mapping into a part per row and a part per column.
pixel_t PP_Effects_Bundle1::overlayAt(int x, int y) const {
  if (m_stretched) {
    const bool transposed = samplesTransposed();
    const int64_t column = transposed ? m_stretched->sampledColumn(y, m_height)
                                      : m_stretched->sampledColumn(x, m_width);
    const int64_t row =
        transposed ? m_stretched->sampledRow(x, m_width) : m_stretched->sampledRow(y, m_height);
    // A negative index means there is no sample. Black makes the multiplying looks black here and
    // leaves the screening looks as they were before the overlay.
    if (column < 0 || row < 0) return {0, 0, 0};
    uint8_t o[4];
    m_stretched->pixel(column, row, o);
    return {float(o[0]) / 255.0f, float(o[1]) / 255.0f, float(o[2]) / 255.0f};
  }
  if (!m_filter) return {0, 0, 0};
  return samplesTransposed() ? m_filter->get_pixel_relative_x(y, x, m_height, m_width)
                             : m_filter->get_pixel_relative_x(x, y, m_width, m_height);
}

// Types 0 .. 11 work from the grey of the pixel alone, the others from its colour. Unknown types
// have returned before the switch, so its default can only be type 18.
pixel_t PP_Effects_Bundle1::process_pixel_x(int x, int y, int) {
  if (!lookOf(m_type)) return sourcePixel(x, y);
  const pixel_t o = overlayAt(x, y);
  if (m_type <= 7) return posterOrRays(greyAt(workingImage(), x, y), o);
  if (m_type <= 11) return graffiti(greyAt(workingImage(), x, y), o);
  const pixel_t s = sourcePixel(x, y);
  switch (m_type) {
  case 12:
    return derby(s, o);
  case 13:
    return turin(s, o);
  case 14:
    return napa(s, o);
  case 15:
    return ancona(s, o);
  case 16:
    return bilbao(s, o);
  case 17:
    return ensley(s, o);
  default:
    return lantana(s, o);
  }
}

// Brightness is added before the contrast stretch about 0.5, and the clamp comes before the tint.
// With contrast 10 and brightness 0, a grey of 0.45 becomes 0 and one of 0.55 becomes 1, which
// gives the stencil look. m_type indexes the tints, so it must be 0 .. 7.
pixel_t PP_Effects_Bundle1::posterOrRays(float lightness, pixel_t overlay) const {
  const float q = clamp01(((lightness + m_prm2) - 0.5f) * m_prm1 + 0.5f);
  return multiply(blend_hard_light2(grey(q), kPosterTints[m_type]), overlay);
}

pixel_t PP_Effects_Bundle1::graffiti(float lightness, pixel_t overlay) const {
  // Unlike the posters, the grey is tinted first and clamped only after the stretch.
  pixel_t q = grey(lightness + m_prm2);
  // A tint channel of 255 screens to 1 whatever the grey, while one of 10 lifts black only to
  // about 0.04. For type 9 at contrast 10, black therefore ends as pure red after the clamp and
  // white stays white.
  if (m_type > 8) q = blend_screen(q, kGraffitiTints[m_type - 9]);
  return multiply(clamp01(contrast(q, m_prm1)), overlay);
}

pixel_t PP_Effects_Bundle1::derby(pixel_t source, pixel_t overlay) const {
  const pixel_t d = do_saturation(source, 0.5f);
  // The product by 0.7 is taken in double and rounded to float before the contrast step. The row
  // code does the same through timesInDouble, so both must keep this rounding.
  auto stretch = [this](float c) { return (float(double(c) * 0.7) - 0.5f) * m_prm1 + 0.5f; };
  pixel_t a = {stretch(d.r), stretch(d.g), stretch(d.b)};
  clapmPixel(&a);
  // The sum is not clamped. blend_alpha weights its first argument by m_prm2, so the result is a
  // plus (1 - m_prm2) of the added colour: at 0.755 blue rises by 0.245 x 222 / 255, about 0.21.
  const pixel_t b = blend_add(a, bytes(40, 0, 222));
  return blend_overlay(blend_alpha(a, b, m_prm2), overlay);
}

pixel_t PP_Effects_Bundle1::turin(pixel_t source, pixel_t overlay) const {
  return blend_screen(turinStage(source), overlay);
}

// The stage methods are kept apart from the overlay blend so that prepareRowTables can tabulate
// them per byte. That works only while each output channel depends on its own input channel and on
// nothing else of the pixel.
pixel_t PP_Effects_Bundle1::turinStage(pixel_t source) const {
  return contrast(source, m_prm1);
}

pixel_t PP_Effects_Bundle1::napa(pixel_t source, pixel_t overlay) const {
  return blend_screen(napaStage(source), overlay);
}

// The half blend with the multiplied copy warms the picture: a blue of 1 becomes 0.5 + 0.5 x 186 /
// 255, about 0.86. In the last blend m_prm2 is the share of b, so a higher value leaves less of
// the soft light tint.
pixel_t PP_Effects_Bundle1::napaStage(pixel_t source) const {
  pixel_t a = contrast(source, m_prm1);
  clapmPixel(&a);
  pixel_t b = blend_alpha(a, multiply(a, bytes(247, 241, 186)), 0.5f);
  clapmPixel(&b);
  const pixel_t m = blend_soft_light(b, bytes(70, 15, 255));
  return blend_alpha(b, m, m_prm2);
}

pixel_t PP_Effects_Bundle1::anconaStage(pixel_t source) const {
  return scaled(contrast(source, m_prm1), m_prm2);
}

// The saturation step mixes the three channels, so it cannot be part of the tabulated stage and is
// done per pixel in the row code too.
pixel_t PP_Effects_Bundle1::ancona(pixel_t source, pixel_t overlay) const {
  pixel_t d = do_saturation(anconaStage(source), 0.5f);
  clapmPixel(&d);
  return blend_hard_light(d, overlay);
}

// The scaled overlay may exceed 1, as a white overlay does at the default 1.4, and is blended
// without a clamp.
pixel_t PP_Effects_Bundle1::bilbao(pixel_t source, pixel_t overlay) const {
  pixel_t d = do_saturation(source, 0.5f);
  clapmPixel(&d);
  return blend_overlay(d, scaled(overlay, m_prm1));
}

pixel_t PP_Effects_Bundle1::ensley(pixel_t source, pixel_t overlay) const {
  const pixel_t a = contrast(scaled(do_saturation(source, 0.7f), m_prm2), m_prm1);
  return blend_alpha(a, blend_screen(a, overlay), 0.2f);
}

pixel_t PP_Effects_Bundle1::lantana(pixel_t source, pixel_t overlay) const {
  return blend_screen(lantanaStage(source), overlay);
}

// The fixed colour bounds the result: by the hard light formula black gives the square of a tint
// channel and white its square root. Red at 204 / 255 = 0.8 thus runs from 0.64 to about 0.89.
pixel_t PP_Effects_Bundle1::lantanaStage(pixel_t source) const {
  pixel_t a = contrast(source, m_prm1);
  clapmPixel(&a);
  return blend_hard_light(a, bytes(204, 116, 104));
}

// ---- the row path ---------------------------------------------------------------------------

namespace {

// A source byte as sourcePixel scales it.
float sourceChannel(uint8_t v) {
  // Multiplies by the reciprocal, whereas overlay bytes are divided by 255. The two can differ in
  // the last bit, so they should not be exchanged.
  return float(v) * (1.0f / 255.0f);
}

// greyAt of a pixel whose three colour bytes add up to `sum`.
float greyOfSum(int sum) {
  // The scaled sum is rounded to float before it is divided by three; this middle rounding is part
  // of the result.
  const float scaledSum = float(double(sum) * (1.0 / 255.0));
  return float(double(scaledSum) * (1.0 / 3.0));
}

// Three bytes add up to 0 .. 765, hence 766 entries.
constexpr int kGreySums = 3 * 255 + 1;

} // namespace

// Evaluates the per-pixel methods once for each possible input, so the row code looks up their
// results. The entries hold the current type and parameters and go stale when either changes.
void PP_Effects_Bundle1::prepareRowTables() {
  if (!lookOf(m_type)) return;
  for (int v = 0; v < 256; ++v) {
    m_overlayColour[size_t(v)] = float(v) / 255.0f;
    m_overlayWide[size_t(v)] = double(m_overlayColour[size_t(v)]);
    m_scaledOverlay[size_t(v)] = double(m_overlayColour[size_t(v)] * m_prm1);
    // The hard light blend needs the root of the overlay value; 256 roots here replace one per
    // channel and pixel.
    m_overlayRoot[size_t(v)] = std::sqrt(double(m_overlayColour[size_t(v)]));
  }
  if (m_type <= 11) {
    // Each channel of these looks is its grey's curve times the overlay: a product by 1
    // keeps the curve as it is.
    for (size_t c = 0; c < 3; ++c)
      m_greyStage[c].resize(kGreySums);
    for (int sum = 0; sum < kGreySums; ++sum) {
      const float lightness = greyOfSum(sum);
      const pixel_t stage =
          m_type <= 7 ? posterOrRays(lightness, grey(1.0f)) : graffiti(lightness, grey(1.0f));
      m_greyStage[0][size_t(sum)] = stage.r;
      m_greyStage[1][size_t(sum)] = stage.g;
      m_greyStage[2][size_t(sum)] = stage.b;
    }
    return;
  }
  // One grey probe fills all three channel tables, since the stages treat channels separately.
  // Bilbao and Ensley keep the plain byte value because they saturate first. Ancona saturates
  // after its stage, so the luminance weights are taken from the stage and not from the source.
  for (int v = 0; v < 256; ++v) {
    const pixel_t source = grey(sourceChannel(uint8_t(v)));
    pixel_t stage = source;
    if (m_type == 13) stage = turinStage(source);
    if (m_type == 14) stage = napaStage(source);
    if (m_type == 15) stage = anconaStage(source);
    if (m_type == 18) stage = lantanaStage(source);
    m_byteStage[0][size_t(v)] = stage.r;
    m_byteStage[1][size_t(v)] = stage.g;
    m_byteStage[2][size_t(v)] = stage.b;
    // do_saturation's luminance: 0.33 R + 0.59 G + 0.11 B, each product in double.
    m_saturationWeights[0][size_t(v)] = 0.33 * double(stage.r);
    m_saturationWeights[1][size_t(v)] = 0.59 * double(stage.g);
    m_saturationWeights[2][size_t(v)] = 0.11 * double(stage.b);
  }
}

// Stores one overlay index per rendered column, so entry n belongs to the n-th pixel of a grid
// row: a width of 10 with step 3 gives entries for x = 0, 3, 6 and 9. Without an overlay the list
// stays empty.
void PP_Effects_Bundle1::prepareOverlayIndices() {
  m_columnIndices.clear();
  if (!m_filter && !m_stretched) return;
  m_transposed = samplesTransposed();
  for (int32_t x = 0; x < workingImage().width; x += step_x) {
    if (m_stretched)
      m_columnIndices.push_back(m_transposed ? m_stretched->sampledRow(x, m_width)
                                             : m_stretched->sampledColumn(x, m_width));
    else
      m_columnIndices.push_back(m_transposed ? m_filter->sampledRow(x, m_width)
                                             : m_filter->sampledColumn(x, m_width));
  }
}

// Writes four bytes per grid pixel, the first three being the colour. `along` is the overlay line
// shared by the whole row: a row of the overlay, or a column when transposed.
void PP_Effects_Bundle1::fillOverlayRow(const GridRow& row, uint8_t* out) const {
  const int32_t count = row.count();
  int64_t along = -1;
  if (m_stretched)
    along = m_transposed ? m_stretched->sampledColumn(row.y, m_height)
                         : m_stretched->sampledRow(row.y, m_height);
  else if (m_filter)
    along = m_transposed ? m_filter->sampledColumn(row.y, m_height)
                         : m_filter->sampledRow(row.y, m_height);
  // Covers a missing overlay, a row without a sample and an index list shorter than the row, which
  // sampleLine would otherwise read past its end. Zeros stand for black.
  if (along < 0 || m_columnIndices.size() < size_t(count))
    std::fill_n(out, size_t(count) * 4, uint8_t(0));
  else if (m_stretched)
    m_stretched->sampleLine(along, m_transposed, m_columnIndices.data(), count, out);
  else
    m_filter->sampleLine(along, m_transposed, m_columnIndices.data(), count, out);
}

template <class PixelOf>
void PP_Effects_Bundle1::renderRow(const GridRow& row, const uint8_t* overlayRow,
                                   PixelOf&& pixelOf) const {
  const int32_t count = row.count();
  for (int32_t n = 0; n < count; ++n) {
    const uint8_t* s = row.source + size_t(n) * row.sourceStep;
    uint8_t* t = row.target + size_t(n) * row.targetStep;
    if (s[0] == 0) {
      storePixel(t, 0, {});
      continue;
    }
    storePixel(t, s[0], pixelOf(s, overlayRow + size_t(n) * 4));
  }
}

// Gets each channel as the tabulated curve at the pixel's byte sum times the overlay value. The
// lanes offered by the row loop are ignored because the sum has to be formed from the raw bytes.
void PP_Effects_Bundle1::renderGreyRow(const GridRow& row, const uint8_t* overlayRow) const {
  const float* red = m_greyStage[0].data();
  const float* green = m_greyStage[1].data();
  const float* blue = m_greyStage[2].data();
  const size_t sourceStep = row.sourceStep;
  const int32_t count = row.count();
  renderColourLanesRow(row, [&](const ColourLanes&, int32_t n) {
    alignas(16) float stage[3][4];
    for (int32_t i = 0; i < 4; ++i) {
      const uint8_t* s = row.source + size_t(n + i) * sourceStep;
      // With 10 pixels, the group at n = 8 reads pixels 8 and 9 and gives its other two lanes
      // entry 0 instead of reading beyond the source row.
      const size_t sum = n + i < count ? size_t(s[1]) + s[2] + s[3] : 0; // past the row's end
      stage[0][i] = red[sum];
      stage[1][i] = green[sum];
      stage[2][i] = blue[sum];
    }
    // Loads four overlay pixels at once, also for a short last group; the spare pixels added in
    // renderGridRow make room for that.
    const __m128i overlayWords =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(overlayRow + size_t(n) * 4));
    auto channel = [&](int c) { // the overlay byte over 255 in float, as m_overlayColour holds it
      const __m128i bytes = _mm_and_si128(_mm_srl_epi32(overlayWords, _mm_cvtsi32_si128(8 * c)),
                                          _mm_set1_epi32(0xff));
      const __m128 o = _mm_div_ps(_mm_cvtepi32_ps(bytes), _mm_set1_ps(255.0f));
      return _mm_mul_ps(_mm_load_ps(stage[c]), o);
    };
    return ColourLanes{channel(0), channel(1), channel(2)};
  });
}

namespace {

// Four channel values at a time, with the very operations (and so the very results) of
// the blends in double and the float steps around them.

__m128 fourClamped(__m128 v) { // clapmPixel: 0..1, NaN kept
  // SSE min and max return their second operand when either is NaN, so v has to stay second in
  // both calls. Swapped, a NaN would turn into 0 or 1.
  return _mm_min_ps(_mm_set1_ps(1.0f), _mm_max_ps(_mm_setzero_ps(), v));
}

// Expects a comparison mask, all ones or all zeros per lane; takes a where it is set and b
// elsewhere.
__m128d select(__m128d mask, __m128d a, __m128d b) {
  return _mm_or_pd(_mm_and_pd(mask, a), _mm_andnot_pd(mask, b));
}

// f over the four floats of a and b widened to double, rounded back to float.
template <class F> __m128 inDouble(__m128 a, __m128 b, F&& f) {
  // The widening conversion reads only the lower two floats, so the upper two are moved down for a
  // second call of f and the halves joined again.
  const __m128d low = f(_mm_cvtps_pd(a), _mm_cvtps_pd(b));
  const __m128d high = f(_mm_cvtps_pd(_mm_movehl_ps(a, a)), _mm_cvtps_pd(_mm_movehl_ps(b, b)));
  return _mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high));
}

// f over the four floats of a widened to double and the four doubles at b, rounded to float.
template <class F> __m128 withDoubles(__m128 a, const double* b, F&& f) {
  // b must be aligned to 16 bytes and hold four doubles, as the arrays in renderPieces do.
  const __m128d low = f(_mm_cvtps_pd(a), _mm_load_pd(b));
  const __m128d high = f(_mm_cvtps_pd(_mm_movehl_ps(a, a)), _mm_load_pd(b + 2));
  return _mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high));
}

// Both branches are computed and the picture value x picks one. They meet at x = 0.5, where each
// gives y. An overlay of 0.5 changes nothing: 0.25 stays 0.25 and 0.75 stays 0.75.
__m128d twoOverlays(__m128d x, __m128d y) { // blend_overlay, two channels at a time
  const __m128d one = _mm_set1_pd(1.0), two = _mm_set1_pd(2.0);
  const __m128d dark = _mm_mul_pd(_mm_mul_pd(two, x), y);
  const __m128d light =
      _mm_sub_pd(one, _mm_mul_pd(_mm_mul_pd(two, _mm_sub_pd(one, x)), _mm_sub_pd(one, y)));
  return select(_mm_cmplt_pd(x, _mm_set1_pd(0.5)), dark, light);
}

// An overlay of 0 returns x and an overlay of 1 returns 1, so for values in range this blend can
// only brighten.
__m128d twoScreens(__m128d x, __m128d y) { // blend_screen, two channels at a time
  const __m128d one = _mm_set1_pd(1.0);
  return _mm_sub_pd(one, _mm_mul_pd(_mm_sub_pd(one, x), _mm_sub_pd(one, y)));
}

__m128d twoHardLights(__m128d x, __m128d y,
                      __m128d root) { // blend_hard_light given the square root of y
  const __m128d one = _mm_set1_pd(1.0), two = _mm_set1_pd(2.0);
  const __m128d twoX = _mm_mul_pd(two, x);
  // The picture x bends the overlay y between its square and its root. For y = 0.25, x = 0 gives
  // 0.0625, x = 0.5 gives 0.25 from either branch, and x = 1 gives 0.5.
  const __m128d dark =
      _mm_add_pd(_mm_mul_pd(_mm_mul_pd(_mm_sub_pd(one, twoX), y), y), _mm_mul_pd(twoX, y));
  const __m128d light = _mm_add_pd(_mm_mul_pd(_mm_mul_pd(two, y), _mm_sub_pd(one, x)),
                                   _mm_mul_pd(_mm_sub_pd(twoX, one), root));
  return select(_mm_cmplt_pd(x, _mm_set1_pd(0.5)), dark, light);
}

// k is the weight of the first argument: 0.2 keeps a fifth of x and takes four fifths of y.
__m128d twoAlphas(__m128d x, __m128d y, double k) { // blend_alpha by k
  return _mm_add_pd(_mm_mul_pd(x, _mm_set1_pd(k)), _mm_mul_pd(y, _mm_set1_pd(1.0 - k)));
}

// channelByte of four values.
void fourChannelBytes(__m128 v, uint8_t* out) {
  // Truncates instead of rounding, so 0.5 becomes 127. Values too large for the integer conversion
  // do no harm, because the `above` mask replaces them with 255.
  const __m128i truncated = _mm_cvttps_epi32(_mm_mul_ps(v, _mm_set1_ps(255.0f)));
  // A comparison with NaN is false, so NaN ends as 0 together with zero and negative values.
  const __m128i positive = _mm_castps_si128(_mm_cmpgt_ps(v, _mm_setzero_ps()));
  const __m128i above = _mm_castps_si128(_mm_cmpgt_ps(v, _mm_set1_ps(1.0f)));
  const __m128i inRange = _mm_andnot_si128(above, _mm_and_si128(truncated, positive));
  const __m128i bytes = _mm_or_si128(inRange, _mm_and_si128(above, _mm_set1_epi32(255)));
  // The values are already 0 .. 255, so the saturating packs narrow them without changing any.
  const __m128i words = _mm_packs_epi32(bytes, bytes);
  const int32_t packed = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
  std::memcpy(out, &packed, 4);
}

// Must be a multiple of 4: the groups of four use aligned loads and may run up to the end of the
// piece arrays.
constexpr int32_t kPiece = 64;

} // namespace

// Works through the row in pieces: gathers table values into one array per channel, saturates them
// if asked, lets `four` blend four values of one channel at a time, then interleaves the bytes
// into the target. A saturation of 0 skips that step. `four` gets a null root pointer unless Roots
// is set, which also shrinks the roots array to a placeholder.
template <bool Roots, class Four>
void PP_Effects_Bundle1::renderPieces(const GridRow& row, const uint8_t* overlayRow,
                                      float saturation, const double* overlayValues,
                                      Four&& four) const {
  const int32_t count = row.count();
  alignas(16) float in[3][kPiece];
  alignas(16) double ov[3][kPiece];
  alignas(16) double weights[3][kPiece];
  alignas(16) double roots[3][Roots ? kPiece : 1];
  alignas(16) uint8_t out[3][kPiece];
  const bool saturates = saturation > 0.0f;
  for (int32_t first = 0; first < count; first += kPiece) {
    // A row of 150 pixels is done as 64, 64 and 22.
    const int32_t n = std::min(kPiece, count - first);
    const uint8_t* s = row.source + size_t(first) * row.sourceStep;
    const uint8_t* o = overlayRow + size_t(first) * 4;
    for (int32_t i = 0; i < n; ++i, s += row.sourceStep, o += 4) {
      for (size_t c = 0; c < 3; ++c) {
        in[c][i] = m_byteStage[c][s[c + 1]];
        if (saturates) weights[c][i] = m_saturationWeights[c][s[c + 1]];
        ov[c][i] = overlayValues[o[c]];
        if constexpr (Roots) roots[c][i] = m_overlayRoot[o[c]];
      }
    }
    // The loops in fours overrun a piece whose length is not a multiple of 4: at 22 pixels the
    // last group also covers 22 and 23. Zeros give those lanes defined values, and the store loop
    // leaves them out.
    for (int32_t i = n; i < kPiece; ++i)
      for (size_t c = 0; c < 3; ++c) {
        in[c][i] = 0.0f, ov[c][i] = weights[c][i] = 0.0;
        if constexpr (Roots) roots[c][i] = 0.0;
      }
    if (saturates) {
      // do_saturation: the luminance (0.33 R + 0.59 G) + 0.11 B in double, then each
      // channel (c − L) × saturation + L.
      const __m128 amount = _mm_set1_ps(saturation);
      for (int32_t i = 0; i < n; i += 4) {
        // Two doubles fit one register, so the luminance of four pixels takes two calls.
        auto lumaOf = [&](int32_t j) {
          const __m128d sum =
              _mm_add_pd(_mm_add_pd(_mm_load_pd(weights[0] + j), _mm_load_pd(weights[1] + j)),
                         _mm_load_pd(weights[2] + j));
          return _mm_cvtpd_ps(sum);
        };
        const __m128 L = _mm_movelh_ps(lumaOf(i), lumaOf(i + 2));
        for (size_t c = 0; c < 3; ++c) {
          const __m128 v = _mm_load_ps(in[c] + i);
          // Overwrites the channel in place, which is possible because the luminance comes from
          // the separate weights. At 0.5, a channel of 0.8 with luminance 0.4 becomes 0.6.
          _mm_store_ps(in[c] + i, _mm_add_ps(_mm_mul_ps(_mm_sub_ps(v, L), amount), L));
        }
      }
    }
    for (int c = 0; c < 3; ++c)
      for (int32_t i = 0; i < n; i += 4)
        fourChannelBytes(four(c, _mm_load_ps(in[c] + i), ov[c] + i, Roots ? roots[c] + i : nullptr),
                         out[c] + i);
    // The gathering loop has moved s to the end of the piece, so it is set back for the alpha/skip
    // bytes.
    s = row.source + size_t(first) * row.sourceStep;
    uint8_t* t = row.target + size_t(first) * row.targetStep;
    for (int32_t i = 0; i < n; ++i, s += row.sourceStep, t += row.targetStep) {
      // The source's alpha/skip byte, then the colour, or black where that byte is 0.
      const uint32_t colour = s[0] == 0 ? 0u
                                        : uint32_t(out[0][i]) << 8 | uint32_t(out[1][i]) << 16 |
                                              uint32_t(out[2][i]) << 24;
      // x86 stores the low byte first, so memory receives the skip byte, then red, green and blue.
      const uint32_t pixel = colour | s[0];
      std::memcpy(t, &pixel, 4);
    }
  }
}

// Chooses the row routine: unknown types go pixel by pixel, types up to 11 use the grey tables,
// Derby has its own loops, and the rest run in pieces, eight lanes wide where AVX2 is enabled.
// Each route has to match process_pixel_x for its type.
void PP_Effects_Bundle1::renderGridRow(const GridRow& row) {
  if (!lookOf(m_type)) {
    renderGridRowWith(row, [this](int x, int y, int pass) {
      return PP_Effects_Bundle1::process_pixel_x(x, y, pass);
    });
    return;
  }
  // Each band's thread keeps the overlay bytes of its current row.
  // Room for seven pixels more: a row read eight pixels at a time reads past its last.
  thread_local std::vector<uint8_t> overlayRowBytes;
  overlayRowBytes.resize(size_t(row.count() + 7) * 4);
  fillOverlayRow(row, overlayRowBytes.data());
  const uint8_t* overlayRow = overlayRowBytes.data();
  if (m_type <= 11) return renderGreyRow(row, overlayRow);

  // Derby is left out because it works from the source bytes and calls its own AVX2 routine in the
  // switch.
  if (m_type != 12 && avx2_lanes::enabled()) return renderPiecesInEightLanes(row, overlayRow);
  const double* colour = m_overlayWide.data();
  const __m128 p1 = _mm_set1_ps(m_prm1);
  const __m128 half = _mm_set1_ps(0.5f);
  switch (m_type) {
  case 12: { // Derby: four pixels at a time straight from the source and overlay bytes
    const pixel_t added = bytes(40, 0, 222);
    const __m128 addedChannel[3] = {_mm_set1_ps(added.r), _mm_set1_ps(added.g),
                                    _mm_set1_ps(added.b)};
    const double k = double(m_prm2);
    if (avx2_lanes::enabled()) return derby_avx2::renderRow(row, overlayRow, m_prm1, added, k);
    // Repeats derby step by step. Saturation needs all three channels and so comes before the
    // loop; the other steps work on one channel at a time.
    renderColourLanesRow(row, [&](const ColourLanes& p, int32_t n) {
      const __m128i overlayWords =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(overlayRow + size_t(n) * 4));
      const ColourLanes d = saturated4(p, 0.5f);
      const __m128 channels[3] = {d.r, d.g, d.b};
      __m128 out[3];
      for (int c = 0; c < 3; ++c) {
        // The overlay byte over 255 in float, as m_overlayColour holds it.
        const __m128i overlayBytes = _mm_and_si128(
            _mm_srl_epi32(overlayWords, _mm_cvtsi32_si128(8 * c)), _mm_set1_epi32(0xff));
        const __m128 o = _mm_div_ps(_mm_cvtepi32_ps(overlayBytes), _mm_set1_ps(255.0f));
        const __m128 stretched = timesInDouble(channels[c], 0.7);
        const __m128 a = fourClamped(_mm_add_ps(_mm_mul_ps(_mm_sub_ps(stretched, half), p1), half));
        const __m128 b = _mm_add_ps(a, addedChannel[c]);
        const __m128 mixed =
            inDouble(a, b, [&](__m128d x, __m128d y) { return twoAlphas(x, y, k); });
        out[c] = inDouble(mixed, o, twoOverlays);
      }
      return ColourLanes{out[0], out[1], out[2]};
    });
    return;
  }
  case 13:   // Turin
  case 14:   // Napa
  case 18: { // Lantana
    // What differs between these three looks is already in m_byteStage, so only the screen with
    // the overlay remains.
    renderPieces<false>(row, overlayRow, 0.0f, colour,
                        [&](int, __m128 a, const double* o, const double*) {
                          return withDoubles(a, o, twoScreens);
                        });
    return;
  }
  case 15: { // Ancona
    // Asks for the root table, since the hard light blend takes the root of the overlay value. The
    // clamp follows the saturation step, as in ancona.
    renderPieces<true>(
        row, overlayRow, 0.5f, colour, [&](int, __m128 d, const double* o, const double* r) {
          const __m128 a = fourClamped(d);
          const __m128d a0 = _mm_cvtps_pd(a), a1 = _mm_cvtps_pd(_mm_movehl_ps(a, a));
          const __m128d o0 = _mm_load_pd(o), o1 = _mm_load_pd(o + 2);
          return _mm_movelh_ps(_mm_cvtpd_ps(twoHardLights(a0, o0, _mm_load_pd(r))),
                               _mm_cvtpd_ps(twoHardLights(a1, o1, _mm_load_pd(r + 2))));
        });
    return;
  }
  case 16: { // Bilbao
    // Amount is already multiplied into m_scaledOverlay, so this table takes the place of the
    // plain overlay values.
    renderPieces<false>(row, overlayRow, 0.5f, m_scaledOverlay.data(),
                        [&](int, __m128 d, const double* o, const double*) {
                          return withDoubles(fourClamped(d), o, twoOverlays);
                        });
    return;
  }
  default: { // Ensley
    // The float 0.2f widened, not the double 0.2: the two differ slightly, and the per-pixel code
    // passes the float.
    const double kept = double(0.2f);
    const __m128 p2 = _mm_set1_ps(m_prm2);
    renderPieces<false>(
        row, overlayRow, 0.7f, colour, [&](int, __m128 d, const double* o, const double*) {
          // Gain and contrast act on saturated values, which depend on all three channels, so they
          // are computed here instead of being read from a byte table.
          const __m128 a = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(_mm_mul_ps(d, p2), half), p1), half);
          const __m128 screened = withDoubles(a, o, twoScreens);
          return inDouble(a, screened, [&](__m128d x, __m128d y) { return twoAlphas(x, y, kept); });
        });
    return;
  }
  }
}

// Serves types 13 .. 18 only. The saturation amounts and the 0.2f mix repeat those in
// renderGridRow's switch, so the two have to be changed together or the result would depend on the
// processor.
void PP_Effects_Bundle1::renderPiecesInEightLanes(const GridRow& row,
                                                  const uint8_t* overlayRow) const {
  using lofi_pieces_avx2::Blend;
  // Filled by position, so the order must follow the fields of Tables. These values suit the plain
  // screen looks; the branches below alter only what the other looks need.
  lofi_pieces_avx2::Tables tables = {
      {m_byteStage[0].data(), m_byteStage[1].data(), m_byteStage[2].data()},
      0.0f,
      1.0f,
      m_prm1,
      m_prm2,
      double(0.2f)};
  Blend blend = Blend::Screen; // Turin, Napa, Lantana
  if (m_type == 15) {          // Ancona
    blend = Blend::HardLight;
    tables.saturation = 0.5f;
  } else if (m_type == 16) { // Bilbao
    blend = Blend::Overlay;
    tables.saturation = 0.5f;
    tables.overlayGain = m_prm1;
  } else if (m_type == 17) { // Ensley
    blend = Blend::ScreenMix;
    tables.saturation = 0.7f;
  }
  lofi_pieces_avx2::renderRow(row, overlayRow, blend, tables);
}
