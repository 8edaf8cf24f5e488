#include "effects/PP_Bloom1.h"

#include "engine/GridRowLoop.h"

#include "effects/TexelColour.h"
#include "engine/PixelStore.h"
#include "kernels/ColorBlend.h"
#include "kernels/FastBlur.h"
#include "kernels/GaussianBlur.h"
#include "kernels/Neighbourhood.h"
#include "kernels/WorkingImage.h"
#include "platform/services/QVSLocalization.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

const char* const kNames[] = {"Glow Vivid Color", "Glow Grayscale", "Glowing Edges",
                              "Sepia Glow",       "Yellow Glow",    "Pink Glow"};

std::string localizedText(const char* literal) {
  return services::QVSLocalization::localizedStringForKey(literal, "");
}

pixel_t grey(float v) {
  return {v, v, v};
}

// (v - 0.5) × k + 0.5 per channel.
pixel_t contrast(pixel_t p, float k) {
  return {(p.r - 0.5f) * k + 0.5f, (p.g - 0.5f) * k + 0.5f, (p.b - 0.5f) * k + 0.5f};
}

// The mean of three bytes ÷ 255 for each sum of them.
const std::array<float, 766>& lightnessOfSums() {
  static const std::array<float, 766> table = [] {
    std::array<float, 766> values{};
    for (size_t sum = 0; sum < values.size(); ++sum)
      values[sum] = float(double(sum) / 255.0 / 3.0);
    return values;
  }();
  return table;
}

// float(v ÷ 255.0) for each byte v: a second-pass sum as the pixel pass returns it.
const std::array<float, 256>& byteFractions() {
  static const std::array<float, 256> table = [] {
    std::array<float, 256> values{};
    for (size_t v = 0; v < values.size(); ++v)
      values[v] = float(double(v) / 255.0);
    return values;
  }();
  return table;
}

// The mean of the source pixel's three bytes ÷ 255; 0 outside the picture.
float sourceLightness(const WorkingImage& image, int x, int y) {
  if (x < 0 || y < 0 || x >= image.width || y >= image.height || image.data == nullptr) return 0.0f;
  const uint8_t* b = image.data + (size_t(y) * size_t(image.width) + size_t(x)) *
                                      size_t(WorkingImage::bytesPerPixel);
  return lightnessOfSums()[size_t(int(b[1]) + int(b[2]) + int(b[3]))];
}

pixel_t scaled(pixel_t p, double k) {
  return {float(double(p.r) * k), float(double(p.g) * k), float(double(p.b) * k)};
}

// m × tint × p2 × gain + 0.3, each product rounded to float as it is formed.
float tinted(float m, double tint, double p2, double gain) {
  float v = float(double(m) * tint);
  v = float(double(v) * p2);
  v = float(double(v) * gain);
  return float(double(v) + 0.3);
}

} // namespace

PP_Bloom1::~PP_Bloom1() {
  freeTexture();
}

std::string PP_Bloom1::get_name() const {
  return localizedText(hasParameters() ? kNames[m_type] : "none");
}

std::string PP_Bloom1::get_categorie() const {
  return localizedText("Glow");
}

PostProcessParameter* PP_Bloom1::param_1() {
  if (!m_param_1 && hasParameters())
    m_param_1 = std::make_unique<PostProcessParameter>(localizedText("Brightness"), 0.1, 1.0,
                                                       m_type == 0 ? 0.6 : 0.7);
  return m_param_1.get();
}

PostProcessParameter* PP_Bloom1::param_2() {
  if (!m_param_2 && hasParameters()) {
    const double glow = m_type == 0 ? 0.76 : m_type == 1 ? 0.4 : 0.6;
    m_param_2 =
        std::make_unique<PostProcessParameter>(localizedText("Glow Amount"), 0.1, 1.0, glow);
  }
  return m_param_2.get();
}

uint64_t PP_Bloom1::glowRadius(int64_t renderWidth) {
  const int64_t radius = renderWidth / 100;
  return uint64_t(std::clamp<int64_t>(radius, 1, 100));
}

void PP_Bloom1::freeTexture() {
  if (texture) tex_free(texture);
  texture = nullptr;
  m_edges = {};
}

