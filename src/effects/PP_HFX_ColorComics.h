#pragma once

#include "engine/PostProcess.h"

#include <string>

// "Color Comics": half-saturated colour darkened along edges in Posterize steps, with
// contrast raised.
class PP_HFX_ColorComics : public PostProcess {
public:
  std::string get_name() const override;
  std::string get_categorie() const override;
  // "Posterize", 3 .. 16, default 12: the steps of the edge darkening.
  PostProcessParameter* param_1() override;
  // "Contrast", 1.2 .. 3, default 1.3.
  PostProcessParameter* param_2() override;
  void prepare_for_process() override;
  pixel_t process_pixel_x(int x, int y, int pass) override;
  bool isOrderIndependent() const override { return true; }

private:
  int m_posterize = 1;
  double m_contrast = 0.0;

protected:
  void renderGridRow(const GridRow& row) override;
};
