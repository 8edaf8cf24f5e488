#pragma once

#include "platform/foundation/Value.h"

#include <exiv2/exiv2.hpp>

#include <optional>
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
  // For files without the segment limit: puts the properties of the extension the note in
  // `xmp` names (carried by `payloads`, the extension segments) back into `xmp` and drops
  // the note. False, leaving `xmp` as it was, when the extension is missing or damaged.
  static bool merge(Exiv2::XmpData& xmp, const std::vector<foundation::Data>& payloads);

private:
  static size_t packetSize(const Exiv2::XmpData& xmp);
  // Reassembles the packet named `guid` from its segments and adds its properties to
  // `into`; false when it is incomplete or cannot be parsed.
  static bool readPacket(const std::vector<foundation::Data>& segments, const std::string& guid,
                         Exiv2::XmpData& into);
  static std::optional<std::string> packetFor(const std::string& guid,
                                              const std::vector<foundation::Data>& payloads);
  static std::vector<foundation::Data> segmentsFor(const std::string& packet,
                                                   const std::string& guid);
};

} // namespace imageio
