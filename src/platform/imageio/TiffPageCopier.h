#pragma once

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

#include <string>

#include <tiffio.h>

namespace imageio {

class TiffHandle;

// Copies the pages of one TIFF after the last page of another, unchanged: their
// tags and their compressed strips or tiles as stored, never decoded.
class TiffPageCopier {
public:
  // Appends the pages of `source` from `firstPage` on to the TIFF file at `target`;
  // a failure names the page and why.
  static bool appendPages(const foundation::Data& source, int firstPage, const std::string& target,
                          foundation::Error* error);

private:
  // Copies from `page` on, leaving `page` at the one that failed.
  static bool copyPages(const foundation::Data& source, int& page, const std::string& target,
                        std::string* problem);
  static bool copyPage(TIFF* from, TIFF* to, uint64_t sourceSize, std::string* problem);
  static void copyTags(TIFF* from, TIFF* to);
  static bool copyData(TIFF* from, TIFF* to, uint64_t sourceSize, std::string* problem);
};

} // namespace imageio
