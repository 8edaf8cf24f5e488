#pragma once

#include "platform/foundation/Value.h"
#include "platform/imageio/ImageReader.h"
#include "platform/imageio/ImageWriter.h"

#include <memory>
#include <string>

namespace imageio {

// The reader and writer for each type identifier (nullptr for types without one).
class CodecRegistry {
public:
  static std::unique_ptr<ImageReader> readerFor(const std::string& type,
                                                std::shared_ptr<const foundation::Data> data);
  static std::unique_ptr<ImageWriter> writerFor(const std::string& type);
  // Types whose EXIF, GPS and IPTC metadata are written with Exiv2 after the pixels.
  static bool writesMetadata(const std::string& type);
  // Types that store 16 bits per sample when asked.
  static bool writesSixteenBits(const std::string& type);
};

} // namespace imageio
