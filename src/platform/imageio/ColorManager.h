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
  // The profile's description, or "" when the bytes are not a readable profile.
  static std::string profileDescription(const foundation::Data& iccProfile);

private:
  static bool transformWithProfile(DecodedImage& image);
  static void convertCmykWithoutProfile(DecodedImage& image);
};

} // namespace imageio
