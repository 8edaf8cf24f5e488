#pragma once

#include "platform/foundation/Value.h"

namespace imageio {

// EXIF, GPS and IPTC metadata of a file as the "{TIFF}", "{Exif}", "{GPS}" and
// "{IPTC}" dictionaries (each possibly empty).
struct FileMetadata {
  foundation::Dictionary tiff;
  foundation::Dictionary exif;
  foundation::Dictionary gps;
  foundation::Dictionary iptc;
  // The whole EXIF, IPTC and XMP blocks (see SourceMetadata); null when none.
  foundation::Value sourceBlocks;
};

// Reads metadata with Exiv2. Damaged metadata never fails the file: whatever can
// be read is answered. `exifBlock` is an EXIF block the codec found itself, used
// when Exiv2 finds none (PNG eXIf).
class MetadataReader {
public:
  static FileMetadata read(const foundation::Data& file, const foundation::Data& exifBlock);
};

} // namespace imageio
