#pragma once

#include "engine/PostProcess.h"

#include <string>

// Less Colors: saturation scaled down (or up) around a weighted grey.
class PP_LessColors : public PostProcess {
public:
  std::string get_name() const override;
  std::string get_categorie() const override;
  // "Saturation", 0.0 .. 2.5, default 0.5.
  PostProcessParameter* param_1() override;
  void prepare_for_process() override;
  pixel_t process_pixel_x(int x, int y, int pass) override;
  bool isOrderIndependent() const override { return true; }
  bool this_filter_is_simply_color_modify() const override { return true; }

private:
  double m_saturation = 0.0;

protected:
  void renderGridRow(const GridRow& row) override;
};
