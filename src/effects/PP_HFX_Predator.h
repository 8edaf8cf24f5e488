#pragma once

#include "engine/PostProcess.h"

#include <string>

// "Predator Vision": a thermal-camera palette in five bands by brightness, from dark
// blue through cyan, green and yellow to red for near-white.
class PP_HFX_Predator : public PostProcess {
public:
  std::string get_name() const override;
  std::string get_categorie() const override;
  pixel_t process_pixel_x(int x, int y, int pass) override;
  bool isOrderIndependent() const override { return true; }

protected:
  void renderGridRow(const GridRow& row) override;
};
