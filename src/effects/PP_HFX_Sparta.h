#pragma once

#include "engine/PostProcess.h"

#include <array>
#include <string>

// "Sparta": contrast and brightness, most of the colour taken out, and a bronze overlay.
class PP_HFX_Sparta : public PostProcess {
public:
  std::string get_name() const override;
  std::string get_categorie() const override;
  // "Contrast", 1.2 .. 2.0, default 1.35.
  PostProcessParameter* param_1() override;
  // "Brightness", 1.0 .. 2.0, default 1.2.
  PostProcessParameter* param_2() override;
  void prepare_for_process() override;
  pixel_t process_pixel_x(int x, int y, int pass) override;
  bool isOrderIndependent() const override { return true; }

private:
  double m_contrast = 1.35;
  double m_overbright = 1.2;
  // The contrast-and-brightness lift of each channel byte, for the row loop of builds
  // without SSE2 (the lanes work it out as they go).
  std::array<float, 256> m_lifted{};

protected:
  void renderGridRow(const GridRow& row) override;
};
