#pragma once

#include "engine/PostProcess.h"

#include <string>

// Tritone 2: shadows dark red, mid-tones white, highlights dark blue. The mean after contrast
// around mid-grey runs from the shadow colour to the mid colour and on to the highlight colour.
class PP_Tritone2 : public PostProcess {
public:
  std::string get_name() const override;
  std::string get_categorie() const override;
  // "Contrast", 0.1 .. 3.0, default 1: contrast applied before the mapping.
  PostProcessParameter* param_1() override;
  void prepare_for_process() override;
  pixel_t process_pixel_x(int x, int y, int pass) override;
  bool isOrderIndependent() const override { return true; }
  bool this_filter_is_simply_color_modify() const override { return true; }

private:
  pixel_t m_shadow_color{};
  pixel_t m_mid_color{};
  pixel_t m_hi_color{};
  double m_contrast = 0.0;

protected:
  void renderGridRow(const GridRow& row) override;
};
