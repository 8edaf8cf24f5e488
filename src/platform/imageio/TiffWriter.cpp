#include "platform/imageio/TiffWriter.h"

#include "platform/imageio/ImageIOError.h"
#include "platform/imageio/StraightPixels.h"
#include "platform/imageio/TiffHandle.h"

#include <vector>

namespace imageio {
namespace {

uint16_t compressionTag(int requested) {
  switch (requested) {
  case COMPRESSION_LZW:
    return COMPRESSION_LZW;
  case COMPRESSION_ADOBE_DEFLATE:
  case COMPRESSION_DEFLATE:
    return COMPRESSION_ADOBE_DEFLATE;
  default:
    return COMPRESSION_NONE;
  }
}

void setTags(TIFF* tif, const StraightPixels& pixels, bool alpha, const WriteOptions& options) {
  const uint16_t compression = compressionTag(options.tiffCompression);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(pixels.width()));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(pixels.height()));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(pixels.bitsPerSample()));
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(alpha ? 4 : 3));
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
  if (compression != COMPRESSION_NONE) TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
  if (alpha) {
    const uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
  }
  if (options.orientation) TIFFSetField(tif, TIFFTAG_ORIENTATION, uint16_t(*options.orientation));
  TIFFSetField(tif, TIFFTAG_XRESOLUTION, float(options.dpiWidth > 0 ? options.dpiWidth : 72));
  TIFFSetField(tif, TIFFTAG_YRESOLUTION, float(options.dpiHeight > 0 ? options.dpiHeight : 72));
  TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
}

void packRow(const StraightPixels& pixels, int y, bool alpha, std::vector<uint8_t>& row) {
  const int channels = alpha ? 4 : 3;
  if (pixels.bitsPerSample() == 16) {
    const uint16_t* in = pixels.row16(y);
    uint16_t* out = reinterpret_cast<uint16_t*>(row.data());
    for (int x = 0; x < pixels.width(); ++x)
      for (int c = 0; c < channels; ++c)
        out[x * channels + c] = in[x * 4 + c];
  } else {
    const uint8_t* in = pixels.row(y);
    for (int x = 0; x < pixels.width(); ++x)
      for (int c = 0; c < channels; ++c)
        row[size_t(x) * channels + c] = in[x * 4 + c];
  }
}

} // namespace

bool TiffWriter::write(const std::string& path, const graphics::Image& image,
                       const WriteOptions& options, foundation::Error* error) const {
  const StraightPixels pixels(image, options.bitsPerSample);
  const bool alpha = !pixels.opaque();
  std::string message;
  auto tiff = TiffHandle::createFile(path, &message);
  if (!tiff) {
    setError(error, kImageIOErrorWriteFailed,
             "The TIFF file could not be created (" + message + ").");
    return false;
  }
  setTags(tiff->get(), pixels, alpha, options);
  std::vector<uint8_t> row(size_t(pixels.width()) * (alpha ? 4 : 3) * (pixels.bitsPerSample() / 8));
  for (int y = 0; y < pixels.height(); ++y) {
    packRow(pixels, y, alpha, row);
    if (TIFFWriteScanline(tiff->get(), row.data(), uint32_t(y), 0) < 0) {
      setError(error, kImageIOErrorWriteFailed,
               "The TIFF file could not be written (" + tiff->lastError() + ").");
      return false;
    }
  }
  if (!tiff->close()) {
    setError(error, kImageIOErrorWriteFailed,
             "The TIFF file could not be written (" + tiff->lastError() + ").");
    return false;
  }
  return true;
}

} // namespace imageio
