#include "HostileFiles.h"
#include "HugeImageFiles.h"

#include <zlib.h>

#include <stdexcept>
#include <string>

namespace imageio_test {
namespace {

using foundation::Data;

Data deflated(const Data& plain) {
  uLongf size = compressBound(uLong(plain.size()));
  Data out(size);
  compress2(out.data(), &size, plain.data(), uLong(plain.size()), 9);
  out.resize(size);
  return out;
}

Data bytesOf(const std::string& text, bool withNul) {
  Data bytes(text.begin(), text.end());
  if (withNul) bytes.push_back(0);
  return bytes;
}

} // namespace

Data jpegClaiming(const Data& jpeg, uint32_t side) {
  Data bytes = jpeg;
  for (size_t i = 2; i + 9 < bytes.size(); ++i)
    if (bytes[i] == 0xFF && (bytes[i + 1] == 0xC0 || bytes[i + 1] == 0xC2)) {
      for (const size_t at : {i + 5, i + 7})
        bytes[at] = uint8_t(side >> 8), bytes[at + 1] = uint8_t(side);
      break;
    }
  return bytes;
}

foundation::Data withStrayBytesBeforeRestart(const foundation::Data& jpeg, size_t marker,
                                             size_t count) {
  // The data begins after the start-of-scan segment.
  size_t start = 2;
  while (start + 3 < jpeg.size() && jpeg[start + 1] != 0xDA)
    start += 2 + size_t(jpeg[start + 2] << 8 | jpeg[start + 3]);
  start += 2 + size_t(jpeg.at(start + 2) << 8 | jpeg.at(start + 3));
  size_t seen = 0;
  for (size_t i = start; i + 1 < jpeg.size(); ++i) {
    if (jpeg[i] != 0xFF || jpeg[i + 1] < 0xD0 || jpeg[i + 1] > 0xD7 || seen++ < marker) continue;
    foundation::Data damaged(jpeg.begin(), jpeg.begin() + long(i));
    for (size_t k = 0; k < count; ++k)
      damaged.push_back(uint8_t(0x11 + k)); // no 0xFF: not the start of a marker
    damaged.insert(damaged.end(), jpeg.begin() + long(i), jpeg.end());
    return damaged;
  }
  throw std::runtime_error("the JPEG has no such restart marker");
}

Data pngWithTextFlood(int count, size_t inflatedBytes, bool international) {
  Data png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Data header;
  append32be(header, 16), append32be(header, 16);
  header.insert(header.end(), {8, 0, 0, 0, 0}); // 8-bit grey
  appendPngChunk(png, "IHDR", header);
  Data text = bytesOf("Flood", true);
  if (international)
    text.insert(text.end(), {1, 0, 0, 0}); // compressed, no language
  else
    text.push_back(0); // the compression method
  const Data packed = deflated(Data(inflatedBytes, ' '));
  text.insert(text.end(), packed.begin(), packed.end());
  for (int i = 0; i < count; ++i)
    appendPngChunk(png, international ? "iTXt" : "zTXt", text);
  Data title = bytesOf("Title", true);
  title.insert(title.end(), {'K', 'e', 'p', 't'});
  appendPngChunk(png, "tEXt", title);
  Data rows;
  for (int y = 0; y < 16; ++y) {
    rows.push_back(0); // no filter
    for (int x = 0; x < 16; ++x)
      rows.push_back(uint8_t(x * 16 + y));
  }
  appendPngChunk(png, "IDAT", deflated(rows));
  appendPngChunk(png, "IEND", {});
  return png;
}

} // namespace imageio_test
