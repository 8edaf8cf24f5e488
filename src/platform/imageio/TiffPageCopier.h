#pragma once

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

#include <string>

#include <tiffio.h>

namespace imageio {

// Copies the pages of one TIFF after the last page of another, unchanged: their
// tags and their compressed strips or tiles as stored, never decoded.
class TiffPageCopier {
public:
  // Appends the pages of `source` from `firstPage` on to the TIFF file at `target`.
  static bool appendPages(const foundation::Data& source, int firstPage, const std::string& target,
                          foundation::Error* error);

private:
  static bool copyPage(TIFF* from, TIFF* to);
  static void copyTags(TIFF* from, TIFF* to);
  static bool copyData(TIFF* from, TIFF* to);
};

} // namespace imageio
