#include "effects/PP_Effects_Bundle1.h"

#include "engine/GridRowLoop.h"

#include "effects/OverlayLookMath.h"
#include "engine/PixelStore.h"
#include "engine/ResourceNames.h"
#include "kernels/ColorBlend.h"
#include "kernels/Neighbourhood.h"
#include "platform/graphics/NSImage.h"

#include <cmath>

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

constexpr int kLookCount = 19;
constexpr ParameterSpec kGrungeContrast{"Contrast", 1, 20, 10};
constexpr ParameterSpec kGrungeBrightness{"Brightness", 0, 0.4, 0};
constexpr ParameterSpec kNone{nullptr, 0, 0, 0};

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

const Look* lookOf(int type) {
  return type >= 0 && type < kLookCount ? &kLooks[type] : nullptr;
}

// Tints of the poster and ray looks, types 0 .. 7.
const pixel_t kPosterTints[8] = {bytes(230, 154, 95),  bytes(95, 154, 230),  bytes(154, 230, 95),
                                 bytes(215, 215, 215), bytes(191, 152, 109), bytes(91, 152, 209),
                                 bytes(91, 205, 109),  bytes(189, 189, 189)};

// Screen colours of the graffiti looks, types 9 .. 11 (type 8 stays grey).
const pixel_t kGraffitiTints[3] = {bytes(255, 10, 10), bytes(10, 255, 10), bytes(10, 10, 255)};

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

PostProcessParameter* PP_Effects_Bundle1::param_1() {
  const Look* look = lookOf(m_type);
  if (!m_param_1 && look) m_param_1 = makeParameter(look->p1);
  return m_param_1.get();
}

PostProcessParameter* PP_Effects_Bundle1::param_2() {
  const Look* look = lookOf(m_type);
  if (!m_param_2 && look && look->p2.name) m_param_2 = makeParameter(look->p2);
  return m_param_2.get();
}

void PP_Effects_Bundle1::setup_overlays() {
  const char* name = overlayName(m_type);
  if (name == nullptr) return;
  ImageEditable::OverlayPlan plan =
      m_preview_mode ? ImageEditable::planOverlay(std::string(name) + ResourceNames::kSmallSuffix,
                                                  preview_w, preview_h)
                     : ImageEditable::planOverlay(name, m_width, m_height);
  if (!m_in_preview && plan.picture)
    m_stretched = StretchedOverlay::make(plan.picture->CGImage(), plan.width, plan.height);
  if (m_stretched)
    m_stretchedPlan = std::move(plan);
  else
    m_filter = ImageEditable::drawOverlay(plan);
}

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
  m_stretchedPlan = {};
  if (!m_preview_mode) m_filter.reset();
  if (!m_filter) setup_overlays();
  m_prm1 = valueOrZero(param_1());
  m_prm2 = valueOrZero(param_2());
  prepareRowTables();
  prepareOverlayIndices();
}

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

bool PP_Effects_Bundle1::samplesTransposed() const {
  const uint64_t w = m_stretched ? m_stretched->width() : m_filter->width();
  const uint64_t h = m_stretched ? m_stretched->height() : m_filter->height();
  return overlayIsTransposed(m_width, m_height, w, h);
}

pixel_t PP_Effects_Bundle1::overlayAt(int x, int y) const {
  if (m_stretched) {
    const bool transposed = samplesTransposed();
    const int64_t column = transposed ? m_stretched->sampledColumn(y, m_height)
                                      : m_stretched->sampledColumn(x, m_width);
    const int64_t row =
        transposed ? m_stretched->sampledRow(x, m_width) : m_stretched->sampledRow(y, m_height);
    if (column < 0 || row < 0) return {0, 0, 0};
    uint8_t o[4];
    m_stretched->pixel(column, row, o);
    return {float(o[0]) / 255.0f, float(o[1]) / 255.0f, float(o[2]) / 255.0f};
  }
  if (!m_filter) return {0, 0, 0};
  return samplesTransposed() ? m_filter->get_pixel_relative_x(y, x, m_height, m_width)
                             : m_filter->get_pixel_relative_x(x, y, m_width, m_height);
}

