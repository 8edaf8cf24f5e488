#include "effects/PP_ImageFilter.h"

#include "engine/GridRowLoop.h"

#include "engine/CatalogueTable.h"
#include "engine/ResourceNames.h"
#include "kernels/ColorBlend.h"
#include "kernels/Neighbourhood.h"
#include "platform/foundation/Bundle.h"
#include "platform/graphics/NSImage.h"
#include "platform/imageio/ImageSource.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

namespace {

constexpr double kPi = 3.14159265358979323846;

// The resource `name`.`type` decoded as a picture; null when it is missing or unreadable.
std::shared_ptr<graphics::NSImage> loadPicture(const std::string& name, const std::string& type) {
  const auto path = foundation::Bundle::mainBundle().pathForResource(name, type);
  if (!path) return nullptr;
  foundation::Error error;
  const auto source = imageio::ImageSource::createWithPath(*path, &error);
  const graphics::ImageRef bitmap = source ? source->imageAtIndex(0, &error) : nullptr;
  if (!bitmap) {
    std::fprintf(stderr, "Overlay %s could not be read: %s\n", path->c_str(),
                 error.message.c_str());
    return nullptr;
  }
  return graphics::NSImage::imageWithCGImage(bitmap);
}

float lerp(float a, float b, float t) {
  return (b - a) * t + a;
}

pixel_t lerp(pixel_t a, pixel_t b, float t) {
  return {lerp(a.r, b.r, t), lerp(a.g, b.g, t), lerp(a.b, b.b, t)};
}

pixel_t grey(float v) {
  return {v, v, v};
}

// Every channel of the overlay sample above `limit`.
bool nearWhite(pixel_t ov, double limit) {
  return double(ov.r) > limit && double(ov.g) > limit && double(ov.b) > limit;
}

// Mean of the three colour bytes of the source pixel, 0 outside the image.
float sourceGrey(int x, int y) {
  if (x < 0 || y < 0 || x >= g_width || y >= g_height || gp_data == nullptr) return 0.0f;
  const uint8_t* p = gp_data + (size_t(g_width) * size_t(y) + size_t(x)) * size_t(g_bpp_dv);
  const int sum = int(p[1]) + int(p[2]) + int(p[3]);
  return float(sum) * (1.0f / 255.0f) * (1.0f / 3.0f);
}

float clampUnit(float v) {
  return std::min(std::max(v, 0.0f), 1.0f);
}

float clampCurveOutput(float v) {
  return v < 0.0f ? 0.0f : std::min(v, 1.0f);
}

float bell(float x, float k) {
  const float d = (x - 1.0f) * (x - 1.0f);
  return std::exp(-k * d) * (1.0f - d);
}

// 0.5 × cos(X × π − π) + 0.5: the weight of a gentle S-curve at level X.
float sCurveWeight(float x) {
  return 0.5f * std::cos(float(double(x) * kPi - kPi)) + 0.5f;
}

// Pushes the luma of (R, G, B) along an S-curve of strength s, keeping the chroma.
pixel_t ycbcrPass(pixel_t c, float s) {
  const float Y = 0.299f * c.r + 0.587f * c.g + 0.114f * c.b;
  const float Cb = -0.1687f * c.r - 0.3313f * c.g + 0.5f * c.b;
  const float Cr = 0.5f * c.r - 0.4187f * c.g - 0.0813f * c.b;
  const float w = sCurveWeight(Y);
  const float Y2 = (Y - w) * s + w;
  return {clampUnit(Y2 + 1.402f * Cr), clampUnit(Y2 - 0.34414f * Cb - 0.71414f * Cr),
          clampUnit(Y2 + 1.772f * Cb)};
}

pixel_t crossMix(pixel_t c) {
  return {clampUnit(0.52f * c.r + 1.24f * c.g - 0.76f * c.b),
          clampUnit(1.46f * c.g - 0.52f * c.r + 0.02f * c.b),
          clampUnit(1.4f * c.g - 1.52f * c.r - 0.64f * c.b)};
}

pixel_t mode30Curve(pixel_t c) {
  return {bell(c.r, 1.0f) + 0.1f, 1.1f * bell(c.g, 3.0f) + 0.1f, 0.7f * c.b + 0.15f};
}

// keep × channel + the pixel's mean × meanWeight, for each channel.
pixel_t towardsMean(pixel_t c, float keep, float meanWeight) {
  const float m = (c.r + c.g + c.b) * (1.0f / 3.0f) * meanWeight;
  return {keep * c.r + m, keep * c.g + m, keep * c.b + m};
}

} // namespace

