// Fuzz target: every image reader, through the image source as the application opens a
// file (the type sniffed from the bytes), then the pixels and a thumbnail.
#include "platform/imageio/ImageSource.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  foundation::Data bytes(data, data + size);
  foundation::Error error;
  auto source = imageio::ImageSource::createWithData(std::move(bytes), &error);
  if (!source) return 0;
  for (size_t index = 0; index < source->count() && index < 2; ++index) {
    source->propertiesAtIndex(index);
    source->imageAtIndex(index, &error);
    source->thumbnailAtIndex(index, 64, true, &error);
  }
  return 0;
}
