#pragma once

#include "engine/PostProcess.h"

#include <string>

// Symmetry Quad: the top-left quarter mirrored into the other three.
class PP_SimmetryQuad : public PostProcess {
public:
  std::string get_name() const override;
  std::string get_categorie() const override;
  pixel_t process_pixel_x(int x, int y, int pass) override;
  bool isOrderIndependent() const override { return true; }

protected:
  void renderGridRow(const GridRow& row) override;
};
