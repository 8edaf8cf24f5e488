#pragma once

#include "platform/foundation/Error.h"
#include "platform/graphics/Image.h"
#include "platform/imageio/DecodedImage.h"

namespace imageio {

// Turns decoded pixels into the image the rest of the program draws with:
//   8 bits without alpha  -> RGBX8 (skip byte 255)
//   8 bits with alpha     -> RGBA8, premultiplied
//   16 bits (and float)   -> RGBA16, premultiplied, alpha 65535 when opaque
// Grey is spread to R, G and B; an embedded profile is converted to sRGB first.
class PixelAssembler {
public:
  static graphics::ImageRef makeImage(DecodedImage decoded, foundation::Error* error);

private:
  static void unpremultiply(DecodedImage& image);
  static graphics::ImageRef pack8(const DecodedImage& image);
  static graphics::ImageRef pack16(const DecodedImage& image);
};

} // namespace imageio
