/*
 * Hands back what sourcePixel reads, for single pixels and for rows alike, because the row path
 * runs the same per-pixel method.
 */
#include "effects/PP_Eff1.h"

#include "engine/GridRowLoop.h"

#include "effects/IntegerHsv.h"
#include "effects/PP_Sepia.h"

std::string PP_Eff1::get_name() const {
  return localized("Test1");
}

std::string PP_Eff1::get_categorie() const {
  return localized("Test");
}

PostProcessParameter* PP_Eff1::param_1() {
  if (!m_param_1)
    m_param_1 = std::make_unique<PostProcessParameter>(localized("Amount"), 0.0, 1.0, 1.0);
  return m_param_1.get();
}

void PP_Eff1::prepare_for_process() {
  int value = 0;
  getHsv(PP_Sepia::kSepiaRed, PP_Sepia::kSepiaGreen, PP_Sepia::kSepiaBlue, &sepiaH, &sepiaS,
         &value);
}

pixel_t PP_Eff1::process_pixel_x(int x, int y, int) {
  return sourcePixel(x, y);
}

// The qualified call is bound at compile time, so a subclass's process_pixel_x would not be
// reached from here.
void PP_Eff1::renderGridRow(const GridRow& row) {
  renderGridRowWith(
      row, [this](int x, int y, int pass) { return PP_Eff1::process_pixel_x(x, y, pass); });
}
