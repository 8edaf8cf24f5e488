#pragma once

#include "engine/PostProcess.h"
#include "kernels/GaussianBlur.h"
#include "kernels/Texture.h"

#include <cstdint>
#include <string>

// Unsharp mask: the picture pushed away from its Gaussian blur, clamped to 0..1.
class PP_Sharpen : public PostProcess {
public:
  ~PP_Sharpen() override;

  std::string get_name() const override;
  std::string get_categorie() const override;
  // "Radius", 1 .. 5, default 1: the blur radius in pixels (rounded).
  PostProcessParameter* param_1() override;
  // "Amount", 0 .. 15, default 1: how far from the blur.
  PostProcessParameter* param_2() override;
  void prepare_for_process() override;
  pixel_t process_pixel_x(int x, int y, int pass) override;
  void process_ended() override;
  bool isOrderIndependent() const override { return true; }
  bool this_filter_is_simply_color_modify() const override { return true; }

  const float* gaussianMatrixForRadius(uint64_t radius) {
    return m_kernels.gaussianMatrixForRadius(radius);
  }

private:
  void freeTexture();

  tex_t* texture = nullptr;
  float m_amount = 0.0f;
  GaussianKernelCache m_kernels;

protected:
  void renderGridRow(const GridRow& row) override;
};
