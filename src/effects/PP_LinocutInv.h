#pragma once

#include "engine/PostProcess.h"

#include <cstdint>
#include <string>

// "Linocut 2": black where the box mean of the inner radius is darker than the box mean
// of the outer radius, white elsewhere; the means are read from the working image per
// pixel.
class PP_LinocutInv : public PostProcess {
public:
  std::string get_name() const override;
  std::string get_categorie() const override;
  // "Inner Radius", 1 .. 3, default 1.5.
  PostProcessParameter* param_1() override;
  // "Outer Radius", 3 .. 12, default 3.2.
  PostProcessParameter* param_2() override;
  void prepare_for_process() override;
  pixel_t process_pixel_x(int x, int y, int pass) override;
  bool isOrderIndependent() const override { return true; }

private:
  int32_t m_inner_radius = 1;
  int32_t m_outer_radius = 3;

protected:
  void renderGridRow(const GridRow& row) override;
};
