/*
 * Writes an image to a TIFF file through libtiff, one scanline at a time. The source is first
 * wrapped in StraightPixels, whose opacity decides whether the file gets an alpha sample. All tags
 * are set before the first row, then each four-sample pixel row is packed into a reused buffer of
 * just the samples the file keeps. The sample count in the tags, the buffer size and the packing
 * must agree, so they all derive from colourSamples and the same alpha flag. A failure to create,
 * write or close the file is reported through the error argument and returns false.
 */
#include "platform/imageio/TiffWriter.h"

#include "platform/imageio/ImageIOError.h"
#include "platform/imageio/StraightPixels.h"
#include "platform/imageio/TiffHandle.h"

#include <vector>

namespace imageio {
namespace {

// Both deflate codes are written as the Adobe one, and any unlisted value falls back to no
// compression instead of failing.
uint16_t compressionTag(int requested) {
  switch (requested) {
  case COMPRESSION_LZW:
    return COMPRESSION_LZW;
  case COMPRESSION_PACKBITS:
    return COMPRESSION_PACKBITS;
  case COMPRESSION_ADOBE_DEFLATE:
  case COMPRESSION_DEFLATE:
    return COMPRESSION_ADOBE_DEFLATE;
  default:
    return COMPRESSION_NONE;
  }
}

int colourSamples(const WriteOptions& options) {
  return options.gray ? 1 : 3;
}

// The sample count includes alpha and is set before the extra-samples tag, because libtiff rejects
// more extra samples than there are samples. Grey with alpha gives 2, RGB with alpha 4.
void setLayoutTags(TIFF* tif, const StraightPixels& pixels, bool alpha,
                   const WriteOptions& options) {
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(pixels.width()));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(pixels.height()));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(pixels.bitsPerSample()));
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(colourSamples(options) + (alpha ? 1 : 0)));
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, options.gray ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  if (alpha) {
    const uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
  }
}

void setCompressionTags(TIFF* tif, const WriteOptions& options) {
  const uint16_t compression = compressionTag(options.tiffCompression);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
  // The predictor tag belongs to the LZW and deflate codecs, so libtiff knows it only once the
  // compression tag is set. Values outside none to horizontal, such as the floating-point
  // predictor, become horizontal.
  if (compression == COMPRESSION_LZW || compression == COMPRESSION_ADOBE_DEFLATE) {
    const int predictor =
        options.tiffPredictor >= PREDICTOR_NONE && options.tiffPredictor <= PREDICTOR_HORIZONTAL
            ? options.tiffPredictor
            : PREDICTOR_HORIZONTAL;
    TIFFSetField(tif, TIFFTAG_PREDICTOR, uint16_t(predictor));
  }
  // The default strip size depends on the row's byte length, so the layout tags must already be
  // set.
  const uint32_t rows = options.tiffRowsPerStrip > 0 ? uint32_t(options.tiffRowsPerStrip)
                                                     : TIFFDefaultStripSize(tif, 0);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rows);
}

void setResolutionTags(TIFF* tif, const WriteOptions& options) {
  // Resolutions are held per inch; for centimetres they are divided by 2.54, so the fallback of 72
  // is stored as about 28.35.
  const double perUnit = options.resolutionInCentimetres ? 1 / 2.54 : 1;
  TIFFSetField(tif, TIFFTAG_XRESOLUTION,
               float((options.dpiWidth > 0 ? options.dpiWidth : 72) * perUnit));
  TIFFSetField(tif, TIFFTAG_YRESOLUTION,
               float((options.dpiHeight > 0 ? options.dpiHeight : 72) * perUnit));
  TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT,
               options.resolutionInCentimetres ? RESUNIT_CENTIMETER : RESUNIT_INCH);
}

void setTags(TIFF* tif, const StraightPixels& pixels, bool alpha, const WriteOptions& options) {
  setLayoutTags(tif, pixels, alpha, options);
  if (options.orientation) TIFFSetField(tif, TIFFTAG_ORIENTATION, uint16_t(*options.orientation));
  if (options.tiffSubFileType) TIFFSetField(tif, TIFFTAG_SUBFILETYPE, *options.tiffSubFileType);
  if (options.tiffPageNumber)
    TIFFSetField(tif, TIFFTAG_PAGENUMBER, options.tiffPageNumber->first,
                 options.tiffPageNumber->second);
  setResolutionTags(tif, options);
  // libtiff takes these arrays without a count and reads a fixed number of values, so other sizes
  // are left out.
  if (options.tiffWhitePoint.size() == 2)
    TIFFSetField(tif, TIFFTAG_WHITEPOINT, options.tiffWhitePoint.data());
  if (options.tiffPrimaryChromaticities.size() == 6)
    TIFFSetField(tif, TIFFTAG_PRIMARYCHROMATICITIES, options.tiffPrimaryChromaticities.data());
  if (!options.iccProfile.empty())
    TIFFSetField(tif, TIFFTAG_ICCPROFILE, uint32_t(options.iccProfile.size()),
                 options.iccProfile.data());
  setCompressionTags(tif, options);
}

// Input pixels always have four samples, with alpha last. Grey keeps the first sample and computes
// no luminance. For grey with alpha, pixel 2 copies in[8] to out[4] and in[11] to out[5].
template <typename T> void pickSamples(const T* in, int width, int colours, bool alpha, T* out) {
  const int channels = colours + (alpha ? 1 : 0);
  for (int x = 0; x < width; ++x) {
    for (int c = 0; c < colours; ++c)
      out[size_t(x) * channels + c] = in[x * 4 + c];
    if (alpha) out[size_t(x) * channels + colours] = in[x * 4 + 3];
  }
}

void packRow(const StraightPixels& pixels, int y, int colours, bool alpha,
             std::vector<uint8_t>& row) {
  if (pixels.bitsPerSample() == 16)
    pickSamples(pixels.row16(y), pixels.width(), colours, alpha,
                reinterpret_cast<uint16_t*>(row.data()));
  else
    pickSamples(pixels.row(y), pixels.width(), colours, alpha, row.data());
}

} // namespace

bool TiffWriter::write(const std::string& path, const graphics::Image& image,
                       const WriteOptions& options, foundation::Error* error) const {
  const StraightPixels pixels(image, options.bitsPerSample, options.finishRow);
  const bool alpha = !pixels.opaque();
  std::string message;
  auto tiff = TiffHandle::createFile(path, &message);
  if (!tiff) {
    setError(error, kImageIOErrorWriteFailed,
             "The TIFF file could not be created (" + message + ").");
    return false;
  }
  setTags(tiff->get(), pixels, alpha, options);
  const int colours = colourSamples(options);
  // One row in bytes: 100 pixels of 16-bit RGB with alpha need 100 * 4 * 2 = 800.
  std::vector<uint8_t> row(size_t(pixels.width()) * (colours + (alpha ? 1 : 0)) *
                           (pixels.bitsPerSample() / 8));
  for (int y = 0; y < pixels.height(); ++y) {
    packRow(pixels, y, colours, alpha, row);
    if (TIFFWriteScanline(tiff->get(), row.data(), uint32_t(y), 0) < 0) {
      setError(error, kImageIOErrorWriteFailed,
               "The TIFF file could not be written (" + tiff->lastError() + ").");
      return false;
    }
  }
  // libtiff buffers strip data and writes the directory late, so a full disk may show only here;
  // success is not reported before this.
  if (!tiff->close()) {
    setError(error, kImageIOErrorWriteFailed,
             "The TIFF file could not be written (" + tiff->lastError() + ").");
    return false;
  }
  return true;
}

} // namespace imageio
