#pragma once

#include "engine/PostProcess.h"

#include <string>

// Symmetry Horizontal: the top half mirrored onto the bottom about row height / 2.
class PP_SimmetryHorizontal : public PostProcess {
public:
  std::string get_name() const override;
  std::string get_categorie() const override;
  pixel_t process_pixel_x(int x, int y, int pass) override;
  bool isOrderIndependent() const override { return true; }

protected:
  void renderGridRow(const GridRow& row) override;
};