pixel_t PP_Effects_Bundle1::process_pixel_x(int x, int y, int) {
  if (!lookOf(m_type)) return sourcePixel(x, y);
  const pixel_t o = overlayAt(x, y);
  if (m_type <= 7) return posterOrRays(greyAt(x, y), o);
  if (m_type <= 11) return graffiti(greyAt(x, y), o);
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

pixel_t PP_Effects_Bundle1::posterOrRays(float lightness, pixel_t overlay) const {
  const float q = clamp01(((lightness + m_prm2) - 0.5f) * m_prm1 + 0.5f);
  return multiply(blend_hard_light2(grey(q), kPosterTints[m_type]), overlay);
}

pixel_t PP_Effects_Bundle1::graffiti(float lightness, pixel_t overlay) const {
  // Unlike the posters, the grey is tinted first and clamped only after the stretch.
  pixel_t q = grey(lightness + m_prm2);
  if (m_type > 8) q = blend_screen(q, kGraffitiTints[m_type - 9]);
  return multiply(clamp01(contrast(q, m_prm1)), overlay);
}

pixel_t PP_Effects_Bundle1::derby(pixel_t source, pixel_t overlay) const {
  const pixel_t d = do_saturation(source, 0.5f);
  auto stretch = [this](float c) { return (float(double(c) * 0.7) - 0.5f) * m_prm1 + 0.5f; };
  pixel_t a = {stretch(d.r), stretch(d.g), stretch(d.b)};
  clapmPixel(&a);
  const pixel_t b = blend_add(a, bytes(40, 0, 222));
  return blend_overlay(blend_alpha(a, b, m_prm2), overlay);
}

pixel_t PP_Effects_Bundle1::turin(pixel_t source, pixel_t overlay) const {
  return blend_screen(turinStage(source), overlay);
}

pixel_t PP_Effects_Bundle1::turinStage(pixel_t source) const {
  return contrast(source, m_prm1);
}

pixel_t PP_Effects_Bundle1::napa(pixel_t source, pixel_t overlay) const {
  return blend_screen(napaStage(source), overlay);
}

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

pixel_t PP_Effects_Bundle1::ancona(pixel_t source, pixel_t overlay) const {
  pixel_t d = do_saturation(anconaStage(source), 0.5f);
  clapmPixel(&d);
  return blend_hard_light(d, overlay);
}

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

pixel_t PP_Effects_Bundle1::lantanaStage(pixel_t source) const {
  pixel_t a = contrast(source, m_prm1);
  clapmPixel(&a);
  return blend_hard_light(a, bytes(204, 116, 104));
}

// ---- the row path ---------------------------------------------------------------------------

namespace {

// A source byte as sourcePixel scales it.
float sourceChannel(uint8_t v) {
  return float(v) * (1.0f / 255.0f);
}

// greyAt of a pixel whose three colour bytes add up to `sum`.
float greyOfSum(int sum) {
  const float scaledSum = float(double(sum) * (1.0 / 255.0));
  return float(double(scaledSum) * (1.0 / 3.0));
}

// clapmPixel on one channel: 0..1, NaN kept.
float clampChannel(float v) {
  if (v < 0.0f) return 0.0f;
  if (v > 1.0f) return 1.0f;
  return v;
}

// blend_overlay, blend_screen, blend_hard_light and blend_alpha on one channel, in double
// as they work (the hard light given the square root of b).
float overlayChannel(float a, float b) {
  const double x = a, y = b;
  return float(x < 0.5 ? 2.0 * x * y : 1.0 - 2.0 * (1.0 - x) * (1.0 - y));
}

float screenChannel(float a, float b) {
  const double x = a, y = b;
  return float(1.0 - (1.0 - x) * (1.0 - y));
}

float hardLightChannel(float a, float b, double rootOfB) {
  const double x = a, y = b;
  return float(x < 0.5 ? (1.0 - 2.0 * x) * y * y + 2.0 * x * y
                       : 2.0 * y * (1.0 - x) + (2.0 * x - 1.0) * rootOfB);
}

float alphaChannel(float a, float b, double k) {
  return float(double(a) * k + double(b) * (1.0 - k));
}

constexpr int kGreySums = 3 * 255 + 1;

} // namespace

void PP_Effects_Bundle1::prepareRowTables() {
  if (!lookOf(m_type)) return;
  for (int v = 0; v < 256; ++v) {
    m_overlayColour[size_t(v)] = float(v) / 255.0f;
    m_scaledOverlay[size_t(v)] = m_overlayColour[size_t(v)] * m_prm1;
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

void PP_Effects_Bundle1::prepareOverlayIndices() {
  m_columnIndices.clear();
  if (!m_filter && !m_stretched) return;
  m_transposed = samplesTransposed();
  for (int32_t x = 0; x < g_width; x += step_x) {
    if (m_stretched)
      m_columnIndices.push_back(m_transposed ? m_stretched->sampledRow(x, m_width)
                                             : m_stretched->sampledColumn(x, m_width));
    else
      m_columnIndices.push_back(m_transposed ? m_filter->sampledRow(x, m_width)
                                             : m_filter->sampledColumn(x, m_width));
  }
}

void PP_Effects_Bundle1::fillOverlayRow(const GridRow& row, uint8_t* out) const {
  const int32_t count = row.count();
  int64_t along = -1;
  if (m_stretched)
    along = m_transposed ? m_stretched->sampledColumn(row.y, m_height)
                         : m_stretched->sampledRow(row.y, m_height);
  else if (m_filter)
    along = m_transposed ? m_filter->sampledColumn(row.y, m_height)
                         : m_filter->sampledRow(row.y, m_height);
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

void PP_Effects_Bundle1::renderGreyRow(const GridRow& row, const uint8_t* overlayRow) const {
  const float* red = m_greyStage[0].data();
  const float* green = m_greyStage[1].data();
  const float* blue = m_greyStage[2].data();
  renderRow(row, overlayRow, [&](const uint8_t* s, const uint8_t* o) -> pixel_t {
    const size_t sum = size_t(s[1]) + s[2] + s[3];
    return {red[sum] * m_overlayColour[o[0]], green[sum] * m_overlayColour[o[1]],
            blue[sum] * m_overlayColour[o[2]]};
  });
}

void PP_Effects_Bundle1::renderGridRow(const GridRow& row) {
  if (!lookOf(m_type)) {
    renderGridRowWith(row, [this](int x, int y, int pass) {
      return PP_Effects_Bundle1::process_pixel_x(x, y, pass);
    });
    return;
  }
  // Each band's thread keeps the overlay bytes of its current row.
  thread_local std::vector<uint8_t> overlayRowBytes;
  overlayRowBytes.resize(size_t(row.count()) * 4);
  fillOverlayRow(row, overlayRowBytes.data());
  const uint8_t* overlayRow = overlayRowBytes.data();
  if (m_type <= 11) return renderGreyRow(row, overlayRow);

  const auto& stage = m_byteStage;
  const auto& weights = m_saturationWeights;
  const auto& colour = m_overlayColour;
  auto staged = [&](const uint8_t* s) -> pixel_t {
    return {stage[0][s[1]], stage[1][s[2]], stage[2][s[3]]};
  };
  // do_saturation of the staged channels, its luminance summed from the weights.
  auto saturated = [&](const uint8_t* s, float amount) -> pixel_t {
    const float L = float((weights[0][s[1]] + weights[1][s[2]]) + weights[2][s[3]]);
    const pixel_t c = staged(s);
    return {(c.r - L) * amount + L, (c.g - L) * amount + L, (c.b - L) * amount + L};
  };
  auto perChannel = [](pixel_t a, const uint8_t* o, auto f) -> pixel_t {
    return {f(a.r, o[0], 0), f(a.g, o[1], 1), f(a.b, o[2], 2)};
  };
  const float p1 = m_prm1;
  const double p2 = double(m_prm2);

  switch (m_type) {
  case 12: { // Derby
    const pixel_t added = bytes(40, 0, 222);
    const float addedChannel[3] = {added.r, added.g, added.b};
    renderRow(row, overlayRow, [&](const uint8_t* s, const uint8_t* o) {
      return perChannel(saturated(s, 0.5f), o, [&](float d, uint8_t ob, int c) {
        const float a = clampChannel((float(double(d) * 0.7) - 0.5f) * p1 + 0.5f);
        const float mixed = alphaChannel(a, a + addedChannel[c], p2);
        return overlayChannel(mixed, colour[ob]);
      });
    });
    return;
  }
  case 13:   // Turin
  case 14:   // Napa
  case 18: { // Lantana
    renderRow(row, overlayRow, [&](const uint8_t* s, const uint8_t* o) {
      return perChannel(staged(s), o,
                        [&](float a, uint8_t ob, int) { return screenChannel(a, colour[ob]); });
    });
    return;
  }
  case 15: { // Ancona
    renderRow(row, overlayRow, [&](const uint8_t* s, const uint8_t* o) {
      return perChannel(saturated(s, 0.5f), o, [&](float d, uint8_t ob, int) {
        return hardLightChannel(clampChannel(d), colour[ob], m_overlayRoot[ob]);
      });
    });
    return;
  }
  case 16: { // Bilbao
    renderRow(row, overlayRow, [&](const uint8_t* s, const uint8_t* o) {
      return perChannel(saturated(s, 0.5f), o, [&](float d, uint8_t ob, int) {
        return overlayChannel(clampChannel(d), m_scaledOverlay[ob]);
      });
    });
    return;
  }
  default: { // Ensley
    const double kept = double(0.2f);
    const float p2f = m_prm2;
    renderRow(row, overlayRow, [&](const uint8_t* s, const uint8_t* o) {
      return perChannel(saturated(s, 0.7f), o, [&](float d, uint8_t ob, int) {
        const float a = (d * p2f - 0.5f) * p1 + 0.5f;
        return alphaChannel(a, screenChannel(a, colour[ob]), kept);
      });
    });
    return;
  }
  }
}
