#pragma once

#include "platform/foundation/Value.h"

#include <exiv2/exiv2.hpp>

#include <string>
#include <vector>

namespace imageio {

// XMP too large for one JPEG segment: its largest properties move to an extended
// packet, which travels in extension segments named by the MD5 of its bytes.
class ExtendedXmp {
public:
  // Leaves `xmp` small enough for one segment and answers the payloads of the
  // extension segments. `kept` are the file's own (named by the HasExtendedXMP of `xmp`):
  // they come back as they are when `xmp` fits, and otherwise their properties join the
  // moved ones in one packet under the new name, so that none is orphaned.
  static std::vector<foundation::Data> split(Exiv2::XmpData& xmp,
                                             const std::vector<foundation::Data>& kept = {});

private:
  static size_t packetSize(const Exiv2::XmpData& xmp);
  // Reassembles the packet named `guid` from its segments and adds its properties to
  // `into`; false when it is incomplete or cannot be parsed.
  static bool readPacket(const std::vector<foundation::Data>& segments, const std::string& guid,
                         Exiv2::XmpData& into);
  static std::vector<foundation::Data> segmentsFor(const std::string& packet,
                                                   const std::string& guid);
};

} // namespace imageio
