#pragma once

#include "platform/foundation/Value.h"
#include "platform/imageio/DecodedImage.h"

#include <optional>

namespace imageio {

// What a codec knows about one image of a file before decoding its pixels.
struct ImageInfo {
  int width = 0;
  int height = 0;
  int depth = 8; // bits per sample as stored
  bool hasAlpha = false;
  ColorModel model = ColorModel::RGB;
  double dpiWidth = 0; // 0 when the file does not say
  double dpiHeight = 0;
  std::optional<int> orientation; // from the codec's own tags, when it has them
  foundation::Data iccProfile;
  foundation::Dictionary tiff;               // "{TIFF}" entries the codec reads itself
  foundation::Dictionary exif;               // "{Exif}" entries the codec reads itself
  foundation::Dictionary formatDictionaries; // "{JFIF}", "{PNG}", ... keyed by name
  foundation::Data exifBlock;                // a raw EXIF block the codec found (PNG eXIf)
  int workingBytesPerPixel = 0;              // the codec's own buffers while decoding, per pixel
};

} // namespace imageio
