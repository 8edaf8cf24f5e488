#pragma once

#include "platform/foundation/Value.h"

#include <vector>

namespace imageio {

// The image resource blocks an image editor keeps in a file ("8BIM" blocks: resolution,
// the IPTC digest by which readers check the IPTC against the XMP, and the IPTC itself),
// found in a JPEG's APP13 segments and a TIFF's tag 34377.
class PhotoshopResources {
public:
  // The blocks of a JPEG's APP13 segments, joined; empty when it has none.
  static foundation::Data fromJpeg(const foundation::Data& jpeg);
  // The blocks but the IPTC one, which the metadata writer writes from the properties;
  // empty when nothing else remains. A damaged tail is left out.
  static foundation::Data withoutIptc(const foundation::Data& blocks);
  // APP13 payloads carrying `blocks`, split where one segment cannot hold them.
  static std::vector<foundation::Data> jpegSegments(const foundation::Data& blocks);
};

} // namespace imageio
