#pragma once

#include "platform/foundation/Value.h"

#include <string>

namespace imageio {

// Checks the directory chain of a TIFF-structured file (TIFF, DNG, most camera raw
// files): every directory, its entries and every value they point to must lie
// inside the file. libtiff skips a tag whose value is cut off with a mere warning;
// this tells a file that lost its end from a complete one. Only the first
// directory is held to this; later pages are left to libtiff.
class TiffStructure {
public:
  // True for a complete classic TIFF (and for BigTIFF, which is not checked);
  // otherwise false with what is missing.
  static bool isComplete(const foundation::Data& data, std::string* problem);
};

} // namespace imageio
