/*
 * Declares a grey filter whose pixels each depend on their own source pixel and the stored
 * contrast alone, so they can be visited in any order.
 */
#pragma once

#include "engine/PostProcess.h"

#include <string>

// Grayscale: a weighted grey (weights summing to 1.03) with contrast around mid-grey.
class PP_BlackAndWhite : public PostProcess {
public:
  std::string get_name() const override { return "Grayscale"; }
  std::string get_categorie() const override { return "Black&White"; }
  // "Contrast", 0.4 .. 2.0, default 1.
  PostProcessParameter* param_1() override;
  void prepare_for_process() override;
  pixel_t process_pixel_x(int x, int y, int pass) override;
  bool isOrderIndependent() const override { return true; }
  bool this_filter_is_simply_color_modify() const override { return true; }

private:
  // Set by prepare_for_process, which must run before pixels are rendered.
  double m_contrast = 0.0;

protected:
  void renderGridRow(const GridRow& row) override;
};
