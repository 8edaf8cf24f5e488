#pragma once

#include "Raster.h"

#include <string>
#include <vector>

// The full-frame pictures that looks lay over a photo. Each is designed for the way its
// looks blend it: pictures that are multiplied are white where they should leave the photo
// alone, screened ones black, and those used with overlay, soft or hard light mid-grey.
class OverlayArt {
public:
  static constexpr int kWidth = 1024;
  static constexpr int kHeight = 768;
  // The "_small" twin is the picture reduced by this factor.
  static constexpr int kSmallFactor = 2;

  // Stems of every overlay painted here ("Crosspro-5", "lomo_overlayer", ...).
  static std::vector<std::string> stems();
  // The picture of `stem` at the full size; an empty 1 × 1 raster for an unknown stem.
  static Raster paint(const std::string& stem);
};
