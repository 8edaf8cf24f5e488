#pragma once

#include "platform/graphics/Image.h"

namespace imageio {

// Turns stored pixels into the upright picture an EXIF orientation (1-8)
// describes: 2 mirrors, 3 turns half way, 4 flips, 5 transposes, 6 turns a
// quarter clockwise, 7 transverses, 8 turns a quarter anticlockwise. 1 and
// values outside 1-8 answer the image itself.
class OrientationTransform {
public:
  static graphics::ImageRef apply(const graphics::ImageRef& image, int orientation);
};

} // namespace imageio
