#include "effects/PP_OldCamera.h"

#include "engine/GridRowLoop.h"

#include "engine/ResourceNames.h"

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

void PP_OldCamera::setup_overlays() {
  const std::string name = ResourceNames::kOldCameraVignette;
  if (m_preview_mode)
    m_filter =
        ImageEditable::setup_overlay(name + ResourceNames::kSmallSuffix, preview_w, preview_h);
  else
    m_filter = ImageEditable::setup_overlay(name, m_width, m_height);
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
  if (!m_preview_mode) m_filter.reset();
  if (!m_filter) setup_overlays();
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
  if (!m_in_preview) m_filter.reset();
}

pixel_t PP_OldCamera::vignetteSample(int x, int y) const {
  if (!m_filter) return {0, 0, 0};
  const uint64_t w = m_filter->width(), h = m_filter->height();
  const bool transposed = (m_width > m_height && w < h) || (m_width < m_height && w > h);
  if (transposed) return m_filter->get_pixel_relative_x(y, x, m_height, m_width);
  return m_filter->get_pixel_relative_x(x, y, m_width, m_height);
}

pixel_t PP_OldCamera::process_pixel_x(int x, int y, int) {
  const pixel_t V = vignetteSample(x, y);
  const pixel_t src = sourcePixel(x, y);
  const float k = float(m_contrast);
  const vec3_t adjusted = {(src.r - 0.5f) * k + 0.5f, (src.g - 0.5f) * k + 0.5f,
                           (src.b - 0.5f) * k + 0.5f};
  const vec3_t yiq = matr4_rdot(adjusted, YIQMatrix);
  const vec3_t toned = matr4_rdot({yiq.x, kToneI, kToneQ}, inverseYIQ);
  auto darken = [this](float c, float v) {
    return float(double(c) * (double(v) * m_vignette * 3.0));
  };
  return {darken(toned.x, V.r), darken(toned.y, V.g), darken(toned.z, V.b)};
}

void PP_OldCamera::renderGridRow(const GridRow& row) {
  renderGridRowWith(
      row, [this](int x, int y, int pass) { return PP_OldCamera::process_pixel_x(x, y, pass); });
}
