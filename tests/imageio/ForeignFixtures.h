#pragma once

#include "platform/graphics/Image.h"

#include <cstdint>
#include <string>
#include <vector>

// Files made the way other programs make them: straight through the codec
// libraries, or byte by byte, without our ImageDestination.
namespace imageio_test {

// A 16-bit RGB TIFF of `image`'s colour (RGBA16 expected), written with libtiff.
void writeTiff16(const std::string& path, const graphics::Image& image, uint16_t compression,
                 bool tiled, bool separatePlanes, const char* make);

// A progressive JPEG written with libjpeg, then given EXIF and GPS with Exiv2:
// Make "Quorvel", Model "QX-100", DateTimeOriginal "2021:07:14 09:30:00",
// ExposureTime 1/125, GPS 35.6586 N 139.7454 E, altitude 40 m.
void writeProgressiveJpegWithExif(const std::string& path, const graphics::Image& image);

// A CMYK JPEG with the Adobe marker, ink stored inverted as such files do: a
// row of pure cyan, magenta, yellow, black and paper white.
void writeAdobeCmykJpeg(const std::string& path);

// An 8-bit CMYK TIFF with unassociated alpha and an embedded CMYK profile (a
// table that maps ink to colour the naive way), 2 by 1: opaque pure cyan, then
// paper white at alpha 128.
void writeCmykTiffWithAlphaAndProfile(const std::string& path);

// A TIFF of two 8-bit RGB pages, 6 by 4 (red) and 3 by 5 (blue), written with libtiff.
void writeTwoPageTiff(const std::string& path);

// A Photoshop document whose merged image is `planes` (one vector of samples per
// channel: grey or R, G, B, then alpha when `alpha`), raw or PackBits compressed.
struct PsdSpec {
  int width = 0;
  int height = 0;
  int depth = 8;
  bool gray = false;
  bool rle = false;
  bool alpha = false;
  double dpi = 300;
  std::vector<std::vector<uint16_t>> planes;
};
std::vector<uint8_t> buildPsd(const PsdSpec& spec);

// A tiny linear DNG (already demosaiced RGB, camera space = linear sRGB) with
// Make "Quorvel" and Model "DNG-1": the left half red, the right half blue.
void writeLinearDng(const std::string& path, int width, int height);

// A PNG written with libpng that embeds an RGB profile with sRGB primaries and a
// linear tone curve, described as "Linear Test RGB"; every pixel is grey `level`.
void writePngWithLinearProfile(const std::string& path, int width, int height, uint8_t level);

// A JPEG as a camera and a cataloguing program leave it: written with libjpeg with
// a wide-gamut profile ("Test Wide RGB"), then given with Exiv2 full EXIF
// (orientation 6, lens specification with unknown apertures, a maker note, entries
// no dictionary names), GPS, IPTC (times without a zone, digital creation date,
// record version) and XMP (title, keywords, rating, creator, develop settings).
void writeJpegWithFullMetadata(const std::string& path, const graphics::Image& image);

} // namespace imageio_test
