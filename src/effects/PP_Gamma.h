#pragma once

#include "engine/PostProcess.h"

#include <string>

// Gamma: each channel raised to 1 / Gamma, never above 1.
class PP_Gamma : public PostProcess {
public:
  std::string get_name() const override;
  std::string get_categorie() const override;
  // "Gamma", 0.1 .. 1.9, default 1; read on every pixel.
  PostProcessParameter* param_1() override;
  void prepare_for_process() override;
  pixel_t process_pixel_x(int x, int y, int pass) override;
  bool isOrderIndependent() const override { return true; }
  bool this_filter_is_simply_color_modify() const override { return true; }

protected:
  void renderGridRow(const GridRow& row) override;
};
