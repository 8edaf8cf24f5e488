#include "effects/PP_ComixHalftone.h"

#include "effects/HalftoneMath.h"
#include "effects/TextureRows.h"
#include "kernels/Halftone.h"

namespace {
// The edge blur keeps its size in preview runs.
constexpr float kEdgeRadius = 4.0f;
constexpr float kEdgeGain = 4.0f;

// Overlays each dot byte on the posterised byte beneath it, in place of the dot; byte 0
// takes the posterised byte 0.
void overlayRows(const uint8_t* base, uint8_t* dots, size_t count) {
  const uint8_t* overlay = halftone::overlayTable();
  for (size_t i = 0; i < count; ++i, base += 4, dots += 4) {
    dots[0] = base[0];
    for (int c = 1; c <= 3; ++c)
      dots[c] = overlay[size_t(base[c]) * 256 + dots[c]];
  }
}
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

  const int32_t step = halftone::posterizeStep(param_1()->value());
  smart_posterize(source.data(), mp_tex->data, w, h, step, 10, 256);
  // The halftone reads the posterised picture to its end, so the finished look goes to
  // the dots' texture, which then takes the posterised one's place.
  tex_t* dots = tex_create_empty(w, h, 4);
  const uint8_t* posterized = mp_tex->data;
  color_halftone(posterized, dots->data, w, h,
                 float(param_2()->value() * 5.0 * double(source.scale())),
                 [&](int32_t first, int32_t end) {
                   halftone::darkenEdgeRows(source.data(), dots->data, w, h, first, end,
                                            kEdgeRadius, kEdgeGain);
                   const size_t at = size_t(first) * size_t(w) * 4;
                   overlayRows(posterized + at, dots->data + at, size_t(end - first) * size_t(w));
                 });
  freeTexture();
  mp_tex = dots;
}

void PP_ComixHalftone::renderGridRow(const GridRow& row) {
  renderTextureRow(mp_tex, m_width, m_height, row);
}
