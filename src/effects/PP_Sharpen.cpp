/*
 * Sharpens by adding to each channel its difference from a Gaussian blur, scaled by Amount.
 * prepare_for_process stores Amount and blurs the whole picture into a texture owned by the
 * object; the pixel and row paths then combine that texture with the source until process_ended
 * frees it.
 */
#include "effects/PP_Sharpen.h"

#include "engine/GridRowLoop.h"

#include "effects/TexelColour.h"
#include "kernels/WorkingImage.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
constexpr float kLargestRadius = 100.0f;
} // namespace

PP_Sharpen::~PP_Sharpen() {
  freeTexture();
}

std::string PP_Sharpen::get_name() const {
  return localized("Sharpen");
}

std::string PP_Sharpen::get_categorie() const {
  return localized("Sharpen");
}

PostProcessParameter* PP_Sharpen::param_1() {
  if (!m_param_1)
    m_param_1 = std::make_unique<PostProcessParameter>(localized("Radius"), 1.0, 5.0, 1.0);
  return m_param_1.get();
}

PostProcessParameter* PP_Sharpen::param_2() {
  if (!m_param_2)
    m_param_2 = std::make_unique<PostProcessParameter>(localized("Amount"), 0.0, 15.0, 1.0);
  return m_param_2.get();
}

void PP_Sharpen::freeTexture() {
  if (texture) tex_free(texture);
  // Null marks it as freed, so repeated calls do nothing.
  texture = nullptr;
}

void PP_Sharpen::prepare_for_process() {
  freeTexture();
  m_amount = float(param_2()->value());
  texture = tex_create_empty(m_width, m_height, 4);
  if (workingImage().data == nullptr || m_width <= 0 || m_height <= 0) return;
  std::memset(texture->data, 0, size_t(m_width) * size_t(m_height) * 4);
  // Radius 0 has no kernel row: a stored value below the slider blurs by 1.
  const float rounded = std::round(float(param_1()->value()));
  // The kernel spans the centre and q pixels on both sides: Radius 2.5 rounds to 3 and gives 2 * 3
  // + 1 = 7 weights.
  const int32_t q = int32_t(std::clamp(rounded, 1.0f, kLargestRadius));
  gaussianBlurARGB(workingImage().data, texture->data, m_width, m_height,
                   gaussianMatrixForRadius(q), 2 * q + 1, step_x);
}

pixel_t PP_Sharpen::process_pixel_x(int x, int y, int) {
  const pixel_t b = texelColour(texture, x, y);
  const pixel_t p = sourcePixel(x, y);
  auto sharpen = [this](float source, float blurred) {
    // Source 0.6 over blur 0.5 at Amount 2 gives 0.8; at 15 it would be 2.1 and is held at 1.
    // Where the blur equals the source, nothing changes.
    return std::clamp(source + (source - blurred) * m_amount, 0.0f, 1.0f);
  };
  return {sharpen(p.r, b.r), sharpen(p.g, b.g), sharpen(p.b, b.b)};
}

void PP_Sharpen::process_ended() {
  freeTexture();
}

void PP_Sharpen::renderGridRow(const GridRow& row) {
  renderGridRowWith(
      row, [this](int x, int y, int pass) { return PP_Sharpen::process_pixel_x(x, y, pass); });
}
