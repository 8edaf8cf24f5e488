#pragma once

#include "platform/imageio/ImageReader.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace imageio {

// The merged (flattened) image of a Photoshop document: greyscale, duotone (as
// grey), RGB and CMYK, 8 or 16 bits, raw or PackBits-compressed. Layers are not
// read; the merged alpha is used when the layer section says it is transparency.
class PsdReader : public ImageReader {
public:
  using ImageReader::ImageReader;
  bool open(foundation::Error* error) override;
  bool decode(size_t index, const DecodeRequest& request, DecodedImage& out,
              foundation::Error* error) const override;
  // Each channel's plane is added into the reduced picture as it is read.
  bool reducesWhileDecoding(size_t) const override { return true; }

private:
  bool readResources(const uint8_t* data, size_t size, ImageInfo& info);
  using PlaneRowSink = std::function<void(int channel, int y, const uint8_t* samples)>;
  bool dataCanBeThere() const;
  bool readPlaneRows(const PlaneRowSink& row) const;
  bool decodeWhole(DecodedImage& out) const;
  bool decodeReduced(DecodedImage& out) const;

  int channels_ = 0;
  int colorChannels_ = 0;
  int depth_ = 8;
  int width_ = 0;
  int height_ = 0;
  bool hasAlpha_ = false;
  ColorModel model_ = ColorModel::RGB;
  size_t imageDataOffset_ = 0;
};

} // namespace imageio
