#pragma once

#include "effects/PrecomputedLook.h"

#include <string>

// Comic look: the picture posterised into flat regions of their mean colour, a halftone
// of that laid over it, and dark outlines where the picture is darker than its
// surroundings.
class PP_ComixHalftone : public PrecomputedLook {
public:
  std::string get_name() const override;
  std::string get_categorie() const override;
  // "Colors", 0 .. 1, default 0.5: fewer colour levels towards 0.
  PostProcessParameter* param_1() override;
  // "Size", 0 .. 1, default 0.3: the halftone cell radius, × 5 pixels.
  PostProcessParameter* param_2() override;
  void prepare_for_process() override;

protected:
  void renderGridRow(const GridRow& row) override;
};
