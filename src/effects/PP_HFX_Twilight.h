#pragma once

#include "engine/PostProcess.h"

#include <string>

// "Twilight": half the saturation, brightened, colour-burnt with a pale blue, plus a
// soft glow.
class PP_HFX_Twilight : public PostProcess {
public:
  std::string get_name() const override;
  std::string get_categorie() const override;
  // "Brightness", 1 .. 2, default 1.15.
  PostProcessParameter* param_1() override;
  void prepare_for_process() override;
  pixel_t process_pixel_x(int x, int y, int pass) override;
  bool isOrderIndependent() const override { return true; }

private:
  double m_overbright = 0.0;

protected:
  void renderGridRow(const GridRow& row) override;
};
