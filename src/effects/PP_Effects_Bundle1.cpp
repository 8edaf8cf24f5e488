#include "effects/PP_Effects_Bundle1.h"

#include "engine/GridRowLoop.h"

#include "effects/OverlayLookMath.h"
#include "engine/ResourceNames.h"
#include "kernels/ColorBlend.h"
#include "kernels/Neighbourhood.h"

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
  if (m_preview_mode)
    m_filter = ImageEditable::setup_overlay(std::string(name) + ResourceNames::kSmallSuffix,
                                            preview_w, preview_h);
  else
    m_filter = ImageEditable::setup_overlay(name, m_width, m_height);
}

void PP_Effects_Bundle1::on_preview_entered() {
  PostProcess::on_preview_entered();
  m_in_preview = true;
}

void PP_Effects_Bundle1::prepare_for_process() {
  // A full-size run always gets an overlay of its own size; previews reuse whatever the
  // preview period already holds, since the overlay is sampled by relative position.
  if (!m_preview_mode) {
    m_filter.reset();
    setup_overlays();
  } else if (!m_filter) {
    setup_overlays();
  }
  m_prm1 = valueOrZero(param_1());
  m_prm2 = valueOrZero(param_2());
}

void PP_Effects_Bundle1::process_ended() {
  if (!m_in_preview) m_filter.reset();
}

void PP_Effects_Bundle1::on_preview_exit() {
  PostProcess::on_preview_exit();
  m_filter.reset();
  m_in_preview = false;
}

pixel_t PP_Effects_Bundle1::overlayAt(int x, int y) const {
  if (!m_filter) return {0, 0, 0};
  const bool transposed =
      overlayIsTransposed(m_width, m_height, m_filter->width(), m_filter->height());
  return transposed ? m_filter->get_pixel_relative_x(y, x, m_height, m_width)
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
  return blend_screen(contrast(source, m_prm1), overlay);
}

pixel_t PP_Effects_Bundle1::napa(pixel_t source, pixel_t overlay) const {
  pixel_t a = contrast(source, m_prm1);
  clapmPixel(&a);
  pixel_t b = blend_alpha(a, multiply(a, bytes(247, 241, 186)), 0.5f);
  clapmPixel(&b);
  const pixel_t m = blend_soft_light(b, bytes(70, 15, 255));
  return blend_screen(blend_alpha(b, m, m_prm2), overlay);
}

pixel_t PP_Effects_Bundle1::ancona(pixel_t source, pixel_t overlay) const {
  pixel_t d = do_saturation(scaled(contrast(source, m_prm1), m_prm2), 0.5f);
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
  pixel_t a = contrast(source, m_prm1);
  clapmPixel(&a);
  return blend_screen(blend_hard_light(a, bytes(204, 116, 104)), overlay);
}

void PP_Effects_Bundle1::renderGridRow(const GridRow& row) {
  renderGridRowWith(row, [this](int x, int y, int pass) {
    return PP_Effects_Bundle1::process_pixel_x(x, y, pass);
  });
}
