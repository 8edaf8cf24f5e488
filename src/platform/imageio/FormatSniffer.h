#pragma once

#include "platform/foundation/Value.h"

#include <string>

namespace imageio {

// Names the image type of a file from its first bytes (never from its name):
// a type identifier such as "public.jpeg", or "" when no reader knows it.
// TIFF-structured files are told apart: DNG, other camera raw files, plain TIFF.
class FormatSniffer {
public:
  static std::string typeOf(const foundation::Data& data);

private:
  static std::string tiffStructuredType(const foundation::Data& data);
  static bool hasRawMagic(const foundation::Data& data);
};

} // namespace imageio
