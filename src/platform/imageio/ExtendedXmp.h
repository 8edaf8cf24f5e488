#pragma once

#include "platform/foundation/Value.h"

#include <exiv2/exiv2.hpp>

#include <vector>

namespace imageio {

// XMP too large for one JPEG segment: its largest properties move to an extended
// packet, which travels in extension segments named by the MD5 of its bytes.
class ExtendedXmp {
public:
  // Leaves `xmp` small enough for one segment and answers the payloads of the
  // extension segments (none when it already fits).
  static std::vector<foundation::Data> split(Exiv2::XmpData& xmp);

private:
  static size_t packetSize(const Exiv2::XmpData& xmp);
  static std::vector<foundation::Data> segmentsFor(const std::string& packet,
                                                   const std::string& guid);
};

} // namespace imageio
