/*
 * Matches a file's leading bytes against known signatures, in order, and returns the type of the
 * first match or an empty string. A TIFF signature alone decides little, since DNG and other raw
 * formats share it, so those files go on to a walk through their first directory and, when a
 * camera maker is named there, to a RawReader count of sensor pixels. Raw formats with signatures
 * of their own are tried last and need RawReader's agreement.
 */
#include "platform/imageio/FormatSniffer.h"

#include "platform/imageio/ByteReader.h"
#include "platform/imageio/RawReader.h"
#include "platform/imageio/TypeIdentifiers.h"

#include <cstring>

namespace imageio {
namespace {

// The length test comes first, so memcmp never reads past the end of short or empty data; such
// data just fails to match.
bool startsWith(const foundation::Data& data, const void* magic, size_t length, size_t offset = 0) {
  return data.size() >= offset + length && std::memcmp(data.data() + offset, magic, length) == 0;
}

// Two letters are a weak signature, so the header size at offset 14 must also be plausible. The 18
// bytes demanded are the 14 before that field plus its own 4.
bool isBmp(const foundation::Data& data) {
  if (!startsWith(data, "BM", 2) || data.size() < 18) return false;
  ByteReader in(data.data(), data.size(), false);
  in.seek(14);
  const uint32_t headerSize = in.u32();
  return headerSize == 12 || (headerSize >= 40 && headerSize <= 124);
}

struct FirstDirectory {
  bool dng = false;
  bool make = false;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t compression = 1;
  uint32_t photometric = 0;
  uint32_t subfileType = 0;
};

// Expects the caller to have matched a TIFF signature: data[0] is read unchecked, and 'M' selects
// big-endian. A bad offset returns the defaults, which describe an uncompressed image with no
// maker.
FirstDirectory readFirstDirectory(const foundation::Data& data) {
  FirstDirectory dir;
  ByteReader in(data.data(), data.size(), data[0] == 'M');
  in.seek(4);
  if (!in.seek(in.u32())) return dir;
  const uint16_t count = in.u16();
  for (uint16_t i = 0; i < count && i < 1000 && in.ok(); ++i) {
    const uint16_t tag = in.u16();
    const uint16_t type = in.u16();
    in.skip(4);
    // A 16-bit value fills the first two of the field's four bytes. In a big-endian file 5 is
    // stored as 00 05 00 00, which would read as 327680 if taken as 32 bits. Each branch consumes
    // all four bytes, so the next entry stays aligned.
    const uint32_t value = type == 3 ? uint32_t(in.u16()) : 0;
    if (type == 3) in.skip(2);
    const uint32_t longValue = type == 4 ? in.u32() : value;
    if (type != 3 && type != 4) in.skip(4);
    switch (tag) {
    case 254:
      dir.subfileType = longValue;
      break;
    case 256:
      dir.width = longValue;
      break;
    case 257:
      dir.height = longValue;
      break;
    case 259:
      dir.compression = longValue;
      break;
    case 262:
      dir.photometric = longValue;
      break;
    case 271:
      dir.make = true;
      break;
    case 50706:
      dir.dng = true;
      break;
    default:
      break;
    }
  }
  return dir;
}

bool isStandardTiffCompression(uint32_t compression) {
  switch (compression) {
  case 1:     // none
  case 5:     // LZW
  case 7:     // JPEG
  case 8:     // deflate
  case 32773: // PackBits
  case 32946: // deflate (old code)
    return true;
  default:
    return false;
  }
}

} // namespace

std::string FormatSniffer::typeOf(const foundation::Data& data) {
  static const uint8_t jpeg[] = {0xFF, 0xD8, 0xFF};
  static const uint8_t png[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  static const uint8_t exr[] = {0x76, 0x2F, 0x31, 0x01};
  static const uint8_t jp2[] = {0, 0, 0, 0x0C, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
  static const uint8_t j2k[] = {0xFF, 0x4F, 0xFF, 0x51};
  if (startsWith(data, jpeg, sizeof jpeg)) return kTypeJPEG;
  if (startsWith(data, png, sizeof png)) return kTypePNG;
  if (startsWith(data, exr, sizeof exr)) return kTypeOpenEXR;
  if (startsWith(data, jp2, sizeof jp2) || startsWith(data, j2k, sizeof j2k)) return kTypeJPEG2000;
  if (startsWith(data, "8BPS", 4)) return kTypePhotoshop;
  if (isBmp(data)) return kTypeBMP;
  if (startsWith(data, "II*\0", 4) || startsWith(data, "MM\0*", 4)) return tiffStructuredType(data);
  if (startsWith(data, "II+\0", 4) || startsWith(data, "MM\0+", 4)) return kTypeTIFF; // BigTIFF
  if (hasRawMagic(data) && RawReader::recognises(data)) return kTypeCameraRaw;
  return {};
}

// A TIFF is a camera raw file when it says it is DNG, carries a Canon CR2 mark,
// or when LibRaw finds sensor data that the first directory does not describe as
// an ordinary image (a preview, a CFA or a maker compression).
std::string FormatSniffer::tiffStructuredType(const foundation::Data& data) {
  const FirstDirectory dir = readFirstDirectory(data);
  if (dir.dng) return kTypeDNG;
  if (startsWith(data, "CR", 2, 8)) return kTypeCameraRaw;
  if (!dir.make) return kTypeTIFF;
  const int64_t rawPixels = RawReader::rawPixelCount(data);
  if (rawPixels <= 0) return kTypeTIFF;
  // A 6000 x 4000 directory covers 24,000,000 raw pixels and can stay a TIFF; a 160 x 120 preview
  // directory covers only 19,200 and makes the file raw. The cast keeps the product from
  // overflowing 32 bits.
  const bool ordinary = dir.subfileType == 0 && isStandardTiffCompression(dir.compression) &&
                        dir.photometric != 32803 && dir.photometric != 34892 &&
                        rawPixels <= int64_t(dir.width) * dir.height;
  return ordinary ? kTypeTIFF : kTypeCameraRaw;
}

bool FormatSniffer::hasRawMagic(const foundation::Data& data) {
  return startsWith(data, "FUJIFILM", 8) || startsWith(data, "HEAPCCDR", 8, 6) ||
         startsWith(data, "IIRO", 4) || startsWith(data, "IIRS", 4) ||
         startsWith(data, "MMOR", 4) || startsWith(data, "IIU\0", 4) ||
         startsWith(data, "\0MRM", 4) || startsWith(data, "FOVb", 4) ||
         startsWith(data, "ftypcrx ", 8, 4);
}

} // namespace imageio
