/*
 * Derives the buffer's size from the picture's fields, so dimensions, depth, model and alpha must
 * be set before allocating or asking for a row.
 */
#include "platform/imageio/DecodedImage.h"

namespace imageio {

int DecodedImage::colorChannels() const {
  switch (model) {
  case ColorModel::Gray:
    return 1;
  case ColorModel::RGB:
    return 3;
  case ColorModel::CMYK:
    return 4;
  }
  return 3;
}

bool DecodedImage::allocate() {
  return pixels.allocate(rowBytes() * size_t(height));
}

bool DecodedImage::ensureAllocated() {
  return (!pixels.empty() && pixels.size() == rowBytes() * size_t(height)) || allocate();
}

} // namespace imageio
