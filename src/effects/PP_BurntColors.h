#pragma once

#include "engine/PostProcess.h"

#include <array>
#include <string>

// Burnt Colors: strong contrast and saturation, both scaled by Amount, plus a brightness
// offset.
class PP_BurntColors : public PostProcess {
public:
  std::string get_name() const override;
  std::string get_categorie() const override;
  // "Amount", 0.3 .. 1.5, default 1: contrast 3 x Amount, saturation 4 x Amount.
  PostProcessParameter* param_1() override;
  // "Brightnes", 0.0 .. 0.5, default 0: added to every channel.
  PostProcessParameter* param_2() override;
  void prepare_for_process() override;
  pixel_t process_pixel_x(int x, int y, int pass) override;
  bool isOrderIndependent() const override { return true; }
  bool this_filter_is_simply_color_modify() const override { return true; }

private:
  // Saturation, then the brightness offset, of the contrasted colour t.
  static pixel_t saturatedAndLifted(pixel_t t, float saturation, double brightnes);

  double m_scale = 0.0;
  double m_brightnes = 0.0;
  // The contrasted channel value of each source byte.
  std::array<float, 256> m_contrastOfByte{};

protected:
  void renderGridRow(const GridRow& row) override;
};
