#pragma once

#include "platform/imageio/ImageReader.h"

#include <vector>

namespace imageio {

class TiffHandle;

// TIFF through libtiff, one image per directory. 8- and 16-bit grey, RGB and CMYK
// (strips or tiles, contiguous or planar, with or without alpha) are read at their
// own depth; 32-bit integer and 16-, 32- and 64-bit floating-point samples at 16
// bits; everything else libtiff can render (palette, 1-bit, YCbCr, old JPEG)
// goes through its RGBA reader at 8 bits.
class TiffReader : public ImageReader {
public:
  using ImageReader::ImageReader;
  bool open(foundation::Error* error) override;
  bool decode(size_t index, const DecodeRequest& request, DecodedImage& out,
              foundation::Error* error) const override;
  // Planes in strips, and images through libtiff's RGBA reader stored in strips or tiles
  // too tall to read one at a time, are read whole.
  bool reducesWhileDecoding(size_t index) const override;

private:
  struct Layout {
    int bitsPerSample = 8;
    int samplesPerPixel = 1;
    int sampleFormat = 1;
    int photometric = 0;
    int alphaSample = -1; // index of the alpha sample, -1 without
    bool associatedAlpha = false;
    bool tiled = false;
    uint32_t bandRows = 1; // the rows of one strip, or of one row of tiles
  };
  static bool readsNatively(const Layout& layout);
  // One bit a pixel, black and white.
  static bool isBilevel(const Layout& layout);
  bool readNative(TiffHandle& tiff, const Layout& layout, const ImageInfo& info,
                  const DecodeRequest& request, DecodedImage& out, foundation::Error* error) const;
  static void convertWideRow(const uint8_t* src, const Layout& layout, const int* pick, int width,
                             bool tagged, const DecodedImage& out, uint8_t* to);
  static void convertLabRows(DecodedImage& out, int photometric);
  static bool readsBandsThroughRgba(const Layout& layout, const ImageInfo& info);
  bool readWithRgbaInterface(TiffHandle& tiff, const Layout& layout, const ImageInfo& info,
                             const DecodeRequest& request, DecodedImage& out,
                             foundation::Error* error) const;

  std::vector<Layout> layouts_;
  std::vector<bool> separateStrips_;
};

} // namespace imageio
