/*
 * Encodes a picture as JPEG bytes by way of a temporary file, with an empty result standing for
 * every failure.
 */
#include "sharing/NSDataQVExtesions.h"

#include "platform/foundation/PrivateTempFolder.h"
#include "platform/imageio/ImageDestination.h"
#include "platform/imageio/TypeIdentifiers.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace sharing {

std::vector<uint8_t> NSDataQVExtesions::dataFromNSImage(const graphics::NSImage& image) {
  graphics::ImageRef bitmap = image.CGImage();
  if (!bitmap) return {};
  // The encoder writes files; a private, unique one is read back and removed at once.
  const std::filesystem::path path =
      foundation::PrivateTempFolder::uniqueFilePath("upload", ".jpg");
  if (path.empty()) return {};
  std::vector<uint8_t> bytes;
  auto destination = imageio::ImageDestination::createWithPath(path.string(), imageio::kTypeJPEG);
  if (destination) {
    destination->addImage(
        bitmap, foundation::Value(foundation::Dictionary{
                    {imageio::kImageDestinationLossyCompressionQuality, foundation::Value(1.0)}}));
    // Only a finished file is read; after a failed encoding the bytes stay empty.
    if (destination->finalize()) {
      std::ifstream in(path, std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  }
  // Runs after a failed encoding too, so no partial file stays behind. With the error code a
  // failed removal does not throw, and the bytes are still returned.
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  return bytes;
}

} // namespace sharing
