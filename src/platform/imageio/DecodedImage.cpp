#include "platform/imageio/DecodedImage.h"

#include <new>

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
  try {
    // A fresh buffer: its calloc'ed bytes are the zeros, not written again.
    pixels.clear();
    pixels.shrink_to_fit();
    pixels.resize(rowBytes() * size_t(height));
  } catch (const std::bad_alloc&) {
    pixels.clear();
    return false;
  }
  return true;
}

} // namespace imageio
