#pragma once

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

#include <string>

namespace imageio {

// Writes the "{TIFF}", "{Exif}", "{GPS}" and "{IPTC}" dictionaries of an image's
// properties into a file already written by a codec (JPEG, PNG or TIFF), through
// Exiv2. Keys that describe the pixels (compression, photometric interpretation)
// are never written back, the pixel dimensions are those of the new image, and the
// orientation is the one given ("{TIFF}" Orientation, else the top-level one).
class MetadataWriter {
public:
  // False with an error when Exiv2 cannot rewrite the file; a single value that
  // does not convert is skipped. What the file could not hold is printed and, where
  // `notice` is given, said there for the user.
  static bool write(const std::string& path, const std::string& type,
                    const foundation::Value& properties, int width, int height,
                    foundation::Error* error, std::string* notice = nullptr);
  // The same for a JPEG file still being written: `header` holds its bytes up to the end of
  // its first scan header, and comes back carrying the metadata before that scan.
  static bool writeJpegHeader(foundation::Data& header, const foundation::Value& properties,
                              int width, int height, foundation::Error* error,
                              std::string* notice = nullptr);
  // Whether the properties hold anything this writer would store.
  static bool hasMetadata(const foundation::Value& properties);
};

} // namespace imageio
