#pragma once

#include "platform/foundation/Value.h"
#include "platform/imageio/MetadataKeyMap.h"

#include <exiv2/exiv2.hpp>

namespace imageio {

// Turns one Exiv2 value into the property-dictionary value that stands for it. The
// reader shows these; the writer compares them with what it is given to tell an
// entry left alone (written back byte for byte) from one that was changed.
class ExifValueConverter {
public:
  // A null Value when the entry holds nothing usable.
  static foundation::Value toProperty(const Exiv2::Value& value, ExifValueKind kind);
  // The text of an IPTC entry as the "{IPTC}" dictionary holds it.
  static std::string iptcText(const Exiv2::Iptcdatum& datum);
};

} // namespace imageio
