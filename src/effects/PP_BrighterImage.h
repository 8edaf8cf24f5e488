/*
 * Declares a look that can be computed for a single pixel or a whole grid row, and reports through
 * two flags that its pixels may be visited in any order and that it only modifies colour.
 */
#pragma once

#include "engine/PostProcess.h"

#include <string>

// Brightness: every channel multiplied by one factor.
class PP_BrighterImage : public PostProcess {
public:
  std::string get_name() const override;
  std::string get_categorie() const override;
  // "Brightness", 0.1 .. 3.0, default 1.4.
  PostProcessParameter* param_1() override;
  void prepare_for_process() override;
  pixel_t process_pixel_x(int x, int y, int pass) override;
  bool isOrderIndependent() const override { return true; }
  bool this_filter_is_simply_color_modify() const override { return true; }

private:
  double m_brightness = 0.0;

protected:
  void renderGridRow(const GridRow& row) override;
};
