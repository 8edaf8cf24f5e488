#pragma once

#include "engine/PostProcess.h"

#include <string>

// "B&W&Red Comics": high-contrast grey in which clearly red pixels keep, and
// exaggerate, their colour.
class PP_HFX_SinCity : public PostProcess {
public:
  std::string get_name() const override;
  std::string get_categorie() const override;
  // "Contrast", 1.0 .. 3.0, default 1.7.
  PostProcessParameter* param_1() override;
  // "Saturation", 1.0 .. 3.0, default 2.0: saturation of the kept reds.
  PostProcessParameter* param_2() override;
  void prepare_for_process() override;
  pixel_t process_pixel_x(int x, int y, int pass) override;
  bool isOrderIndependent() const override { return true; }

protected:
  void renderGridRow(const GridRow& row) override;
};
