#pragma once

#include "engine/PostProcess.h"

#include <string>

// Five catalogue looks and four offset looks chosen by type:
//   0 "Color Reprint"     three self-overlays plus half the source, mixed by Amount
//   1 "Abstract Contours" white jittered edges on black; Scale widens the sample spread
//   2 "B&W Magazine"      contrast around mid-grey, then grey
//   3 "Amsterdam"         the same contrast, then reduced saturation
//   4 "Hippie"            a stronger contrast, then raised saturation
//   5 .. 8                the source shifted by a fixed colour offset times Scale
// Any other type passes the source through.
class PP_ColorModify : public PostProcess {
public:
  std::string get_name() const override;
  std::string get_categorie() const override;
  PostProcessParameter* param_1() override;
  PostProcessParameter* param_2() override;
  void prepare_for_process() override;
  pixel_t process_pixel_x(int x, int y, int pass) override;
  // Abstract Contours draws random numbers per pixel; the others read only their pixel.
  bool isOrderIndependent() const override { return m_type != 1; }
  bool this_filter_is_simply_color_modify() const override { return m_type != 1; }

private:
  pixel_t colorReprint(pixel_t c) const;
  pixel_t contrastThenSaturation(pixel_t c, double gain, float saturation) const;

  double m_float_param1 = 0.0;
  double m_float_param2 = 0.0;
};
