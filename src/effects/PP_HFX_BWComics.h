#pragma once

#include "engine/PostProcess.h"

#include <string>

// "B&W Comics": half-saturated colour darkened along edges in twelve steps, contrast
// raised, then grey.
class PP_HFX_BWComics : public PostProcess {
public:
  std::string get_name() const override;
  std::string get_categorie() const override;
  // "Contrast", 1.5 .. 3, default 2.5; read at every pixel.
  PostProcessParameter* param_1() override;
  void prepare_for_process() override;
  pixel_t process_pixel_x(int x, int y, int pass) override;
  bool isOrderIndependent() const override { return true; }

protected:
  void renderGridRow(const GridRow& row) override;
};
