#pragma once

#include "engine/PostProcess.h"

#include <string>

// "3D Effect": a red/cyan anaglyph made by taking red from Amount x 20 pixels to the
// right (the last column beyond the edge).
class PP_3DEffect : public PostProcess {
public:
  std::string get_name() const override;
  std::string get_categorie() const override;
  // "Amount", 0 .. 1, default 0.5.
  PostProcessParameter* param_1() override;
  void prepare_for_process() override;
  pixel_t process_pixel_x(int x, int y, int pass) override;
  bool isOrderIndependent() const override { return true; }
  bool this_filter_is_simply_color_modify() const override { return true; }

private:
  float m_amount = 0.0f; // the shift in pixels

protected:
  void renderGridRow(const GridRow& row) override;
};
