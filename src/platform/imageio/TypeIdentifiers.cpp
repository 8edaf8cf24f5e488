/*
 * Answers questions about type identifiers by exact string comparison, with one fixed list
 * deciding what is writable.
 */
#include "platform/imageio/TypeIdentifiers.h"

#include <algorithm>

namespace imageio {

const std::vector<std::string>& writableTypeIdentifiers() {
  static const std::vector<std::string> types = {kTypeJPEG,     kTypePNG, kTypeTIFF,
                                                 kTypeJPEG2000, kTypeBMP, kTypeOpenEXR};
  return types;
}

bool isWritableType(const std::string& type) {
  const auto& types = writableTypeIdentifiers();
  return std::find(types.begin(), types.end(), type) != types.end();
}

bool isRawType(const std::string& type) {
  return type == kTypeDNG || type == kTypeCameraRaw;
}

// Types outside the writable list give false, even kTypePhotoshop, whatever their format could
// hold.
bool holdsTransparency(const std::string& type) {
  return isWritableType(type) && type != kTypeJPEG;
}

} // namespace imageio
