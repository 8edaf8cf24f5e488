#pragma once

#include "engine/PostProcess.h"
#include "kernels/Texture.h"

#include <string>

// Black-and-white cut: white where the picture blurred by the inner radius is darker
// than the picture blurred by the outer radius, black elsewhere. Type 0 "Linocut" works
// on the picture, any other type ("Linocut 2") on its negative.
class PP_Linocut : public PostProcess {
public:
  ~PP_Linocut() override;

  std::string get_name() const override;
  std::string get_categorie() const override;
  // "Inner Radius", 0 .. 20, default 3.
  PostProcessParameter* param_1() override;
  // "Outer Radius", 7 .. 200, default 10.
  PostProcessParameter* param_2() override;
  void prepare_for_process() override;
  pixel_t process_pixel_x(int x, int y, int pass) override;
  void process_ended() override;
  bool isOrderIndependent() const override { return true; }

private:
  void freeTextures();
  tex_t* blurredCopy(double radius) const;
  float meanAt(const tex_t* texture, float u, float v) const;

  tex_t* m_inner = nullptr;
  tex_t* m_outer = nullptr;

protected:
  void renderGridRow(const GridRow& row) override;
};
