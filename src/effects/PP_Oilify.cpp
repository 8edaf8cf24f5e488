/*
 * Runs the oil filter once over the working source and leaves its result in the effect's texture,
 * ready before any drawing.
 */
#include "effects/PP_Oilify.h"

#include "kernels/OilWatercolour.h"

std::string PP_Oilify::get_name() const {
  return localized("Oilify");
}

std::string PP_Oilify::get_categorie() const {
  return localized("_research");
}

PostProcessParameter* PP_Oilify::param_1() {
  if (!m_param_1)
    m_param_1 = std::make_unique<PostProcessParameter>(localized("Size"), 0.0, 1.0, double(0.2f));
  return m_param_1.get();
}

void PP_Oilify::prepare_for_process() {
  const Source source = workingSource();
  const int32_t w = source.width(), h = source.height();
  replaceTexture(w, h);
  // The texture is already replaced here, so an empty source still leaves one of matching size.
  if (w <= 0 || h <= 0 || source.data() == nullptr) return;
  oilify(source.data(), mp_tex->data, w, h, float(param_1()->value() * 50.0));
}
