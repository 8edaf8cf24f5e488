#pragma once

#include "engine/PostProcess.h"

#include <string>

// Symmetry Vertical: the left half mirrored onto the right about column width / 2.
class PP_SimmetryVertical : public PostProcess {
public:
  std::string get_name() const override { return "Symmetry Vertical"; }
  std::string get_categorie() const override;
  pixel_t process_pixel_x(int x, int y, int pass) override;
  bool isOrderIndependent() const override { return true; }

protected:
  void renderGridRow(const GridRow& row) override;
};
