#pragma once

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/NSImage.h"

#include <string>

namespace retouchlet {

// Writes the edited picture for the photo library: JPEG at the highest quality, with the
// photo's own metadata, appearing at `path` whole or not at all. Any thread.
class RenderedContentWriter {
public:
  static constexpr const char* kErrorDomain = "RetouchletErrorDomain";
  static constexpr int kNoPictureCode = 1;
  static constexpr int kWriteFailedCode = 2;

  static bool write(const std::string& path, const graphics::NSImage* image,
                    const foundation::Value& properties, foundation::Error* error);
  // The photo's properties as the JPEG carries them: the editor's dictionary (upright, this
  // program named as the software) with the full quality asked for.
  static foundation::Value jpegProperties(const foundation::Value& properties);
};

} // namespace retouchlet
