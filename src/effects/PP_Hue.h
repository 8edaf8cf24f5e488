#pragma once

#include "engine/PostProcess.h"

#include <string>

// Turns the hue of every pixel by a fixed fraction of the colour wheel, keeping its
// saturation and lightness. Types 0..6: blue, green, pink, turquoise, purple, yellow, red;
// any other type leaves the hue as it is.
class PP_Hue : public PostProcess {
public:
  std::string get_name() const override;
  std::string get_categorie() const override;
  // "Amount", 0.1 .. 2.0, default 1: how far to move towards the turned colour.
  PostProcessParameter* param_1() override;
  void prepare_for_process() override;
  pixel_t process_pixel_x(int x, int y, int pass) override;
  bool isOrderIndependent() const override { return true; }
  bool this_filter_is_simply_color_modify() const override { return true; }

private:
  // The hue after the type's turn, wrapped once.
  float turnedHue(float hue) const;

  double m_saturation = 1.0;
  double m_amount = 1.0;

protected:
  void renderGridRow(const GridRow& row) override;
};
