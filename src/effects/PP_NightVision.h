#pragma once

#include "engine/PostProcess.h"

#include <string>

// "Night Vision": lifts the shadows. Where the blurred luminance is 0.4 or less, the
// pixel is multiplied by Amount x 3 (L - 0.5)^2 + 1; brighter areas stay as they are.
class PP_NightVision : public PostProcess {
public:
  std::string get_name() const override;
  std::string get_categorie() const override;
  // "Amount", 1 .. 10, default 5.
  PostProcessParameter* param_1() override;
  void prepare_for_process() override;
  pixel_t process_pixel_x(int x, int y, int pass) override;
  bool isOrderIndependent() const override { return true; }

private:
  float m_param1v = 0.0f;
  float m_param2v = 0.0f; // the look has no second parameter: always 0

protected:
  void renderGridRow(const GridRow& row) override;
};
