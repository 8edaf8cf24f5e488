#pragma once

#include "platform/imageio/ImageReader.h"

namespace imageio {

// PNG through libpng: every colour type and bit depth (palette, low bit depths and
// transparency chunks expanded), interlaced files, pHYs, iCCP, gAMA, text chunks
// and the eXIf chunk.
class PngReader : public ImageReader {
public:
  using ImageReader::ImageReader;
  bool open(foundation::Error* error) override;
  bool decode(size_t index, const DecodeRequest& request, DecodedImage& out,
              foundation::Error* error) const override;
  // Interlaced passes are added into the reduced picture as they come, too.
  bool reducesWhileDecoding(size_t) const override { return true; }
};

} // namespace imageio
