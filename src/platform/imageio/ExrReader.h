#pragma once

#include "platform/imageio/ImageReader.h"

namespace imageio {

// OpenEXR through its RGBA interface. The file's linear, premultiplied half floats
// are delivered as 16-bit sRGB-encoded samples (values above 1 clip): the rest of
// the program works on display-referred 8- and 16-bit images.
class ExrReader : public ImageReader {
public:
  using ImageReader::ImageReader;
  bool open(foundation::Error* error) override;
  bool decode(size_t index, const DecodeRequest& request, DecodedImage& out,
              foundation::Error* error) const override;
  bool hasFileMetadata(size_t) const override { return false; }
};

} // namespace imageio
