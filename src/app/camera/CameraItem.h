#pragma once

#include "app/camera/GPhotoCamera.h"
#include "platform/foundation/Value.h"

#include <string>

namespace app {

// A picture on a camera, as the import window lists it.
struct CameraItem {
  CameraFileEntry file;
  // "{Exif}" and "{TIFF}" once read from the camera; empty until then.
  foundation::Dictionary metadata;

  const std::string& name() const { return file.name; }
  bool isLocked() const { return file.locked; }
  // The text at `group`.`key` of the metadata ("{Exif}", "DateTimeOriginal"), or "".
  std::string metadataText(const std::string& group, const std::string& key) const;
};

} // namespace app