void PP_Bloom1::prepare_for_process() {
  if (PostProcessParameter* p = param_1()) m_float_param1 = p->value();
  if (PostProcessParameter* p = param_2()) m_float_param2 = p->value();
  freeTexture();
  if (m_type == 2) {
    prepareEdges();
    return;
  }
  // Left unfilled: every texel a pass reads is written first, and a small preview then
  // touches the pages of its grid rows alone.
  texture = tex_create_empty(m_width, m_height, 4);
  if (workingImage().data == nullptr || m_width <= 0 || m_height <= 0) return;
  _currentRadius = glowRadius(m_preview_mode ? preview_w : m_width);
  GaussianBlur::sharedGaussianBlur(); // built before any worker asks for it
}

void PP_Bloom1::prepareEdges() {
  if (workingImage().data == nullptr || m_width <= 0 || m_height <= 0) return;
  const int32_t r = std::max(int32_t(std::trunc(std::min(m_width, m_height) / 100.0)), 1);
  if (m_width == workingImage().width && m_height == workingImage().height &&
      WorkingImage::bytesPerPixel == 4) {
    // The edges depend on the photo, the radius and the grid alone: thumbnails and
    // previews of one photo share them.
    const int32_t step = sharedBlurGridStep();
    m_edges = BlurredSourceCache::shared().sampled(BlurredSourceCache::Kind::BlurredEdges,
                                                   workingImage().data, m_width, m_height, r, step);
    return;
  }
  std::shared_ptr<uint8_t[]> own(new uint8_t[size_t(m_width) * size_t(m_height) * 4]);
  fast_blur_ed_argb(workingImage().data, own.get(), m_width, m_height, m_width * 4, m_width * 4, r,
                    r);
  m_edges = {std::move(own), m_width, m_height, 1};
}

pixel_t PP_Bloom1::edgeGlow(int x, int y) const {
  return edgeGlowOf(sourcePixel(x, y), texelColour(m_edges, x, y));
}

pixel_t PP_Bloom1::edgeGlowOf(pixel_t source, pixel_t edges) const {
  const pixel_t glow =
      scaled({1.0f - edges.r, 1.0f - edges.g, 1.0f - edges.b}, 2.0 * m_float_param2);
  const pixel_t base = scaled(contrast(source, 1.5f), m_float_param1);
  return blend_add(base, glow);
}

// Each channel of an edge glow depends on the source byte and the edges' byte alone: the
// stored bytes come from a table of every pair.
void PP_Bloom1::prepareEdgeGlowBytes() {
  const std::array<uint64_t, 2> key = {std::bit_cast<uint64_t>(m_float_param1),
                                       std::bit_cast<uint64_t>(m_float_param2)};
  const std::array<float, 256>& fraction = byteFractions();
  m_edgeGlowBytes.prepare(key, true, [&](int, int source, int edges) {
    const float s = float(source) * (1.0f / 255.0f); // as sourcePixel reads it
    const float e = fraction[size_t(edges)];         // as texelColour reads it
    return channelByte(edgeGlowOf({s, s, s}, {e, e, e}).r);
  });
}

pixel_t PP_Bloom1::mixGlow(pixel_t g, int x, int y) const {
  const double p1 = m_float_param1, p2 = m_float_param2;
  const float m = (g.r + g.g + g.b) / 3.0f;
  const pixel_t p = sourcePixel(x, y);
  const float L = sourceLightness(workingImage(), x, y);
  pixel_t base, glow;
  switch (m_type) {
  case 0:
    base = scaled(do_saturation(contrast(p, 2.0f), 2.0f), p1);
    glow = scaled(g, p2);
    break;
  case 1:
    base = grey(float(double(L) * p1));
    glow = grey(float(double(2.0f * m) * p2));
    break;
  case 3: {
    const float a = float(double(float(double(L) * p1)) * 0.7);
    base = grey((a - 0.5f) * 2.0f + 0.5f);
    glow = {tinted(m, 99.0 / 255.0, p2, 2.8), tinted(m, 44.0 / 255.0, p2, 2.8),
            tinted(m, 1.0 / 255.0, p2, 2.8)};
    break;
  }
  case 4:
  case 5: {
    const float a = float(double(float(double(L) * p1)) * 0.7);
    base = grey((a - 0.5f) * 1.4f + 0.5f);
    if (m_type == 4)
      glow = {tinted(m, 1.0, p2, 1.6), tinted(m, 158.0 / 255.0, p2, 1.6), 0.3f};
    else
      glow = {tinted(m, 245.0 / 255.0, p2, 1.6), tinted(m, 36.0 / 255.0, p2, 1.6),
              tinted(m, 144.0 / 255.0, p2, 1.6)};
    break;
  }
  default:
    return {0, 0, 0};
  }
  return blend_add(base, glow);
}

