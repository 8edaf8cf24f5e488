#pragma once

#include "platform/foundation/Value.h"
#include "platform/imageio/DecodedImage.h"

#include <string>

namespace imageio {

// Brings decoded pixels into sRGB: an embedded ICC profile is applied with lcms2;
// CMYK without a usable profile takes the plain ink formula. Afterwards the image
// is Gray (no profile, or a grey profile already resolved) or RGB.
class ColorManager {
public:
  static void convertToSRGB(DecodedImage& image);
  // True when convertToSRGB leaves RGB pixels as decoded: no profile, an sRGB one, or
  // one that cannot apply. A decoder may then pack its pixels in their final layout.
  static bool keepsRGB(const foundation::Data& iccProfile);
  // The profile's description, or "" when the bytes are not a readable profile.
  static std::string profileDescription(const foundation::Data& iccProfile);

private:
  static bool transformWithProfile(DecodedImage& image);
  static void convertCmykWithoutProfile(DecodedImage& image);
};

} // namespace imageio
