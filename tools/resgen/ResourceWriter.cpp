#include "ResourceWriter.h"

#include "engine/ResourceNames.h"
#include "platform/foundation/Value.h"
#include "platform/imageio/ImageDestination.h"

#include <cstdio>

bool ResourceWriter::write(const std::string& fileName, const Raster& raster,
                           bool withAlpha) const {
  const bool jpeg = ResourceNames::extension(fileName) == "jpg";
  return write(fileName, raster.toImage(withAlpha && !jpeg));
}

bool ResourceWriter::write(const std::string& fileName, const graphics::ImageRef& image) const {
  const bool jpeg = ResourceNames::extension(fileName) == "jpg";
  const std::string path = folder_ + "/" + fileName;
  foundation::Error error;
  auto destination =
      imageio::ImageDestination::createWithPath(path, jpeg ? "public.jpeg" : "public.png", &error);
  bool ok = destination != nullptr && image != nullptr;
  if (ok) {
    foundation::Value properties;
    if (jpeg)
      properties = foundation::Value(foundation::Dictionary{
          {imageio::kImageDestinationLossyCompressionQuality, foundation::Value(0.92)}});
    destination->addImage(image, properties);
    ok = destination->finalize(&error);
  }
  if (!ok)
    std::fprintf(stderr, "resgen: cannot write %s: %s\n", path.c_str(), error.message.c_str());
  return ok;
}
