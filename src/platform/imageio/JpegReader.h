#pragma once

#include "platform/imageio/ImageReader.h"

namespace imageio {

// JPEG through libjpeg-turbo: grey, YCbCr/RGB and CMYK/YCCK files, the JFIF
// header, an ICC profile split over APP2 markers, and reduced-scale decoding
// (1/2, 1/4, 1/8) for thumbnails, in eighths with a final reduction for the working size.
class JpegReader : public ImageReader {
public:
  using ImageReader::ImageReader;
  bool open(foundation::Error* error) override;
  bool decode(size_t index, const DecodeRequest& request, DecodedImage& out,
              foundation::Error* error) const override;
  bool reducesWhileDecoding(size_t) const override { return true; }
  // Progressive files keep every coefficient of the whole image until the last scan.
  int64_t wholeImageBytes(size_t) const override { return coefficientBytes_; }
  bool describeFromTop(size_t index, const DecodeRequest& request,
                       DecodedImage& out) const override;
  bool decodeFromTop(size_t index, const DecodeRequest& request, DecodedImage& out,
                     RowArrival& arrival, foundation::Error* error) const override;
  // Only a file whose data restarts can be cut into bands.
  bool decodesFromTopOnOneThread(size_t) const override { return restartInterval_ == 0; }

  // The largest libjpeg scale denominator that keeps the longer side at least
  // `maxPixelSize` (1 when no reduction is wanted).
  static int scaleDenominator(int width, int height, int maxPixelSize);
  // The smallest libjpeg scale, in eighths, that keeps both sides at least the working
  // size (8 when no reduction is wanted).
  static int workingScaleEighths(int width, int height, const DecodeRequest& request);

private:
  // The whole picture decoded in bands on all cores, where the file restarts its data at
  // the start of rows; false when it does not (or a band fails): decode it in one pass.
  bool decodeInBands(bool packRGBX, graphics::PixelLayout packedLayout, DecodedImage& out,
                     RowArrival* arrival = nullptr) const;

  bool progressive_ = false;
  int64_t coefficientBytes_ = 0; // held whole while decoding: 0 for a single scan
  int restartInterval_ = 0;
};

} // namespace imageio
