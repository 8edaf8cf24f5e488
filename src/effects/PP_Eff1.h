#pragma once

#include "engine/PostProcess.h"

#include <string>

// A test look that passes the picture through unchanged. No catalogue entry builds it.
class PP_Eff1 : public PostProcess {
public:
  std::string get_name() const override;
  std::string get_categorie() const override;
  // "Amount", 0.0 .. 1.0, default 1 (unused).
  PostProcessParameter* param_1() override;
  void prepare_for_process() override;
  pixel_t process_pixel_x(int x, int y, int pass) override;
  bool isOrderIndependent() const override { return true; }
  bool this_filter_is_simply_color_modify() const override { return true; }

private:
  int sepiaH = 0;
  int sepiaS = 0;

protected:
  void renderGridRow(const GridRow& row) override;
};
