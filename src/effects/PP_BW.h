#pragma once

#include "engine/PostProcess.h"

#include <string>

// Black and White: contrast around mid-grey, the channel mean, then overbrightened.
class PP_BW : public PostProcess {
public:
  std::string get_name() const override;
  std::string get_categorie() const override;
  // "Contrast", 0.5 .. 5.0, default 4.
  PostProcessParameter* param_1() override;
  // "Brightness", 1.0 .. 5.0, default 3: multiplies the grey.
  PostProcessParameter* param_2() override;
  void prepare_for_process() override;
  pixel_t process_pixel_x(int x, int y, int pass) override;
  bool isOrderIndependent() const override { return true; }
  bool this_filter_is_simply_color_modify() const override { return true; }

private:
  double m_contrast = 0.0;
  double m_overbright = 0.0;

protected:
  void renderGridRow(const GridRow& row) override;
};
