#pragma once

#include "engine/PostProcess.h"

#include <string>

// "Alien Skin": hues turned half way round the circle and saturation raised, contrast
// around mid-grey, plus a soft glow.
class PP_HFX_Avatar : public PostProcess {
public:
  std::string get_name() const override;
  std::string get_categorie() const override;
  // "Contrast", 1.1 .. 2, default 1.35.
  PostProcessParameter* param_1() override;
  void prepare_for_process() override;
  pixel_t process_pixel_x(int x, int y, int pass) override;
  bool isOrderIndependent() const override { return true; }

private:
  double m_contrast = 0.0;

protected:
  void renderGridRow(const GridRow& row) override;
};
