/*
 * Blurs the whole picture once per run into a texture, then answers pixel and row requests by
 * reading that texture. prepare_for_process turns the parameters into a largest radius and a sharp
 * distance and picks the blur by m_type. The object owns the texture: it lives from
 * prepare_for_process to process_ended, and pixels can only be asked for in between.
 */
#include "effects/PP_RadialBlur.h"

#include "engine/GridRowLoop.h"

#include "effects/TexelColour.h"
#include "kernels/DirectionalBlur.h"
#include "kernels/WorkingImage.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// A double limited to the 32-bit range (NaN gives `fallback`).
int32_t boundedInt(double v, int32_t fallback) {
  // Only NaN differs from itself. It has to go first, since clamp would let it through and
  // converting it to an integer is undefined.
  if (!(v == v)) return fallback;
  return int32_t(std::clamp(v, -2147483648.0, 2147483647.0));
}

} // namespace

PP_RadialBlur::~PP_RadialBlur() {
  freeTexture();
}

std::string PP_RadialBlur::get_name() const {
  switch (m_type) {
  case 0:
    return localized("Radial Blur");
  case 1:
    return localized("Tilt-Shift");
  case 2:
  case 3:
    return localized("Upper Tilt-Shift");
  default:
    return localized("AAAProblem!");
  }
}

std::string PP_RadialBlur::get_categorie() const {
  return localized("Blur");
}

PostProcessParameter* PP_RadialBlur::param_1() {
  // The default follows m_type at the first call; the parameter is then kept, even if the type
  // changes later.
  if (!m_param_1)
    m_param_1 = std::make_unique<PostProcessParameter>(localized("Amount"), 0.0, 0.5,
                                                       m_type == 0 ? 0.45 : 0.32);
  return m_param_1.get();
}

PostProcessParameter* PP_RadialBlur::param_2() {
  if (!m_param_2)
    m_param_2 = std::make_unique<PostProcessParameter>(localized("Range"), 0.005, 0.5, 0.04);
  return m_param_2.get();
}

int32_t PP_RadialBlur::maximumRadius(int width, int height, float invertedAmount) {
  const double q = invertedAmount < 0.02f ? 0.9999999776482582 : double(invertedAmount) * 50.0;
  const double m = std::trunc(double(std::min(width, height)) * 0.25 / q);
  return std::max(boundedInt(m, 1), 1);
}

int32_t PP_RadialBlur::sharpDistance(int width, int height, double range) {
  // For 800 × 600 at Range 0.04 this is 32 pixels.
  return boundedInt(std::trunc(range * double(std::max(width, height))), 0);
}

void PP_RadialBlur::freeTexture() {
  if (texture) tex_free(texture);
  // Cleared so that a second call, such as the destructor's after process_ended, does not free it
  // twice.
  texture = nullptr;
}

void PP_RadialBlur::prepare_for_process() {
  freeTexture();
  const float a = param_1()->get_inverted_value();
  texture = tex_create_empty(m_width, m_height, 4);
  if (workingImage().data == nullptr || m_width <= 0 || m_height <= 0) return;
  const int32_t M = maximumRadius(m_width, m_height, a);
  const int32_t F = sharpDistance(m_width, m_height, param_2()->value());
  const int32_t row = m_width * 4;
  const graphics::Point centre = newEffectCenter();
  const int32_t cx = boundedInt(centre.x, 0), cy = boundedInt(centre.y, 0);
  switch (m_type) {
  case 0:
    blur_radial_argb(workingImage().data, texture->data, m_width, m_height, row, row, cx, cy, M, F);
    break;
  case 1:
    blur_vertical_argb(workingImage().data, texture->data, m_width, m_height, row, row, cy, M, F);
    break;
  case 2:
    blur_vertical_argb(workingImage().data, texture->data, m_width, m_height, row, row, 0, M, F);
    break;
  case 3:
    blur_vertical_argb(workingImage().data, texture->data, m_width, m_height, row, row,
                       workingImage().height, M, F);
    break;
  default:
    // No blur of its own: show the picture as it is rather than unset bytes.
    std::memcpy(texture->data, workingImage().data, size_t(m_width) * size_t(m_height) * 4);
    break;
  }
}

pixel_t PP_RadialBlur::process_pixel_x(int x, int y, int) {
  return texelColour(texture, x, y);
}

void PP_RadialBlur::process_ended() {
  freeTexture();
}

void PP_RadialBlur::renderGridRow(const GridRow& row) {
  // The qualified name calls this class's version directly, without virtual dispatch for each
  // pixel.
  renderGridRowWith(
      row, [this](int x, int y, int pass) { return PP_RadialBlur::process_pixel_x(x, y, pass); });
}
