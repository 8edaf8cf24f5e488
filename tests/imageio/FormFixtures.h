#pragma once

#include "platform/foundation/Value.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Files made byte by byte or straight through libtiff and lcms2, for the tests of
// what a save keeps of a file.
namespace imageio_test {

using Bytes = std::vector<uint8_t>;

Bytes bytesOf(const std::string& text);

// A PNG chunk with its length and CRC.
Bytes pngChunk(const std::string& type, const Bytes& payload);
// A non-interlaced PNG of `rows` (filter bytes added here), with `chunks` between
// the header and the image data and `trailing` after it. Colour type 0 grey, 2 RGB.
Bytes pngFile(int width, int height, int colorType, int bitDepth, const Bytes& rows,
              const std::vector<Bytes>& chunks = {}, const std::vector<Bytes>& trailing = {});
// The chunks of a PNG file in order, each whole (length, type, payload, CRC).
std::vector<Bytes> pngChunks(const Bytes& png);
Bytes zTXtPayload(const std::string& keyword, const std::string& text);
// `data` as image tools store a profile in a PNG: hex text in a zTXt chunk named "Raw profile
// type " and `name` ("8bim" for an image editor's resource blocks).
Bytes rawProfileChunk(const std::string& name, const Bytes& data);
Bytes iTXtPayload(const std::string& keyword, const std::string& text,
                  const std::string& language = "", const std::string& translatedKeyword = "");

// `jpeg` with a marker segment of `marker` (0xE1, 0xFE...) holding `payload`, put
// right after the start-of-image marker and any APP0.
Bytes withJpegSegment(const Bytes& jpeg, uint8_t marker, const Bytes& payload);
// `jpeg` with the XMP packet `main` and, in extension segments of at most 65,000 bytes named
// `guid`, the extended packet `extended`.
Bytes withExtendedXmp(const Bytes& jpeg, const std::string& main, const std::string& guid,
                      const std::string& extended);
// An XMP packet of one description holding `properties`, with the xmpNote and photoshop
// namespaces declared.
std::string xmpPacketOf(const std::string& properties);
// Whether `file` holds a segment of `marker` whose payload is exactly `payload`.
bool hasJpegSegment(const Bytes& file, uint8_t marker, const Bytes& payload);

// One page of a TIFF written with libtiff; samples are a deterministic ramp that
// differs per page.
struct TiffPage {
  int width = 32;
  int height = 24;
  int bits = 8;
  int samples = 3;
  uint16_t photometric = 2; // RGB
  uint16_t compression = 1;
  uint32_t rowsPerStrip = 0; // 0: the whole page in one strip
  const char* artist = nullptr;
  bool colorimetry = false; // a white point and primaries
  bool centimetres = false; // the resolution per centimetre (118.11: 300 dpi), not per inch
  Bytes profile;            // an embedded colour profile, or none
};
// `bigTiff` writes the 64-bit form of the file.
void writeTiffPages(const std::string& path, const std::vector<TiffPage>& pages,
                    bool bigTiff = false);
// A one-page 8-bit RGB TIFF as image tools write a photo's metadata into one: the camera
// model and the XMP packet `xmp` in its first directory, an exposure time of 1/125 s in
// its EXIF directory. `bigTiff` writes the 64-bit form, `bigEndian` the Motorola byte order.
void writeTiffWithMetadata(const std::string& path, const std::string& xmp, bool bigTiff,
                           bool bigEndian);
// Sets the entry `tag` of directory `directory` (0 the first) of a little-endian TIFF
// or BigTIFF to the one number `value`, as a file whose header lies would hold it.
void setTiffEntry(Bytes& tiff, int directory, uint16_t tag, uint64_t value);
// A one-bit TIFF in one strip (photometric 0: a set bit is black, 1: white), compressed
// with `compression` (1 none, 4 CCITT group 4); bit (x, y) is `set(x, y)`, or clear
// without `set`.
void writeBilevelTiff(const std::string& path, int width, int height, uint16_t photometric,
                      uint16_t compression, const std::function<bool(int, int)>& set);
// libtiff's listing of each page's tags (without the directory's offset), one per page.
std::vector<std::string> tiffPageListings(const std::string& path);
// A one-page 8- or 16-bit Lab TIFF (photometric 8 CIELab or 9 ICCLab) whose pixels are
// the given L, a, b triples in a row.
void writeLabTiff(const std::string& path, uint16_t photometric, int bits,
                  const std::vector<std::array<double, 3>>& lab);
// An 8-bit RGB TIFF of one row of `rgb` colours with an embedded profile.
void writeTiffWithProfile(const std::string& path, const std::vector<uint32_t>& rgb,
                          const Bytes& profile);
// A matrix-shaper RGB profile with these xy primaries, D65 white, gamma 2.2.
Bytes rgbProfile(const char* description, const double primaries[3][2]);

// A one-channel grey JPEG of a ramp, written with libjpeg at `quality` (1..100).
void writeGreyJpeg(const std::string& path, int width, int height, int quality,
                   bool progressive = false);
// An image resource block ("8BIM", id, empty name, size, data padded to even).
Bytes photoshopResource(uint16_t id, const Bytes& data);

// The EXIF of a camera photo as a TIFF-structured block (little-endian): make, model,
// exposure, GPS, and a Sony-style maker note holding a 30,000-byte preview with its size and
// blocks of settings that readers take apart into a thousand entries each.
Bytes cameraExif();
// The preview `cameraExif` holds.
Bytes cameraPreview();
// An RGB PNG of a camera photo: `cameraExif` in an eXIf chunk, `xmp` in an iTXt chunk.
Bytes cameraPng(int width, int height, const std::string& xmp);

// `exiftool -a -G1 -s` of the file for the tags `arguments` names ("-XMP:all"), as
// "[Group] Tag: value" lines in order.
std::string exiftool(const std::string& path, const std::string& arguments);
bool hasExiftool();

} // namespace imageio_test
