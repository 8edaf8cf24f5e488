#pragma once

#include "engine/PostProcess.h"
#include "kernels/BlurCutGrid.h"
#include "kernels/Texture.h"

#include <memory>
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
  void buildTextures();
  int32_t radiusOf(double value) const;
  tex_t* blurredCopy(int32_t radius) const;
  float meanAt(const tex_t* texture, float u, float v) const;

  int32_t m_innerRadius = 0;
  int32_t m_outerRadius = 0;
  // The whole blurred textures: for the column-by-column pass and radii past what the
  // grid of cuts takes.
  tex_t* m_inner = nullptr;
  tex_t* m_outer = nullptr;
  // The cuts of the banded pass's grid, computed before its rows are stored.
  std::unique_ptr<BlurCutGrid> m_cuts;

protected:
  void prepareGridRows(int pass) override;
  void renderGridRow(const GridRow& row) override;
};
