/*
 * Builds JPEG, PNG and TIFF files in memory for the image reader tests, some damaged or overblown
 * and some merely unusual. The JPEG functions edit bytes of an existing file, and the PNG is put
 * together chunk by chunk. The TIFF functions only choose tags and pixel bytes and hand them to
 * littleTiff, which lays out the file and turns offsets relative to the pixels into absolute ones.
 */
#include "HostileFiles.h"
#include "HugeImageFiles.h"

#include <zlib.h>

#include <stdexcept>
#include <string>

namespace imageio_test {
namespace {

using foundation::Data;

// zlib reads `size` as the room in the buffer and writes back the length used, so the final resize
// removes the unused tail.
Data deflated(const Data& plain) {
  uLongf size = compressBound(uLong(plain.size()));
  Data out(size);
  compress2(out.data(), &size, plain.data(), uLong(plain.size()), 9);
  out.resize(size);
  return out;
}

// The optional NUL is the one that separates a PNG text keyword from what follows it.
Data bytesOf(const std::string& text, bool withNul) {
  Data bytes(text.begin(), text.end());
  if (withNul) bytes.push_back(0);
  return bytes;
}

} // namespace

// Patches the first baseline (C0) or progressive (C2) frame header; without one the bytes come
// back unchanged. After the marker come length (2) and precision (1), so height is at i + 5 and
// width at i + 7. Both have 16 bits: 22000 is stored as 55 F0, and a side above 65535 would be
// cut.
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
  // Steps from segment to segment by their lengths, so bytes inside a table that look like a
  // marker are passed over. If no start of scan turns up, the at() calls below throw.
  while (start + 3 < jpeg.size() && jpeg[start + 1] != 0xDA)
    start += 2 + size_t(jpeg[start + 2] << 8 | jpeg[start + 3]);
  start += 2 + size_t(jpeg.at(start + 2) << 8 | jpeg.at(start + 3));
  size_t seen = 0;
  for (size_t i = start; i + 1 < jpeg.size(); ++i) {
    // `marker` counts from 0. The counter is reached only for a real restart marker, D0 to D7, so
    // with marker = 2 the first two are skipped and the third is used.
    if (jpeg[i] != 0xFF || jpeg[i + 1] < 0xD0 || jpeg[i + 1] > 0xD7 || seen++ < marker) continue;
    foundation::Data damaged(jpeg.begin(), jpeg.begin() + long(i));
    // The filler starts at 0x11 and goes up by one, so it stays clear of 0xFF for a count of up to
    // 238.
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
  // Compressed once and the same chunk body repeated, so building a flood costs a single inflated
  // text in memory however large the count.
  const Data packed = deflated(Data(inflatedBytes, ' '));
  text.insert(text.end(), packed.begin(), packed.end());
  for (int i = 0; i < count; ++i)
    appendPngChunk(png, international ? "iTXt" : "zTXt", text);
  // Comes after the flood, so a reader gets to this title only by passing every compressed text.
  Data title = bytesOf("Title", true);
  title.insert(title.end(), {'K', 'e', 'p', 't'});
  appendPngChunk(png, "tEXt", title);
  // Each row is a filter byte and 16 samples, 272 bytes in all. The largest sample is 15 * 16 + 15
  // = 255, so none wraps.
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

namespace {

void append16le(Data& bytes, uint32_t v) {
  bytes.push_back(uint8_t(v)), bytes.push_back(uint8_t(v >> 8));
}

void append32le(Data& bytes, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    bytes.push_back(uint8_t(v >> (8 * i)));
}

void appendValue(Data& bytes, uint16_t type, uint32_t v) {
  if (type == 3)
    append16le(bytes, v);
  else
    append32le(bytes, v);
}

constexpr uint16_t kShort = 3, kLong = 4;

} // namespace

// Entries are written in the order given, so callers must list tags in ascending order as TIFF
// requires.
Data littleTiff(const std::vector<TiffEntry>& entries, const Data& pixels) {
  const uint32_t ifdAt = 8;
  const uint32_t outOfLineAt = ifdAt + 2 + uint32_t(entries.size()) * 12 + 4;
  Data outOfLine;
  // A first pass only adds up the values too long for an entry, since the pixel position must be
  // known before any offset is written. Nine entries with one {8, 8, 8} give 122 + 6 = 128. The
  // size rule here must match the one in the writing loop.
  for (const TiffEntry& e : entries)
    if (e.values.size() * (e.type == kShort ? 2 : 4) > 4)
      outOfLine.resize(outOfLine.size() + e.values.size() * (e.type == kShort ? 2 : 4));
  const uint32_t pixelsAt = outOfLineAt + uint32_t(outOfLine.size());
  outOfLine.clear();
  Data bytes = {'I', 'I', 42, 0};
  append32le(bytes, ifdAt);
  append16le(bytes, uint32_t(entries.size()));
  for (const TiffEntry& e : entries) {
    // Tags 273 and 324 hold strip and tile offsets. Callers give them relative to the pixel data,
    // so 0 means its first byte.
    const bool offsets = e.tag == 273 || e.tag == 324;
    append16le(bytes, e.tag);
    append16le(bytes, e.type);
    append32le(bytes, uint32_t(e.values.size()));
    Data values;
    for (uint32_t v : e.values)
      appendValue(values, e.type, offsets ? v + pixelsAt : v);
    if (values.size() > 4) {
      append32le(bytes, outOfLineAt + uint32_t(outOfLine.size()));
      outOfLine.insert(outOfLine.end(), values.begin(), values.end());
    } else {
      values.resize(4, 0);
      bytes.insert(bytes.end(), values.begin(), values.end());
    }
  }
  append32le(bytes, 0);
  bytes.insert(bytes.end(), outOfLine.begin(), outOfLine.end());
  bytes.insert(bytes.end(), pixels.begin(), pixels.end());
  return bytes;
}

// Stores a single tile whatever the dimensions claim. tileBytes is its size before compression and
// is not tied to tileSide, so a tile can be made too short or too long.
Data tiledTiff(uint32_t width, uint32_t height, uint32_t tileSide, uint32_t tileBytes) {
  Data samples(tileBytes);
  for (uint32_t i = 0; i < tileBytes; ++i)
    samples[i] = uint8_t(i * 5);
  const Data tile = deflated(samples);
  return littleTiff({{256, kLong, {width}},
                     {257, kLong, {height}},
                     {258, kShort, {8}},
                     {259, kShort, {8}},
                     {262, kShort, {1}},
                     {277, kShort, {1}},
                     {322, kLong, {tileSide}},
                     {323, kLong, {tileSide}},
                     {324, kLong, {0}},
                     {325, kLong, {uint32_t(tile.size())}}},
                    tile);
}

Data subsampledYCbCrTiff(uint32_t width, uint32_t height, uint16_t across, uint16_t down) {
  Data pixels;
  // Each block is across * down brightness samples followed by one pair of colour samples; at 2 by
  // 2 that is 6 bytes for 4 pixels. Blocks at the right and bottom edges are written in full. The
  // neutral 128 leaves a dark left half and a light right half.
  for (uint32_t by = 0; by < height; by += down)
    for (uint32_t bx = 0; bx < width; bx += across) {
      for (uint32_t y = 0; y < down; ++y)
        for (uint32_t x = 0; x < across; ++x)
          pixels.push_back(bx + x < width / 2 ? 40 : 200);
      pixels.push_back(128), pixels.push_back(128);
    }
  return littleTiff({{256, kLong, {width}},
                     {257, kLong, {height}},
                     {258, kShort, {8, 8, 8}},
                     {259, kShort, {1}},
                     {262, kShort, {6}},
                     {273, kLong, {0}},
                     {277, kShort, {3}},
                     {278, kLong, {height}},
                     {279, kLong, {uint32_t(pixels.size())}},
                     {530, kShort, {across, down}}},
                    pixels);
}

// The whole JPEG becomes one strip under compression 7. Width and height are the caller's and are
// not compared with those inside the JPEG, so the two can be made to differ.
Data tiffAroundJpeg(const Data& jpeg, uint32_t width, uint32_t height, bool colour) {
  const std::vector<uint32_t> bits =
      colour ? std::vector<uint32_t>{8, 8, 8} : std::vector<uint32_t>{8};
  return littleTiff({{256, kLong, {width}},
                     {257, kLong, {height}},
                     {258, kShort, bits},
                     {259, kShort, {7}},
                     {262, kShort, {colour ? 6u : 1u}},
                     {273, kLong, {0}},
                     {277, kShort, {colour ? 3u : 1u}},
                     {278, kLong, {height}},
                     {279, kLong, {uint32_t(jpeg.size())}}},
                    jpeg);
}

} // namespace imageio_test