// ---- identity and parameters -------------------------------------------------------------------

std::optional<PP_ImageFilter::ParameterDefinition> PP_ImageFilter::firstParameterOf(int mode) {
  switch (mode) {
  case 1:
  case 18:
  case 19:
  case 20:
  case 26:
  case 27:
  case 28:
    return ParameterDefinition{"Amount", 0.1, 2.0, 1.0};
  case 2:
    return ParameterDefinition{"Amount", 0.5, 1.5, 1.0};
  case 4:
  case 7:
    return ParameterDefinition{"Brightness", 1.0, 3.0, 1.2};
  case 5:
  case 11:
    return ParameterDefinition{"Brightness", 1.0, 3.0, 1.3};
  case 12:
  case 13:
  case 14:
    return ParameterDefinition{"Brightness", 2.0, 5.0, 3.0};
  case 15:
    return ParameterDefinition{"Contrast", 0.7, 1.5, 1.0};
  case 16:
    return ParameterDefinition{"Amount", 0.1, 2.0, 1.44};
  case 22:
    return ParameterDefinition{"Amount", 0.2, 1.0, 1.0};
  case 23:
    return ParameterDefinition{"Amount", 0.1, 1.0, 1.0};
  case 25:
    return ParameterDefinition{"Amount", 0.4, 1.0, 1.0};
  default:
    if (mode >= kFirstToneCurveMode && mode <= kLastMode)
      return ParameterDefinition{"Amount", double(0.1f), 1.0, 1.0};
    return std::nullopt;
  }
}

std::optional<PP_ImageFilter::ParameterDefinition> PP_ImageFilter::secondParameterOf(int mode) {
  switch (mode) {
  case 4:
    return ParameterDefinition{"Amount", 1.0, 2.0, 1.0};
  case 11:
  case 12:
  case 13:
  case 14:
    return ParameterDefinition{"Amount", 0.4, 1.6, 1.0};
  default:
    if (mode >= kFirstToneCurveMode && mode <= kLastMode)
      return ParameterDefinition{"Contrast", 0.0, 1.0, 0.5};
    return std::nullopt;
  }
}

std::unique_ptr<PostProcess> PP_ImageFilter::buildFromCatalogueRow(const CatalogueRow& row) {
  auto look = std::make_unique<PP_ImageFilter>();
  look->init(row.displayName, row.overlay.imageName, row.overlay.blendMode, row.index,
             row.category);
  return look;
}

void PP_ImageFilter::init(const std::string& name, const std::string& image_name,
                          int32_t blend_mode, int32_t index, const std::string& categorie) {
  PostProcess::init(index);
  m_name = name;
  m_img_name = image_name;
  m_bm = blend_mode;
  m_categorie = categorie;
}

namespace {

std::unique_ptr<PostProcessParameter>
makeParameter(const PP_ImageFilter::ParameterDefinition& definition) {
  return std::make_unique<PostProcessParameter>(PostProcess::localized(definition.name),
                                                definition.minValue, definition.maxValue,
                                                definition.defaultValue);
}

} // namespace

PostProcessParameter* PP_ImageFilter::param_1() {
  if (!m_param_1)
    if (const auto definition = firstParameterOf(m_bm)) m_param_1 = makeParameter(*definition);
  return m_param_1.get();
}

PostProcessParameter* PP_ImageFilter::param_2() {
  if (!m_param_2)
    if (const auto definition = secondParameterOf(m_bm)) m_param_2 = makeParameter(*definition);
  return m_param_2.get();
}

// ---- the run -----------------------------------------------------------------------------------

void PP_ImageFilter::on_preview_entered() {
  PostProcess::on_preview_entered();
  m_in_preview = true;
}

void PP_ImageFilter::on_preview_exit() {
  PostProcess::on_preview_exit();
  // A run in flight may still sample the overlay: wait for it before dropping it.
  std::lock_guard guard(m_pp_lock);
  if (m_filter) {
    m_filter.reset();
    m_in_preview = false;
  }
}

