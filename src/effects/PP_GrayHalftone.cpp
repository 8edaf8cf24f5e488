#include "effects/PP_GrayHalftone.h"

#include "effects/HalftoneOverlay.h"
#include "effects/TextureRows.h"

std::string PP_GrayHalftone::get_name() const {
  return localized("Gray Halftone");
}

std::string PP_GrayHalftone::get_categorie() const {
  return localized("Art");
}

PostProcessParameter* PP_GrayHalftone::param_1() {
  if (!m_param_1)
    m_param_1 =
        std::make_unique<PostProcessParameter>(localized("Size"), 0.0, double(0.3f), double(0.1f));
  return m_param_1.get();
}

void PP_GrayHalftone::prepare_for_process() {
  const Source source = workingSource();
  const int32_t w = source.width(), h = source.height();
  replaceTexture(w, h);
  if (w <= 0 || h <= 0 || source.data() == nullptr) return;

  halftone::overlayDots(source.data(), mp_tex->data, w, h,
                        float(param_1()->value() * 20.0 * double(source.scale())),
                        halftone::DotBase::Grey);
}

void PP_GrayHalftone::renderGridRow(const GridRow& row) {
  renderTextureRow(mp_tex, m_width, m_height, row);
}
