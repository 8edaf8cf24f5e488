#include "effects/PP_ColorHalftone.h"

#include "effects/HalftoneOverlay.h"
#include "effects/TextureRows.h"

std::string PP_ColorHalftone::get_name() const {
  return localized("Color Halftone");
}

std::string PP_ColorHalftone::get_categorie() const {
  return localized("Art");
}

PostProcessParameter* PP_ColorHalftone::param_1() {
  if (!m_param_1)
    m_param_1 = std::make_unique<PostProcessParameter>("Size", 0.0, double(0.3f), double(0.1f));
  return m_param_1.get();
}

void PP_ColorHalftone::prepare_for_process() {
  const Source source = workingSource();
  const int32_t w = source.width(), h = source.height();
  replaceTexture(w, h);
  if (w <= 0 || h <= 0 || source.data() == nullptr) return;

  halftone::overlayDots(source.data(), mp_tex->data, w, h,
                        float(param_1()->value() * 20.0 * double(source.scale())),
                        halftone::DotBase::Colour);
}

void PP_ColorHalftone::renderGridRow(const GridRow& row) {
  renderTextureRow(mp_tex, m_width, m_height, row);
}