void PP_ImageFilter::prepare_for_process() {
  if (!m_preview_mode) m_filter.reset();
  if (!m_filter) m_filter = buildOverlay();
  if (PostProcessParameter* p = param_1()) m_float_param1 = p->value();
  if (PostProcessParameter* p = param_2()) m_float_param2 = p->value();
}

void PP_ImageFilter::process_ended() {
  if (!m_in_preview) m_filter.reset();
}

std::unique_ptr<ImageEditable> PP_ImageFilter::buildOverlay() const {
  const std::string extension = ResourceNames::extension(m_img_name);
  std::string stem = ResourceNames::stem(m_img_name);
  if (m_preview_mode) stem += ResourceNames::kSmallSuffix;
  const int w = m_preview_mode ? preview_w : m_width;
  const int h = m_preview_mode ? preview_h : m_height;

  auto overlay = std::make_unique<ImageEditable>();
  if (double(h) > double(w)) {
    const auto portrait = loadPicture(stem + ResourceNames::kPortraitSuffix, extension);
    if (portrait) {
      overlay->init_with_image(portrait.get(), w, h);
      return overlay;
    }
  }
  const auto picture = loadPicture(stem, extension);
  const graphics::Size size = picture ? picture->size() : graphics::Size{};
  const int iw = int(size.width), ih = int(size.height);
  // A missing picture reads as 0 × 0, a square: the holder keeps the image's orientation.
  const bool keepOrientation = iw == ih || (w > h && size.width > size.height);
  if (keepOrientation)
    overlay->init_with_image(picture.get(), w, h);
  else
    overlay->init_with_image(picture.get(), h, w);
  return overlay;
}

bool PP_ImageFilter::samplesTransposed() const {
  const uint64_t w = m_filter->width(), h = m_filter->height();
  return (m_width > m_height && w < h) || (m_width < m_height && w > h);
}

pixel_t PP_ImageFilter::overlaySample(int x, int y) const {
  if (!m_filter) return {0, 0, 0};
  if (samplesTransposed()) return m_filter->get_pixel_relative_x(y, x, m_height, m_width);
  return m_filter->get_pixel_relative_x(x, y, m_width, m_height);
}

float PP_ImageFilter::overlayAlpha(int x, int y) const {
  if (!m_filter) return 0.0f;
  if (samplesTransposed()) return m_filter->get_alpha_relative_x(y, x, m_height, m_width);
  return m_filter->get_alpha_relative_x(x, y, m_width, m_height);
}

pixel_t PP_ImageFilter::process_pixel_x(int x, int y, int) {
  const pixel_t src = sourcePixel(x, y);
  const pixel_t ov = overlaySample(x, y);
  if (m_bm >= kFirstMode && m_bm < kFirstToneCurveMode) return blendWithOverlay(src, ov, x, y);
  if (m_bm >= kFirstToneCurveMode && m_bm <= kLastMode) return toneCurve(src);
  return src;
}

// ---- modes 1..28 --------------------------------------------------------------------------------

