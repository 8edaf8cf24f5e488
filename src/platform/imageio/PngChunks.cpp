/*
 * Changes the chunks of a PNG file on disk by reading it whole, building the new byte sequence in
 * memory and writing it back to the same path. New chunks are framed with length, type and CRC,
 * while chunks that stay are copied byte for byte. Compressing a text goes through the same
 * replacement step as restoring texts, which drops the keyword's present chunks and adds the given
 * ones.
 */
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
  // Chunks start after the 8-byte signature, which is why offset 0 is free to mean "none".
  size_t at = 8;
  while (at + 8 <= png.size()) {
    if (std::memcmp(&png[at + 4], "IDAT", 4) == 0) return at;
    const uint64_t length = bigEndian32(&png[at]);
    // A chunk takes 12 bytes besides its payload: length, type and CRC. The 64-bit length keeps
    // the sum from wrapping at 32 bits.
    if (length + 12 > png.size() - at) return 0;
    at += size_t(length) + 12;
  }
  return 0;
}

// Frames a payload as a chunk; 5 payload bytes give 17 in all. `type` must have at least four
// characters, as exactly four are copied.
foundation::Data chunkBytes(const char* type, const foundation::Data& payload) {
  foundation::Data chunk;
  appendBigEndian32(chunk, uint32_t(payload.size()));
  chunk.insert(chunk.end(), type, type + 4);
  chunk.insert(chunk.end(), payload.begin(), payload.end());
  uLong crc = crc32(0L, Z_NULL, 0);
  // The CRC covers type and payload but not the length field, hence the 4 bytes skipped.
  crc = crc32(crc, chunk.data() + 4, uInt(chunk.size() - 4));
  appendBigEndian32(chunk, uint32_t(crc));
  return chunk;
}

// A file that cannot be opened gives empty data, in which firstImageData finds nothing, so the
// callers report it as an error.
foundation::Data readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return foundation::Data(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool writeWhole(const std::string& path, const foundation::Data& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
  // Closing flushes the buffered bytes, so the stream is tested only afterwards to catch a failure
  // in that last write.
  out.close();
  return bool(out);
}

} // namespace

bool PngChunks::insertBeforeImageData(const std::string& path, const char* type,
                                      const foundation::Data& payload, foundation::Error* error) {
  foundation::Data png = readWhole(path);
  const size_t at = firstImageData(png);
  if (at == 0) {
    setError(error, kImageIOErrorWriteFailed, "The PNG file could not be reread to add its EXIF.");
    return false;
  }
  const foundation::Data chunk = chunkBytes(type, payload);
  // The offset is that of the IDAT's length field, so the whole IDAT chunk moves back behind the
  // new one.
  png.insert(png.begin() + long(at), chunk.begin(), chunk.end());
  if (!writeWhole(path, png)) {
    setError(error, kImageIOErrorWriteFailed, "The PNG file's EXIF could not be written.");
    return false;
  }
  return true;
}

bool PngChunks::restoreTextChunks(const std::string& path, const std::string& keyword,
                                  const std::vector<PngTextChunk>& chunks,
                                  foundation::Error* error) {
  const foundation::Data png = readWhole(path);
  // Finding an IDAT also proves that the 8 signature bytes copied below exist.
  if (firstImageData(png) == 0) {
    setError(error, kImageIOErrorWriteFailed, "The PNG file could not be reread to keep its text.");
    return false;
  }
  // Appends the given chunks of one side of the image data, in the order they were passed.
  auto add = [&chunks](foundation::Data& out, bool afterImageData) {
    for (const PngTextChunk& chunk : chunks)
      if (chunk.afterImageData == afterImageData) {
        const foundation::Data bytes = chunkBytes(chunk.type.c_str(), chunk.payload);
        out.insert(out.end(), bytes.begin(), bytes.end());
      }
  };
  foundation::Data out(png.begin(), png.begin() + 8);
  bool imageDataSeen = false;
  for (size_t at = 8; at + 12 <= png.size();) {
    const size_t end = at + 12 + bigEndian32(&png[at]);
    if (end > png.size()) break;
    const std::string type(png.begin() + long(at) + 4, png.begin() + long(at) + 8);
    // Image data may be split over several IDAT chunks that must stay consecutive; the flag adds
    // the texts once, ahead of the first.
    if (type == "IDAT" && !imageDataSeen) add(out, false), imageDataSeen = true;
    // IEND must be the last chunk, so the later texts go in just before it is copied.
    if (type == "IEND") add(out, true);
    const PngTextChunk here{
        type, foundation::Data(png.begin() + long(at) + 8, png.begin() + long(end) - 4)};
    // The type is tested first because other chunks, such as iCCP, also begin with a
    // zero-terminated name. Each text chunk of the keyword is dropped, on either side of the image
    // data.
    const bool replaced = (type == "tEXt" || type == "zTXt" || type == "iTXt") &&
                          PngTextChunks::keyword(here) == keyword;
    if (!replaced) out.insert(out.end(), png.begin() + long(at), png.begin() + long(end));
    at = end;
  }
  if (!writeWhole(path, out)) {
    setError(error, kImageIOErrorWriteFailed, "The PNG file's text could not be written.");
    return false;
  }
  return true;
}

bool PngChunks::compressTextChunk(const std::string& path, const std::string& keyword,
                                  bool afterImageData, foundation::Error* error) {
  for (const PngTextChunk& chunk : PngTextChunks::read(readWhole(path))) {
    if (PngTextChunks::keyword(chunk) != keyword) continue;
    // An already compressed text stays where it is, whatever `afterImageData` asks for.
    if (chunk.type == "zTXt") return true;
    const std::optional<std::string> text = PngTextChunks::text(chunk);
    // A text cut short on reading stays in the chunk that holds it whole.
    if (!text || text->size() >= PngTextChunks::kMaxTextBytes) return true;
    const PngTextChunk packed = PngTextChunks::compressed(keyword, *text, afterImageData);
    // An empty type means that compression failed; the file then keeps its text as it was and the
    // call still succeeds.
    return packed.type.empty() || restoreTextChunks(path, keyword, {packed}, error);
  }
  return true;
}

} // namespace imageio
