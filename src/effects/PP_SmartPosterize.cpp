/*
 * Builds the whole result in advance: prepare_for_process posterizes the working picture into the
 * texture, then darkens its edges there. The two parameters are created on first use and kept by
 * the object.
 */
#include "effects/PP_SmartPosterize.h"

#include "effects/HalftoneMath.h"
#include "kernels/Halftone.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr float kEdgeRadius = 2.0f;
constexpr float kEdgeGain = 8.0f;
} // namespace

std::string PP_SmartPosterize::get_name() const {
  return localized("Smart Posterize");
}

std::string PP_SmartPosterize::get_categorie() const {
  return localized("Hidden");
}

PostProcessParameter* PP_SmartPosterize::param_1() {
  if (!m_param_1)
    m_param_1 = std::make_unique<PostProcessParameter>(localized("Colors"), 0.0, 1.0, 0.5);
  return m_param_1.get();
}

PostProcessParameter* PP_SmartPosterize::param_2() {
  if (!m_param_2)
    m_param_2 = std::make_unique<PostProcessParameter>(localized("Softness"), 0.0, 1.0, 0.5);
  return m_param_2.get();
}

void PP_SmartPosterize::prepare_for_process() {
  const Source source = workingSource();
  const int32_t w = source.width(), h = source.height();
  replaceTexture(w, h);
  if (w <= 0 || h <= 0 || source.data() == nullptr) return;

  // Must stay before darkenEdges, which works on the texture that smart_posterize fills.
  const int32_t step = halftone::posterizeStep(param_1()->value());
  // A stored Softness far outside 0..1 must not overflow the fixed-point contrast.
  const double contrast = std::clamp(std::trunc((param_2()->value() + 1.0) * 256.0), 0.0, 65536.0);
  smart_posterize(source.data(), mp_tex->data, w, h, step, 10, int32_t(contrast));
  // A preview's radius follows the scale of its source, so outlines keep their width relative to
  // the picture.
  const float radius = m_preview_mode ? kEdgeRadius * source.scale() : kEdgeRadius;
  halftone::darkenEdges(source.data(), mp_tex->data, w, h, radius, kEdgeGain);
}