pixel_t PP_ImageFilter::blendWithOverlay(pixel_t src, pixel_t ov, int x, int y) const {
  const float p1 = float(m_float_param1);
  const float p2 = float(m_float_param2);
  const double p1d = m_float_param1;
  auto perChannel = [&](auto f) -> pixel_t {
    return {f(src.r, ov.r), f(src.g, ov.g), f(src.b, ov.b)};
  };

  switch (m_bm) {
  case 1:
  case 2: {
    const double gain = m_bm == 1 ? 1.1 : 0.9;
    const pixel_t t = perChannel([&](float s, float o) { return float(double(s) * gain) * o; });
    return lerp(src, t, p1);
  }
  case 3:
    return perChannel([](float s, float o) { return float((double(o) + 0.04) * s * 1.6); });
  case 4: {
    const float v = float(double(sourceGrey(x, y)) * p1d);
    return lerp(grey(v), {v * ov.r, v * ov.g, v * ov.b}, p2);
  }
  case 5: {
    if (nearWhite(ov, 0.96)) return ov;
    return perChannel([&](float s, float o) { return float(double(s * o) * p1d); });
  }
  case 6:
    return nearWhite(ov, 0.9) ? src : ov;
  case 7: {
    const int d = (ov.r + ov.g + ov.b) / 3.0f > 0.5f ? 6 : -6;
    const float v = float(double(sourceGrey(x + d, y + d)) * p1d);
    return {v * ov.r, v * ov.g, v * ov.b};
  }
  case 8:
    return perChannel([](float s, float o) { return std::max(s - o, 0.0f); });
  case 9: {
    const double a = double(1.0f - ov.r);
    return perChannel([&](float s, float o) { return float(o * (1.0 - a) + s * a); });
  }
  case 10: {
    const float keep = 0.6f;
    const float take = 1.0f - keep;
    return perChannel([&](float s, float o) { return float(double(s) * keep + double(o) * take); });
  }
  case 11: {
    if (nearWhite(ov, 0.96)) return ov;
    const pixel_t t = lerp(src, {src.r * ov.r, src.g * ov.g, src.b * ov.b}, p2);
    return {float(double(t.r) * p1d), float(double(t.g) * p1d), float(double(t.b) * p1d)};
  }
  case 12:
  case 13:
  case 14: {
    const pixel_t S = do_saturation(src, p1);
    auto dimmed = [](float s) { return float(0.8 * double(s)); };
    pixel_t target = {dimmed(src.r) * ov.r, dimmed(src.g) * ov.g, dimmed(src.b) * ov.b};
    if (m_bm == 12) target.r = S.r * ov.r;
    if (m_bm == 13) target.g = S.g * ov.g;
    if (m_bm == 14) target.b = S.b * ov.b;
    return lerp(src, target, p2);
  }
  case 15: {
    const float v = ((ov.r + ov.g + ov.b) / 3.0f) * ((src.r + src.g + src.b) / 3.0f);
    return grey((v - 0.5f) * p1 + 0.5f);
  }
  case 16:
    return lerp(src, blend_overlay(src, ov), p1);
  case 17:
    return blend_overlay(ov, src);
  case 18:
    return lerp(src, blend_screen(src, ov), p1);
  case 19:
    return lerp(src, blend_soft_light(src, ov), p1);
  case 20:
    return lerp(src, blend_hard_light(src, ov), p1);
  case 22: {
    const double k = double(1.0f - overlayAlpha(x, y));
    const pixel_t m = perChannel([&](float s, float o) { return float(o * (1.0 - k) + s * k); });
    return lerp(src, m, p1);
  }
  case 23:
    return lerp(src, blend_hard_mix(src, ov), p1);
  case 24:
    return perChannel([](float s, float o) { return float(double(s) + (1.0 - 0.5 * o)); });
  case 25:
    return lerp(src, perChannel([](float s, float o) { return std::max(o, s); }), p1);
  case 26:
    return lerp(src, blend_overlay(do_saturation(ov, 0.6f), src), p1);
  case 27: {
    const float m = (ov.r + ov.g + ov.b) / 3.0f * 0.5f;
    pixel_t w = {(src.r - 0.5f) * 0.5f + 0.5f, (src.g - 0.5f) * 0.5f + 0.5f,
                 (src.b - 0.5f) * 0.5f + 0.5f};
    w.r = float(double(w.r) * 252.0 / 255.0);
    w.b = float(double(w.b) * 57.0 / 255.0);
    return lerp(w, blend_soft_light(w, grey(m)), p1);
  }
  case 28: {
    const pixel_t w = {(src.r - 0.5f) * 1.5f + 0.5f, (src.g - 0.5f) * 1.5f + 0.5f,
                       (src.b - 0.5f) * 1.5f + 0.5f};
    return lerp(w, blend_overlay(w, ov), p1);
  }
  default: // 21
    return src;
  }
}

// ---- modes 29..41 -------------------------------------------------------------------------------

