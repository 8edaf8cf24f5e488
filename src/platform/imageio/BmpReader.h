#pragma once

#include "platform/imageio/ImageReader.h"

#include <cstdint>
#include <vector>

namespace imageio {

class ByteReader;
class RowReducer;

// Windows bitmaps: 1, 4 and 8 bits with a palette (raw or RLE), 16 and 32 bits
// with bit fields, 24 bits; bottom-up or top-down; core, info and V2 to V5 headers
// (V5 with an embedded profile).
class BmpReader : public ImageReader {
public:
  using ImageReader::ImageReader;
  bool open(foundation::Error* error) override;
  bool decode(size_t index, const DecodeRequest& request, DecodedImage& out,
              foundation::Error* error) const override;
  bool hasFileMetadata(size_t) const override { return false; }
  bool reducesWhileDecoding(size_t) const override { return true; }

private:
  struct Masks {
    uint32_t red = 0, green = 0, blue = 0, alpha = 0;
  };
  bool readHeaders(foundation::Error* error);
  bool decodeUncompressed(RowReducer& rows, int channels) const;
  bool decodeRle(RowReducer& rows, int channels) const;
  void storePixel(uint8_t* row, int channels, int x, uint32_t value) const;
  void storeIndex(uint8_t* row, int channels, int x, uint32_t index) const;

  int width_ = 0;
  int height_ = 0;
  bool topDown_ = false;
  int bitsPerPixel_ = 0;
  uint32_t compression_ = 0;
  uint32_t pixelOffset_ = 0;
  Masks masks_;
  std::vector<uint32_t> palette_; // 0x00RRGGBB
};

} // namespace imageio
