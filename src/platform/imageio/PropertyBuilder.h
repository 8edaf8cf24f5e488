#pragma once

#include "platform/foundation/Value.h"
#include "platform/imageio/ImageInfo.h"
#include "platform/imageio/MetadataReader.h"

namespace imageio {

// Assembles the property dictionary of one image: the top-level keys
// ("PixelWidth", "PixelHeight", "Depth", "HasAlpha", "Orientation", "DPIWidth",
// "DPIHeight", "ColorModel", "ProfileName") and the "{TIFF}", "{Exif}", "{GPS}",
// "{IPTC}" and format dictionaries. The file's metadata overrides what the codec
// read, except the orientation, which the codec knows best.
class PropertyBuilder {
public:
  static foundation::Value build(const ImageInfo& info, const FileMetadata* metadata);
};

} // namespace imageio
