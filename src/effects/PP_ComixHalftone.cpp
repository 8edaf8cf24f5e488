#include "effects/PP_ComixHalftone.h"

#include "effects/HalftoneMath.h"
#include "effects/TextureRows.h"
#include "kernels/Halftone.h"
#include "kernels/KernelThreads.h"

namespace {
// The edge blur keeps its size in preview runs.
constexpr float kEdgeRadius = 4.0f;
constexpr float kEdgeGain = 4.0f;
constexpr int kMinBandRows = 16;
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

  const uint8_t* overlay = halftone::overlayTable();
  runInRowBands(h, kMinBandRows, int64_t(w) * 4, [&](int first, int end) {
    const size_t at = size_t(first) * size_t(w) * 4;
    uint8_t* base = mp_tex->data + at;
    const uint8_t* blend = dots->data + at;
    for (size_t i = 0, count = size_t(end - first) * size_t(w); i < count;
         ++i, base += 4, blend += 4)
      for (int c = 1; c <= 3; ++c)
        base[c] = overlay[size_t(base[c]) * 256 + blend[c]];
  });
  tex_free(dots);
}

void PP_ComixHalftone::renderGridRow(const GridRow& row) {
  renderTextureRow(mp_tex, m_width, m_height, row);
}
