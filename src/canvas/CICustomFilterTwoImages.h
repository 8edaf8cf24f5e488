#pragma once

#include "canvas/CICustomFilter.h"

namespace canvas {

// A two-image kernel ("EraseFilter", "ComposeTwoMasks"): inputImage and inputImageSecond.
// The result covers inputImage's extent.
class CICustomFilterTwoImages : public CICustomFilter {
public:
  static std::unique_ptr<coreimage::CIFilter> filterWithName(const std::string& name);
  // Registers `name` with this class as constructor.
  static bool registerFilter(const std::string& name);

  coreimage::CIImageRef outputImage() const override;

protected:
  explicit CICustomFilterTwoImages(const std::string& name);
};

} // namespace canvas
