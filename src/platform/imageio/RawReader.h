#pragma once

#include "platform/imageio/ImageReader.h"

namespace imageio {

// Camera raw files (DNG and the makers' formats) through LibRaw, developed to
// 16-bit sRGB with the camera's white balance and no automatic brightening. The
// pixels stay as the sensor recorded them; the camera's orientation is reported
// with the properties. Thumbnails develop at half size.
class RawReader : public ImageReader {
public:
  using ImageReader::ImageReader;
  bool open(foundation::Error* error) override;
  bool decode(size_t index, const DecodeRequest& request, DecodedImage& out,
              foundation::Error* error) const override;

  // Whether LibRaw recognises the bytes as a raw file it can develop.
  static bool recognises(const foundation::Data& data);
  // Width × height of the raw data LibRaw finds, 0 when it finds none.
  static int64_t rawPixelCount(const foundation::Data& data);
};

} // namespace imageio