pixel_t PP_Bloom1::process_pixel_x(int x, int y, int pass) {
  if (m_type == 2) {
    if (!edgesCoverTheImage()) return {0, 0, 0};
    return edgeGlow(x, y);
  }
  if (!texture || texture->width != workingImage().width ||
      texture->height != workingImage().height || !workingImage().data)
    return {0, 0, 0};
  GaussianBlur& blur = GaussianBlur::sharedGaussianBlur();
  if (pass == 0) {
    blur.gaussianBlurFirstPassForData(workingImage().data, texture, _currentRadius, step_x, x, y);
    return {0, 0, 0}; // pass 1 overwrites every pixel of this one
  }
  return mixGlow(blur.gaussianBlurSecondPassForTexture(texture, _currentRadius, step_x, x, y), x,
                 y);
}

void PP_Bloom1::process_ended() {
  m_recording.finish();
  m_cachedBlur = nullptr;
  freeTexture();
}

bool PP_Bloom1::edgesCoverTheImage() const {
  return m_edges && m_edges.width() == workingImage().width &&
         m_edges.height() == workingImage().height && workingImage().data;
}

void PP_Bloom1::prepareGridRows(int pass) {
  if (m_type == 2) {
    if (edgesCoverTheImage()) prepareEdgeGlowBytes();
    return;
  }
  if (pass != 0) return;
  m_rowBlocks.reset((workingImage().height + step_y - 1) / std::max(step_y, 1));
  m_mixer.reset(m_type, m_float_param1, m_float_param2);
  shareFullSizeBlur();
}

// The Gaussian glows run both passes a row at a time through the vectorised row sums,
// which add the same products in the same order as the pixel passes.
void PP_Bloom1::renderGridRow(const GridRow& row) {
  if (m_type == 2 && edgesCoverTheImage() && m_edgeGlowBytes.ready() &&
      row.y < workingImage().height && row.width <= workingImage().width) {
    m_edgeGlowBytes.renderRow(row, m_edges);
    return;
  }
  const bool rowWise = m_type != 2 && m_mixer.mixes() && texture && workingImage().data &&
                       texture->width == workingImage().width &&
                       texture->height == workingImage().height &&
                       row.width == workingImage().width;
  if (!rowWise) {
    renderGridRowWith(
        row, [this](int x, int y, int pass) { return PP_Bloom1::process_pixel_x(x, y, pass); });
    return;
  }
  if (row.pass != 0) return; // pass 0 rendered the row
  if (m_cachedBlur) {
    storeGlowRow(row, m_cachedBlur.get() + size_t(row.y) * size_t(workingImage().width) * 4);
    return;
  }
  const uint8_t radius = uint8_t(_currentRadius);
  m_rowBlocks.render(
      workingImage(), row, step_x, step_y,
      [&row, radius](int, uint8_t* radii) { std::fill(radii, radii + row.count(), radius); },
      [this](const GridRow& blockRow, const uint8_t* sums) {
        storeGlowRow(blockRow, sums);
        if (m_recording.recording()) m_recording.recordRow(blockRow.y, sums);
      });
}

// The blur depends on the photo and the radius alone: the glows of one photo, and its renders
// at other parameters, make it once.
void PP_Bloom1::shareFullSizeBlur() {
  m_cachedBlur = nullptr;
  if (!m_mixer.mixes() || step_x != 1 || step_y != 1 || workingImage().data == nullptr ||
      WorkingImage::bytesPerPixel != 4 || m_width != workingImage().width ||
      m_height != workingImage().height || workingImage().width <= 0 || workingImage().height <= 0)
    return;
  const uint64_t digest = BlurredSourceCache::digestOf(workingImage().data, workingImage().width,
                                                       workingImage().height);
  const int32_t radius = int32_t(_currentRadius);
  m_cachedBlur =
      GlowBlurCache::shared().find(workingImage().width, workingImage().height, digest, radius);
  if (!m_cachedBlur) m_recording.start(workingImage().width, workingImage().height, digest, radius);
}

// Each grid pixel's glow from its second-pass bytes mixed with its source pixel, as the pixel
// pass mixes them.
void PP_Bloom1::storeGlowRow(const GridRow& row, const uint8_t* sums) const {
  m_mixer.mixRow(row.source, row.sourceStep, sums, row.target, row.targetStep, row.count());
}
