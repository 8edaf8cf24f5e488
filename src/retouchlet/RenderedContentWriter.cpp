/*
 * Produces the JPEG that goes back to the photo library. A missing picture is refused before
 * anything is written; otherwise the properties are adapted to JPEG and PhotoFile does the
 * writing. Both failures return false with an error in this class's own domain, and the second
 * keeps the writer's message.
 */
#include "retouchlet/RenderedContentWriter.h"

#include "app/PhotoFile.h"
#include "engine/PhotoWriter.h"
#include "platform/imageio/ImageDestination.h"
#include "platform/imageio/TypeIdentifiers.h"

namespace retouchlet {

foundation::Value RenderedContentWriter::jpegProperties(const foundation::Value& properties) {
  // Works on a copy, so the caller's properties stay as they were; a value that is no dictionary
  // counts as empty.
  foundation::Value result = properties.isDictionary() ? properties : foundation::Dictionary{};
  // A JPEG is 8 bits without alpha whatever the photo was.
  result.remove("Depth");
  result.remove("HasAlpha");
  result[imageio::kImageDestinationLossyCompressionQuality] = 1.0;
  return result;
}

bool RenderedContentWriter::write(const std::string& path, const graphics::NSImage* image,
                                  const foundation::Value& properties, foundation::Error* error) {
  if (!image || image->representations().empty()) {
    if (error) *error = {kErrorDomain, kNoPictureCode, "There is no edited photo to hand back."};
    return false;
  }
  foundation::Error writeError;
  // Handed back to the library in the photo's own profile.
  if (app::PhotoFile::write(path, imageio::kTypeJPEG, *image, jpegProperties(properties),
                            &writeError, nullptr, PhotoWriter::Road::HandBack))
    return true;
  if (error)
    *error = {kErrorDomain, kWriteFailedCode,
              "The edited photo could not be written: " + writeError.message};
  return false;
}

} // namespace retouchlet
