#pragma once

#include "engine/PostProcess.h"

#include <string>

// Aged: a warm grey (red and green 0.1 above blue) darkened towards the edges by an
// elliptical vignette, with contrast around mid-grey.
class PP_Aged : public PostProcess {
public:
  std::string get_name() const override { return "Aged"; }
  std::string get_categorie() const override { return "Vintage"; }
  // "Contrast", -0.75 .. 0.5, default -0.25; the factor is value + 1. Read on every pixel.
  PostProcessParameter* param_1() override;
  void prepare_for_process() override;
  pixel_t process_pixel_x(int x, int y, int pass) override;
  void process_ended() override {}
  bool isOrderIndependent() const override { return true; }
  bool this_filter_is_simply_color_modify() const override { return true; }

private:
  float m_amount = 0.0f;

protected:
  void renderGridRow(const GridRow& row) override;
};
