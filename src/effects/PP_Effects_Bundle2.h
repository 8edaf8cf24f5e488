#pragma once

#include "engine/PostProcess.h"

#include <string>

// Four noise and tint looks chosen by type:
//   0 "Night Vision Cam"  green colour-burn of the grey with random flicker grain
//   1 "Sanibel"           contrast and brightness, overlaid with deep blue, warm scale
//   2 "Mars"              contrasted grey hard-lit with a rust colour
//   3 "Griffin"           clamped contrast and brightness, overlaid with crimson
// Any other type is "PP_NV1", a test look that keeps the source colour.
class PP_Effects_Bundle2 : public PostProcess {
public:
  std::string get_name() const override;
  std::string get_categorie() const override;
  void prepare_for_process() override;
  // Type 0 "Brightness" 1..3 (1.5); types 1 and 3 "Contrast" 1..3 (1.2); type 2
  // "Contrast" 1..10 (4). Null for other types.
  PostProcessParameter* param_1() override;
  // Types 1 and 3 "Brightness" 0..0.5 (0.2); null otherwise.
  PostProcessParameter* param_2() override;
  pixel_t process_pixel_x(int x, int y, int pass) override;
  // The night-vision grain draws random numbers per pixel in visit order.
  bool isOrderIndependent() const override { return m_type != 0; }

private:
  pixel_t nightVision(int x, int y) const;
  pixel_t sanibel(int x, int y) const;
  pixel_t mars(int x, int y) const;
  pixel_t griffin(int x, int y) const;

  float m_prm1 = 0.0f;
  float m_prm2 = 0.0f;
};
