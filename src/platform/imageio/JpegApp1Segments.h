#pragma once

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

#include <string>
#include <vector>

namespace imageio {

// The marker segments of a JPEG file's header, for the metadata Exiv2 leaves
// alone: the extension segments that carry an XMP packet too large for one segment.
class JpegApp1Segments {
public:
  // The payloads of the extended-XMP APP1 segments, in file order.
  static std::vector<foundation::Data> extendedXmp(const foundation::Data& jpeg);
  // Puts APP1 segments with these payloads into the JPEG file at `path`, after its
  // other application segments.
  // The same into a file's bytes (all of them, or its header); false when they do not start
  // as a JPEG file.
  static bool insertApp1(foundation::Data& jpeg, const std::vector<foundation::Data>& payloads);
  static bool insertApp1(const std::string& path, const std::vector<foundation::Data>& payloads,
                         foundation::Error* error);
  // Segments of another marker (a comment, 0xFE), put in the same place.
  static bool insertSegments(foundation::Data& jpeg, uint8_t marker,
                             const std::vector<foundation::Data>& payloads);
  static bool insertSegments(const std::string& path, uint8_t marker,
                             const std::vector<foundation::Data>& payloads,
                             foundation::Error* error);

private:
  // Where the first segment that is not an application or comment segment starts;
  // 0 when the file is not a JPEG we can walk.
  static size_t endOfApplicationSegments(const foundation::Data& jpeg);
};

} // namespace imageio
