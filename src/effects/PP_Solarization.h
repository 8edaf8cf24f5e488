#pragma once

#include "engine/PostProcess.h"

#include <string>

// Solarize: each channel folded at mid-grey (2 |p - 0.5|), then contrast around mid-grey.
class PP_Solarization : public PostProcess {
public:
  std::string get_name() const override;
  std::string get_categorie() const override;
  // "Contrast", 0.5 .. 2.0, default 1; read on every pixel.
  PostProcessParameter* param_1() override;
  void prepare_for_process() override;
  pixel_t process_pixel_x(int x, int y, int pass) override;
  bool isOrderIndependent() const override { return true; }
  bool this_filter_is_simply_color_modify() const override { return true; }

protected:
  void renderGridRow(const GridRow& row) override;
};
