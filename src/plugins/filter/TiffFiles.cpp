/*
 * Converts between interleaved host samples and TIFF files through libtiff. Writing drops the
 * planes after the third and stores uncompressed rows; a successful read yields three 16-bit
 * values per pixel, whatever the source depth. The reader copies common layouts row by row and
 * leaves the rest to libtiff's RGBA converter, which delivers 8 bits per channel. A unique_ptr
 * closes the TIFF handle on each return path.
 */
#include "plugins/filter/TiffFiles.h"

#include "plugins/filter/PluginGlobals.h"

#include <tiffio.h>

#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace quorvel {

namespace {

struct TiffCloser {
  void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

// Pictures larger than this are not what a host hands over; refusing keeps memory bounded.
constexpr uint64_t kMaxPixels = 400ull * 1000 * 1000;

void quietWarnings(const char*, const char*, va_list) {}

} // namespace

bool writeHostImageTiff(const std::string& path, const HostImage& image) {
  if (image.planes < 3 || (image.bitsPerSample != 8 && image.bitsPerSample != 16)) return false;
  // O_EXCL makes the call fail if anything already exists at the path, even a symbolic link, so no
  // existing file is overwritten.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  TiffPtr tiff(TIFFFdOpen(fd, path.c_str(), "w"));
  if (!tiff) {
    // Until TIFFFdOpen succeeds the descriptor belongs to this function; afterwards TIFFClose
    // closes it.
    close(fd);
    return false;
  }
  TIFF* t = tiff.get();
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(image.width));
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(image.height));
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(image.bitsPerSample));
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(3));
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0));
  TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  TIFFSetField(t, TIFFTAG_XRESOLUTION, image.dpiX);
  TIFFSetField(t, TIFFTAG_YRESOLUTION, image.dpiY);
  if (!image.iccProfile.empty())
    TIFFSetField(t, TIFFTAG_ICCPROFILE, uint32_t(image.iccProfile.size()), image.iccProfile.data());
  const size_t bytes = size_t(image.bitsPerSample / 8);
  std::vector<uint8_t> row(size_t(image.width) * 3 * bytes);
  for (int32_t y = 0; y < image.height; ++y) {
    // Rows are packed without padding. With 4 planes at 16 bits the source steps 8 bytes per pixel
    // while 6 are copied.
    const uint8_t* source = image.samples.data() + size_t(y) * image.width * image.planes * bytes;
    for (int32_t x = 0; x < image.width; ++x)
      std::memcpy(&row[size_t(x) * 3 * bytes], source + size_t(x) * image.planes * bytes,
                  3 * bytes);
    if (TIFFWriteScanline(t, row.data(), uint32_t(y), 0) < 0) return false;
  }
  // Flushing here lets a late write failure reach the caller; TIFFClose returns nothing.
  return TIFFFlush(t) == 1;
}

std::optional<ReturnedImage> readReturnedTiff(const std::string& path) {
  TIFFSetWarningHandler(quietWarnings);
  TiffPtr tiff(TIFFOpen(path.c_str(), "r"));
  if (!tiff) return {};
  TIFF* t = tiff.get();
  uint32_t width = 0, height = 0;
  uint16_t bits = 8, samples = 1, planar = PLANARCONFIG_CONTIG, photometric = PHOTOMETRIC_RGB;
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &height);
  TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(t, TIFFTAG_PHOTOMETRIC, &photometric);
  // The product is taken in 64 bits so that large sides cannot wrap below the limit: 20000 x 20000
  // is exactly 400 million and passes, 20001 x 20000 is refused.
  if (width == 0 || height == 0 || uint64_t(width) * height > kMaxPixels) return {};

  ReturnedImage image;
  image.width = int32_t(width);
  image.height = int32_t(height);
  uint32_t profileSize = 0;
  void* profile = nullptr;
  if (TIFFGetField(t, TIFFTAG_ICCPROFILE, &profileSize, &profile) && profile)
    image.iccProfile.assign(static_cast<uint8_t*>(profile),
                            static_cast<uint8_t*>(profile) + profileSize);
  image.rgb.resize(size_t(width) * height * 3);

  // Other layouts, such as palette colour, separate planes or white-is-zero grey, take the
  // converter below.
  const bool direct = (bits == 8 || bits == 16) && planar == PLANARCONFIG_CONTIG &&
                      ((photometric == PHOTOMETRIC_RGB && samples >= 3) ||
                       (photometric == PHOTOMETRIC_MINISBLACK && samples >= 1));
  if (direct) {
    std::vector<uint8_t> row(size_t(TIFFScanlineSize(t)));
    // The loop reads width * samples * bytes from each row, for example 800 for 100 RGBA pixels at
    // 16 bits; a shorter buffer would be overrun.
    if (row.size() < size_t(width) * samples * (bits / 8)) return {};
    for (uint32_t y = 0; y < height; ++y) {
      if (TIFFReadScanline(t, row.data(), y, 0) < 0) return {};
      uint16_t* out = &image.rgb[size_t(y) * width * 3];
      for (uint32_t x = 0; x < width; ++x)
        for (int c = 0; c < 3; ++c) {
          // Grey ignores c, so all three outputs repeat its one value; extra samples such as alpha
          // are skipped.
          const size_t sample = size_t(x) * samples + (photometric == PHOTOMETRIC_RGB ? c : 0);
          // Multiplying by 257 spreads 8 bits over the full 16-bit range: 0 stays 0, 128 becomes
          // 32896 and 255 becomes 65535.
          uint16_t value;
          if (bits == 16)
            std::memcpy(&value, &row[sample * 2], 2);
          else
            value = uint16_t(row[sample] * 257u);
          out[size_t(x) * 3 + c] = value;
        }
    }
    return image;
  }
  std::vector<uint32_t> rgba(size_t(width) * height);
  // The orientation argument puts the top row first; libtiff's plain RGBA call would start at the
  // bottom left.
  if (!TIFFReadRGBAImageOriented(t, width, height, rgba.data(), ORIENTATION_TOPLEFT, 0)) return {};
  for (size_t i = 0; i < rgba.size(); ++i) {
    image.rgb[i * 3] = uint16_t(TIFFGetR(rgba[i]) * 257u);
    image.rgb[i * 3 + 1] = uint16_t(TIFFGetG(rgba[i]) * 257u);
    image.rgb[i * 3 + 2] = uint16_t(TIFFGetB(rgba[i]) * 257u);
  }
  return image;
}

} // namespace quorvel
