#pragma once

#include "engine/PostProcess.h"

#include <string>

// Re-colours the luminance of every pixel with a fixed sepia hue and saturation.
class PP_Sepia : public PostProcess {
public:
  // The sepia colour whose hue and saturation the look uses.
  static constexpr int kSepiaRed = 162, kSepiaGreen = 128, kSepiaBlue = 101;

  std::string get_name() const override;
  std::string get_categorie() const override;
  // "Amount", 0.0 .. 1.1, default 1: how far to move towards the sepia colour.
  PostProcessParameter* param_1() override;
  void prepare_for_process() override;
  pixel_t process_pixel_x(int x, int y, int pass) override;
  bool isOrderIndependent() const override { return true; }
  bool this_filter_is_simply_color_modify() const override { return true; }

private:
  int sepiaH = 0;
  int sepiaS = 0;
};
