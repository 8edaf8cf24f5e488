#include "effects/PP_Blur.h"

#include "engine/GridRowLoop.h"

#include "effects/TexelColour.h"
#include "effects/TextureRows.h"
#include "kernels/FastBlur.h"
#include "kernels/GridBoxBlur.h"
#include "kernels/WorkingImage.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
const char* const kNames[] = {"Blur", "Horizontal Blur", "Vertical Blur"};
constexpr int32_t kLargestGaussian = 1000;
} // namespace

PP_Blur::~PP_Blur() {
  freeTexture();
}

std::string PP_Blur::get_name() const {
  return localized(m_type >= 0 && m_type <= 2 ? kNames[m_type] : "none");
}

std::string PP_Blur::get_categorie() const {
  return localized("Blur");
}

PostProcessParameter* PP_Blur::param_1() {
  if (!m_param_1)
    m_param_1 = std::make_unique<PostProcessParameter>(localized("Amount"), 0.05, 1.0, 0.5);
  return m_param_1.get();
}

void PP_Blur::set_type(int32_t type) {
  PostProcess::set_type(type);
  if (type == 0) gaussianMatrixForRadius(100);
}

int32_t PP_Blur::boxRadius(int width, int height, double invertedAmount) {
  const double r = std::trunc(double(std::min(width, height)) / (invertedAmount * 120.0));
  // A stored Amount may invert below 0 (a negative radius) or to 0 (infinity); a box
  // wider than the picture blurs no further.
  if (!(r >= 1.0)) return 1;
  return int32_t(std::min(r, double(std::max({width, height, 1}))));
}

int32_t PP_Blur::gaussianRadius(int renderWidth, double amount) {
  // Small previews with a low Amount round to 0, which has no kernel row: blur by 1.
  const float q = std::round(float(double(renderWidth) * (amount * 15.0) / 1000.0));
  if (!(q >= 1.0f)) return 1;
  return q > float(kLargestGaussian) ? kLargestGaussian : int32_t(q);
}

void PP_Blur::freeTexture() {
  if (texture && texture != &m_sharedView) tex_free(texture);
  texture = nullptr;
  m_sharedBlur.reset();
  m_gridBlur = {};
}

void PP_Blur::prepareGridBlur(int32_t radiusY, int32_t radiusX) {
  const int32_t step = squareGridStep();
  const int32_t gridWidth = grid_count(m_width, step);
  std::shared_ptr<uint8_t[]> grid(
      new uint8_t[size_t(gridWidth) * size_t(grid_count(m_height, step)) * 4]);
  grid_box_blur(workingImage().data, m_width, m_height, m_width * 4, 4, radiusY, radiusX, step,
                grid.get(), gridWidth * 4);
  m_gridBlur = {std::move(grid), m_width, m_height, step};
}

void PP_Blur::prepare_for_process() {
  const double inverted = param_1()->get_inverted_value();
  freeTexture();
  const bool directional = m_type == 1 || m_type == 2;
  // The blur depends on the photo and the radius alone: previews and full-size renders of
  // one photo share it (a browser thumbnail, seldom followed by more, blurs for itself). Its
  // byte 0 is 0 where ours would be unset; nothing reads it.
  if (directional && !m_small_preview && workingImage().data != nullptr && m_width > 0 &&
      m_height > 0 && m_width == workingImage().width && m_height == workingImage().height &&
      WorkingImage::bytesPerPixel == 4) {
    const auto kind =
        m_type == 2 ? BlurredSourceCache::Kind::Vertical : BlurredSourceCache::Kind::Horizontal;
    m_sharedBlur = BlurredSourceCache::shared().picture(
        kind, workingImage().data, m_width, m_height, boxRadius(m_width, m_height, inverted));
    m_sharedView = {const_cast<uint8_t*>(m_sharedBlur.get()), m_width, m_height, 4};
    texture = &m_sharedView;
    return;
  }
  if (directional && squareGridStep() > 1 && workingImage().data != nullptr && m_width > 0 &&
      m_height > 0) {
    const int32_t r = boxRadius(m_width, m_height, inverted);
    prepareGridBlur(m_type == 2 ? r : 0, m_type == 1 ? r : 0);
    return;
  }
  texture = tex_create_empty(m_width, m_height, 4);
  if (workingImage().data == nullptr || m_width <= 0 || m_height <= 0) return;
  const int32_t row = m_width * 4;
  const int32_t r = boxRadius(m_width, m_height, inverted);
  switch (m_type) {
  case 2:
    fast_blur_argb(workingImage().data, texture->data, m_width, m_height, row, row, r, 0);
    break;
  case 1:
    fast_blur_argb(workingImage().data, texture->data, m_width, m_height, row, row, 0, r);
    break;
  case 0: {
    const int32_t q = gaussianRadius(m_preview_mode ? preview_w : m_width, param_1()->value());
    std::memset(texture->data, 0, size_t(m_width) * size_t(m_height) * 4);
    gaussianBlurARGB(workingImage().data, texture->data, m_width, m_height,
                     gaussianMatrixForRadius(q), 2 * q + 1, step_x);
    break;
  }
  default:
    // No blur of its own: show the picture as it is rather than unset bytes.
    std::memcpy(texture->data, workingImage().data, size_t(m_width) * size_t(m_height) * 4);
    break;
  }
}

pixel_t PP_Blur::process_pixel_x(int x, int y, int) {
  if (m_gridBlur) return texelColour(m_gridBlur, x, y);
  return texelColour(texture, x, y);
}

void PP_Blur::process_ended() {
  freeTexture();
}

void PP_Blur::renderGridRow(const GridRow& row) {
  if (texture && texture->width == workingImage().width &&
      texture->height == workingImage().height) {
    renderTextureRow(texture, workingImage().width, workingImage().height, row);
    return;
  }
  renderGridRowWith(
      row, [this](int x, int y, int pass) { return PP_Blur::process_pixel_x(x, y, pass); });
}
