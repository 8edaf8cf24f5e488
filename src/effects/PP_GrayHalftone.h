#pragma once

#include "effects/OverlaidHalftone.h"

#include <string>

// A three-screen dot halftone of the picture, overlaid on the picture's grey.
class PP_GrayHalftone : public OverlaidHalftone {
public:
  PP_GrayHalftone() : OverlaidHalftone(halftone::DotBase::Grey) {}

  std::string get_name() const override;
  std::string get_categorie() const override;
  // "Size", 0 .. 0.3, default 0.1: the cell radius, × 20 pixels.
  PostProcessParameter* param_1() override;
};
