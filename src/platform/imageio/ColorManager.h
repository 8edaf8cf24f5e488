#pragma once

#include "platform/foundation/Value.h"
#include "platform/graphics/Image.h"
#include "platform/imageio/DecodedImage.h"

#include <functional>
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
  // Whether an RGB profile reaches colours that sRGB cannot show (Adobe RGB, Display
  // P3, ProPhoto): converting its pixels to sRGB clips them.
  static bool isWiderThanSRGB(const foundation::Data& iccProfile);
  // The profiles saved files carry: sRGB, and a grey with sRGB's white and tone curve.
  static const foundation::Data& sRGBProfile();
  static const foundation::Data& grayProfile();
  // Brings rows of straight sRGB samples (R, G, B, A of `bits` bits, 8 or 16) into an RGB
  // profile's colours as they are written, a row at a time from any thread: no second
  // picture is made. Empty when the profile is no usable RGB profile.
  using RowConversion = std::function<void(uint8_t* samples, int width, int bits)>;
  static RowConversion fromSRGBRows(const foundation::Data& iccProfile);
  // Converts `count` CIELAB pixels in the ICC's 16-bit encoding (L 0..65535 for 0..100,
  // a and b 0..65535 for -128..127) to packed sRGB samples of `bits` bits (8 or 16) in `rgb`.
  static void labToSRGB(const uint16_t* lab, size_t count, int bits, void* rgb);

private:
  static bool transformWithProfile(DecodedImage& image);
  static void convertCmykWithoutProfile(DecodedImage& image);
};

} // namespace imageio
