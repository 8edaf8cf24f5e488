/*
 * Encodes pictures as JPEG or PNG by their file extension and saves them in one folder. The raster
 * overload converts its pixels and passes the image on to the other, which does the writing and
 * reports any failure. After a successful write, the same picture in the other format is deleted.
 */
#include "ResourceWriter.h"

#include "engine/ResourceNames.h"
#include "platform/foundation/Value.h"
#include "platform/imageio/ImageDestination.h"

#include <cstdio>
#include <filesystem>

bool ResourceWriter::write(const std::string& fileName, const Raster& raster,
                           bool withAlpha) const {
  // JPEG has no alpha channel, so a request for alpha is dropped for it.
  const bool jpeg = ResourceNames::extension(fileName) == "jpg";
  return write(fileName, raster.toImage(withAlpha && !jpeg));
}

bool ResourceWriter::write(const std::string& fileName, const graphics::ImageRef& image) const {
  const bool jpeg = ResourceNames::extension(fileName) == "jpg";
  const std::string path = folder_ + "/" + fileName;
  foundation::Error error;
  auto destination =
      imageio::ImageDestination::createWithPath(path, jpeg ? "public.jpeg" : "public.png", &error);
  // A null image fails here like a destination that could not be made.
  bool ok = destination != nullptr && image != nullptr;
  if (ok) {
    foundation::Value properties;
    if (jpeg)
      properties = foundation::Value(foundation::Dictionary{
          {imageio::kImageDestinationLossyCompressionQuality, foundation::Value(0.92)}});
    destination->addImage(image, properties);
    ok = destination->finalize(&error);
  }
  // The other format is removed only once the new file is complete, so a failed write leaves the
  // older picture in place.
  if (!ok)
    std::fprintf(stderr, "resgen: cannot write %s: %s\n", path.c_str(), error.message.c_str());
  else
    removeOtherFormat(fileName);
  return ok;
}

// A picture that changed format between builds leaves its old file behind; a stale JPEG
// would even hide a new PNG, since names are looked up as JPEG first.
void ResourceWriter::removeOtherFormat(const std::string& fileName) const {
  const std::string extension = ResourceNames::extension(fileName);
  if (extension != "jpg" && extension != "png") return;
  // The extension comes without its dot, so the base keeps it: "a.png" gives "a." and then
  // "a.jpg".
  const std::string base = fileName.substr(0, fileName.size() - extension.size());
  const std::string other = base + (extension == "jpg" ? "png" : "jpg");
  // Usually there is no such file, and a failed removal does not fail the write.
  std::error_code ignored;
  std::filesystem::remove(folder_ + "/" + other, ignored);
}
