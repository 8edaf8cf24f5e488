#pragma once

#include "platform/graphics/Image.h"

namespace imageio {

// Reduces an image by averaging the source pixels each target pixel covers (a box
// filter, on premultiplied samples so edges of transparency stay clean). Works on
// 8- and 16-bit layouts; the result keeps the layout. Never enlarges: null for a size
// larger than the image's in either direction.
class ImageResampler {
public:
  static graphics::ImageRef reduce(const graphics::Image& image, int width, int height);
  // The size that fits `maxPixelSize` on the longer side, never larger than the image.
  static void fittedSize(int width, int height, int maxPixelSize, int* fitWidth, int* fitHeight);
};

} // namespace imageio
