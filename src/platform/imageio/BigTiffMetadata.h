#pragma once

#include "platform/foundation/Value.h"

namespace imageio {

// Exiv2 reads the classic TIFF form only: the metadata of a BigTIFF (the 64-bit form image
// tools write for large pictures) reaches it as a small classic TIFF with the same entries.
class BigTiffMetadata {
public:
  // A classic TIFF, in the byte order of `file`, holding the entries of its first directory
  // and of the EXIF, GPS and interoperability directories under it; the entries that place
  // pixels or other images are left out. Empty when `file` is no BigTIFF or its first
  // directory cannot be read; a damaged sub-directory is left out.
  static foundation::Data classicCopy(const foundation::Data& file);
};

} // namespace imageio
