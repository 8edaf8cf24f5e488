#pragma once

#include "platform/imageio/ImageReader.h"

namespace imageio {

// JPEG 2000 through openjpeg, as a JP2 file or a bare codestream: grey or colour,
// with or without alpha, up to 16 bits (more is reduced), sYCC converted to RGB,
// subsampled components spread to full size; thumbnails decode a lower resolution
// level.
class Jpeg2000Reader : public ImageReader {
public:
  using ImageReader::ImageReader;
  bool open(foundation::Error* error) override;
  bool decode(size_t index, const DecodeRequest& request, DecodedImage& out,
              foundation::Error* error) const override;

private:
  bool isCodestream() const;
};

} // namespace imageio
