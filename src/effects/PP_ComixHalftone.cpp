#include "effects/PP_ComixHalftone.h"

#include "effects/HalftoneMath.h"
#include "kernels/Halftone.h"

namespace {
// The edge blur keeps its size in preview runs.
constexpr float kEdgeRadius = 4.0f;
constexpr float kEdgeGain = 4.0f;
} // namespace

std::string PP_ComixHalftone::get_name() const {
  return localized("Comix Halftone");
}

std::string PP_ComixHalftone::get_categorie() const {
  return localized("Art");
}

PostProcessParameter* PP_ComixHalftone::param_1() {
  if (!m_param_1)
    m_param_1 = std::make_unique<PostProcessParameter>(localized("Colors"), 0.0, 1.0, 0.5);
  return m_param_1.get();
}

PostProcessParameter* PP_ComixHalftone::param_2() {
  if (!m_param_2)
    m_param_2 = std::make_unique<PostProcessParameter>(localized("Size"), 0.0, 1.0, double(0.3f));
  return m_param_2.get();
}

void PP_ComixHalftone::prepare_for_process() {
  const Source source = workingSource();
  const int32_t w = source.width(), h = source.height();
  replaceTexture(w, h);
  if (w <= 0 || h <= 0 || source.data() == nullptr) return;

  tex_t* dots = tex_create_empty(w, h, 4);
  const int32_t step = halftone::posterizeStep(param_1()->value());
  smart_posterize(source.data(), mp_tex->data, w, h, step, 10, 256);
  color_halftone(mp_tex->data, dots->data, w, h,
                 float(param_2()->value() * 5.0 * double(source.scale())));
  halftone::darkenEdges(source.data(), dots->data, w, h, kEdgeRadius, kEdgeGain);

  const size_t count = size_t(w) * size_t(h);
  for (size_t i = 0; i < count; ++i) {
    uint8_t* base = mp_tex->data + i * 4;
    const uint8_t* blend = dots->data + i * 4;
    for (int c = 1; c <= 3; ++c)
      base[c] = halftone::overlayByte(base[c] / 255.0, blend[c] / 255.0);
  }
  tex_free(dots);
}
