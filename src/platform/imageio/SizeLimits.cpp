#include "platform/imageio/SizeLimits.h"

#include "platform/imageio/ImageIOError.h"

#include <string>

namespace imageio {

bool checkImageSize(int64_t width, int64_t height, foundation::Error* error) {
  if (width <= 0 || height <= 0) {
    setError(error, kImageIOErrorCorruptData,
             "The image has no pixels (" + std::to_string(width) + " by " + std::to_string(height) +
                 ").");
    return false;
  }
  if (width > kMaxImageSide || height > kMaxImageSide || width * height > kMaxImagePixels) {
    setError(error, kImageIOErrorImageTooLarge,
             "The image is too large to open (" + std::to_string(width) + " by " +
                 std::to_string(height) + " pixels).");
    return false;
  }
  return true;
}

} // namespace imageio
