#include "platform/imageio/PngChunks.h"

#include "platform/imageio/ImageIOError.h"

#include <zlib.h>

#include <cstring>
#include <fstream>
#include <iterator>

namespace imageio {
namespace {

uint32_t bigEndian32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

void appendBigEndian32(foundation::Data& data, uint32_t v) {
  data.insert(data.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
}

// The offset of the first IDAT chunk; 0 when there is none.
size_t firstImageData(const foundation::Data& png) {
  size_t at = 8;
  while (at + 8 <= png.size()) {
    if (std::memcmp(&png[at + 4], "IDAT", 4) == 0) return at;
    const uint64_t length = bigEndian32(&png[at]);
    if (length + 12 > png.size() - at) return 0;
    at += size_t(length) + 12;
  }
  return 0;
}

} // namespace

bool PngChunks::insertBeforeImageData(const std::string& path, const char* type,
                                      const foundation::Data& payload, foundation::Error* error) {
  foundation::Data png;
  {
    std::ifstream in(path, std::ios::binary);
    png.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const size_t at = firstImageData(png);
  if (at == 0) {
    setError(error, kImageIOErrorWriteFailed, "The PNG file could not be reread to add its EXIF.");
    return false;
  }
  foundation::Data chunk;
  appendBigEndian32(chunk, uint32_t(payload.size()));
  chunk.insert(chunk.end(), type, type + 4);
  chunk.insert(chunk.end(), payload.begin(), payload.end());
  uLong crc = crc32(0L, Z_NULL, 0);
  crc = crc32(crc, chunk.data() + 4, uInt(chunk.size() - 4));
  appendBigEndian32(chunk, uint32_t(crc));
  png.insert(png.begin() + long(at), chunk.begin(), chunk.end());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
  out.close();
  if (!out) {
    setError(error, kImageIOErrorWriteFailed, "The PNG file's EXIF could not be written.");
    return false;
  }
  return true;
}

} // namespace imageio
