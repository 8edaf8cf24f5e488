#pragma once

#include "engine/PostProcess.h"
#include "kernels/Texture.h"

#include <cstdint>
#include <string>

// Blurs that grow with the distance from a sharp region. Types:
//   0 "Radial Blur"       around the effect centre
//   1 "Tilt-Shift"        around the centre's row
//   2 "Upper Tilt-Shift"  around the top row
//   3 "Upper Tilt-Shift"  around the row below the bottom one
// Any other type is "AAAProblem!" and keeps the picture.
class PP_RadialBlur : public PostProcess {
public:
  ~PP_RadialBlur() override;

  std::string get_name() const override;
  std::string get_categorie() const override;
  bool isCenterSupported() const override { return m_type == 0 || m_type == 1; }
  // "Amount", 0 .. 0.5, default 0.45 (type 0) or 0.32: more blur towards 0.5.
  PostProcessParameter* param_1() override;
  // "Range", 0.005 .. 0.5, default 0.04: the sharp distance, a share of the longer side.
  PostProcessParameter* param_2() override;
  void prepare_for_process() override;
  pixel_t process_pixel_x(int x, int y, int pass) override;
  void process_ended() override;
  bool isOrderIndependent() const override { return true; }

  // The largest box radius for an image of width × height at the inverted Amount.
  static int32_t maximumRadius(int width, int height, float invertedAmount);
  // The sharp distance: trunc(Range × longer side).
  static int32_t sharpDistance(int width, int height, double range);

private:
  void freeTexture();

  tex_t* texture = nullptr;

protected:
  void renderGridRow(const GridRow& row) override;
};