pixel_t PP_ImageFilter::toneCurve(pixel_t src) const {
  const float p1 = float(m_float_param1);
  const float q = float(m_float_param2) + 0.5f;
  const pixel_t c = {clampUnit((src.r - 0.5f) * q + 0.5f), clampUnit((src.g - 0.5f) * q + 0.5f),
                     clampUnit((src.b - 0.5f) * q + 0.5f)};
  auto clamp01 = [this](double v) { return clampMyPixel(v, 0.0, 1.0); };

  pixel_t curve = {0, 0, 0};
  switch (m_bm) {
  case 29:
    curve = ycbcrPass({1.1f * bell(c.r, 3.0f) + 0.1f, bell(c.g, 1.0f) + 0.1f, 0.7f * c.b + 0.15f},
                      0.5f);
    break;
  case 30:
    curve = ycbcrPass(mode30Curve(c), 0.5f);
    break;
  case 31: {
    const float angle = float(double(0.64f * c.r - 0.64f) * kPi);
    curve = ycbcrPass({0.7f * std::cos(angle) + 0.3f + 0.1f, 0.85f * c.g + 0.1f, c.b * c.b / 1.5f},
                      0.5f);
    break;
  }
  case 32:
    curve = {
        std::pow(float(clamp01(double(c.r) * (215.0 / 255.0) / (192.0 / 255.0) + 40.0 / 255.0)),
                 0.7f),
        std::pow(std::pow(c.g, 0.8f), 0.7f), std::pow(c.b, 0.7f)};
    curve = {curve.r * 1.1f, curve.g * 1.1f, curve.b * 1.1f};
    break;
  case 33:
    curve = {float(clamp01(std::pow(c.r, 0.8f))),
             float(clamp01(1.7 * std::log10(double(c.g)) + 1.0)),
             float(clamp01(double(c.b) * 210.0 / 255.0))};
    curve = {curve.r * 1.1f, curve.g * 1.1f, curve.b * 1.1f};
    break;
  case 34: {
    const pixel_t x0 = {float(clamp01((double(c.r) - 33.0 / 255.0) / (222.0 / 255.0))),
                        float(clamp01(double(c.g) / (219.0 / 255.0))),
                        float(clamp01((double(c.b) - 33.0 / 255.0) / (222.0 / 255.0)))};
    auto soften = [](float x) {
      const float w = sCurveWeight(x);
      return (x - w) * 0.5f + w;
    };
    curve = {soften(x0.r) * 1.1f, soften(x0.g) * 1.1f, soften(x0.b) * 1.1f};
    break;
  }
  case 35: {
    const pixel_t t = towardsMean(c, 0.25f, 0.75f);
    curve = ycbcrPass({bell(t.r, 1.0f), bell(t.g, 1.0f), 0.35f * t.b + 0.39f}, 0.1f);
    break;
  }
  case 36: {
    const pixel_t t = towardsMean(c, 0.25f, 0.75f);
    curve = ycbcrPass({0.5f * t.r + 0.25f, 0.9f * t.g, t.b * t.b}, 0.1f);
    break;
  }
  case 37: {
    const pixel_t b = mode30Curve(c);
    const pixel_t t = towardsMean({clampUnit(b.r), clampUnit(b.g), clampUnit(b.b)}, 0.3f, 0.7f);
    curve = ycbcrPass(t, 0.1f);
    break;
  }
  case 38:
    curve = blend_overlay(c, crossMix(c));
    break;
  case 39:
    curve = blend_overlay(crossMix(c), c);
    break;
  case 40: {
    const pixel_t hsl = RGBToHSL(src);
    const pixel_t tint = HSLToRGB({0.08611111f, 0.73f, hsl.b});
    const pixel_t x = blend_overlay(c, tint);
    curve = {0.19f * c.r + 0.81f * x.r, 0.19f * c.g + 0.81f * x.g, 0.19f * c.b + 0.81f * x.b};
    break;
  }
  case 41: {
    const float m = clampUnit(0.49f * c.r + 0.38f * c.g - 0.19f * c.b);
    const pixel_t x = blend_overlay(grey(m), c);
    curve = {0.5f * c.r + 0.5f * x.r, 0.5f * c.g + 0.5f * x.g, 0.5f * c.b + 0.5f * x.b};
    break;
  }
  default:
    return src;
  }
  const pixel_t k = {clampCurveOutput(curve.r), clampCurveOutput(curve.g),
                     clampCurveOutput(curve.b)};
  return {src.r * (1.0f - p1) + k.r * p1, src.g * (1.0f - p1) + k.g * p1,
          src.b * (1.0f - p1) + k.b * p1};
}

void PP_ImageFilter::renderGridRow(const GridRow& row) {
  renderGridRowWith(
      row, [this](int x, int y, int pass) { return PP_ImageFilter::process_pixel_x(x, y, pass); });
}
