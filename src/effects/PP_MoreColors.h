/*
 * Declares a colour look whose output pixel depends only on the source pixel at the same place and
 * on the factor stored by prepare_for_process, so pixels can be computed in any order.
 */
#pragma once

#include "engine/PostProcess.h"

#include <string>

// Saturation: saturation scaled up (or down) around a weighted grey.
class PP_MoreColors : public PostProcess {
public:
  std::string get_name() const override;
  std::string get_categorie() const override;
  // "Saturation", 0.0 .. 3.0, default 2.2.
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
