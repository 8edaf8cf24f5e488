// Fuzz target: every image reader, through the image source as the application opens a
// file (the type sniffed from the bytes), then the pixels and a thumbnail; and, for a small
// picture, its reader's decode straight to half its size, as a huge one is reduced.
#include "platform/imageio/CodecRegistry.h"
#include "platform/imageio/FormatSniffer.h"
#include "platform/imageio/ImageReader.h"
#include "platform/imageio/ImageSource.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

constexpr int64_t kMostPixelsReducedDirectly = 4000000;

void decodeAtHalfSize(const std::shared_ptr<const foundation::Data>& bytes) {
  auto reader = imageio::CodecRegistry::readerFor(imageio::FormatSniffer::typeOf(*bytes), bytes);
  foundation::Error error;
  if (!reader || !reader->open(&error) || reader->count() == 0 || !reader->reducesWhileDecoding(0))
    return;
  const imageio::ImageInfo& info = reader->info(0);
  if (info.width < 2 || info.height < 2 ||
      int64_t(info.width) * info.height > kMostPixelsReducedDirectly)
    return;
  imageio::DecodeRequest request;
  request.workingWidth = (info.width + 1) / 2;
  request.workingHeight = (info.height + 1) / 2;
  imageio::DecodedImage out;
  reader->decode(0, request, out, &error);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto bytes = std::make_shared<const foundation::Data>(data, data + size);
  foundation::Error error;
  auto source = imageio::ImageSource::createWithData(*bytes, &error);
  if (!source) return 0;
  for (size_t index = 0; index < source->count() && index < 2; ++index) {
    source->propertiesAtIndex(index);
    source->imageAtIndex(index, &error);
    source->thumbnailAtIndex(index, 64, true, &error);
  }
  decodeAtHalfSize(bytes);
  return 0;
}
