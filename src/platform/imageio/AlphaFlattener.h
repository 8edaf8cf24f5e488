#pragma once

#include "platform/graphics/Image.h"

namespace imageio {

// A photo editor's working image is opaque: a transparent picture is flattened
// onto white as it is opened, the way a user expects it to look, rather than
// its transparent areas turning black.
class AlphaFlattener {
public:
  // The image composited over white, opaque (RGBX8, or RGBA16 with full alpha);
  // the image itself when nothing in it is transparent or its layout has no alpha.
  static graphics::ImageRef ontoWhite(const graphics::ImageRef& image);

private:
  static bool isOpaque(const graphics::Image& image);
  static graphics::ImageRef flatten8(const graphics::Image& image);
  static graphics::ImageRef flatten16(const graphics::Image& image);
};

} // namespace imageio
