#pragma once

#include "engine/PostProcess.h"

#include <string>

// A coloured lens: contrast around mid-grey, then each channel scaled by the lens colour.
// Types 0..9 pick the lens (red, green, blue, lilac, violet, pink, orange, yellow, light
// green, turquoise); any other type looks through the turquoise glass.
class PP_LensFilter : public PostProcess {
public:
  static constexpr int kLensCount = 10;

  // The lens colour of `type`, each channel a byte value / 255.
  static pixel_t lensColor(int type);
  // "Red Lense" .. "Turquoise Lense" for types 0..9, null for any other type.
  static const char* lensName(int type);

  std::string get_name() const override;
  std::string get_categorie() const override;
  // "Contrast", -0.4 .. 0.4, default 0: added to the built-in contrast of 1.35.
  PostProcessParameter* param_1() override;
  void prepare_for_process() override;
  pixel_t process_pixel_x(int x, int y, int pass) override;
  bool isOrderIndependent() const override { return true; }

protected:
  void renderGridRow(const GridRow& row) override;

private:
  // The run's contrast and lens colour, read once in prepare_for_process.
  float m_contrast = 1.35f;
  pixel_t m_lens{};
};
