#include "HugeImageFiles.h"

#include <algorithm>
#include <vector>
#include <zlib.h>

namespace imageio_test {

using foundation::Data;

void append32be(Data& bytes, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8)
    bytes.push_back(uint8_t(v >> shift));
}

void appendPngChunk(Data& png, const char* type, const Data& body) {
  append32be(png, uint32_t(body.size()));
  const size_t typeAt = png.size();
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), body.begin(), body.end());
  append32be(png, uint32_t(crc32(0, png.data() + typeAt, uInt(png.size() - typeAt))));
}

namespace {

void append16be(Data& bytes, uint32_t v) {
  bytes.push_back(uint8_t(v >> 8)), bytes.push_back(uint8_t(v));
}

void append16le(Data& bytes, uint32_t v) {
  bytes.push_back(uint8_t(v)), bytes.push_back(uint8_t(v >> 8));
}

void append32le(Data& bytes, uint32_t v) {
  append16le(bytes, v), append16le(bytes, v >> 16);
}

void appendSegment(Data& jpeg, uint8_t marker, const Data& body) {
  jpeg.push_back(0xFF), jpeg.push_back(marker);
  append16be(jpeg, uint32_t(body.size() + 2));
  jpeg.insert(jpeg.end(), body.begin(), body.end());
}

} // namespace

Data blankJpeg(int width, int height) {
  Data jpeg = {0xFF, 0xD8};
  Data quantisation = {0x00};
  quantisation.insert(quantisation.end(), 64, 1);
  appendSegment(jpeg, 0xDB, quantisation);
  Data frame = {8};
  append16be(frame, uint32_t(height)), append16be(frame, uint32_t(width));
  frame.insert(frame.end(), {3, 1, 0x11, 0, 2, 0x11, 0, 3, 0x11, 0});
  appendSegment(jpeg, 0xC0, frame);
  for (uint8_t tableClass : {0x00, 0x10}) { // one code of one bit: difference 0, end of block
    Data table = {tableClass, 1};
    table.insert(table.end(), 15, 0);
    table.push_back(0);
    appendSegment(jpeg, 0xC4, table);
  }
  appendSegment(jpeg, 0xDA, {3, 1, 0x00, 2, 0x00, 3, 0x00, 0, 63, 0});
  const uint64_t blocks = uint64_t((width + 7) / 8) * uint64_t((height + 7) / 8) * 3;
  jpeg.insert(jpeg.end(), size_t((blocks * 2 + 7) / 8), 0);
  jpeg.push_back(0xFF), jpeg.push_back(0xD9);
  return jpeg;
}

Data runLengthBmp(int side, bool endAtOnce) {
  Data bmp = {'B', 'M'};
  append32le(bmp, 0), append32le(bmp, 0), append32le(bmp, 14 + 40 + 16 * 4);
  append32le(bmp, 40), append32le(bmp, uint32_t(side)), append32le(bmp, uint32_t(side));
  append16le(bmp, 1), append16le(bmp, 4), append32le(bmp, 2); // RLE4
  append32le(bmp, 0), append32le(bmp, 2835), append32le(bmp, 2835);
  append32le(bmp, 16), append32le(bmp, 0);
  for (uint32_t i = 0; i < 16; ++i)
    append32le(bmp, i * 0x101010);
  for (int y = 0; y < side && !endAtOnce; ++y) {
    for (int x = 0; x < side; x += 255)
      bmp.push_back(uint8_t(std::min(255, side - x))), bmp.push_back(0x55);
    bmp.push_back(0), bmp.push_back(0);
  }
  bmp.push_back(0), bmp.push_back(1);
  bmp[2] = uint8_t(bmp.size()), bmp[3] = uint8_t(bmp.size() >> 8);
  bmp[4] = uint8_t(bmp.size() >> 16), bmp[5] = uint8_t(bmp.size() >> 24);
  return bmp;
}

Data blackPng(int side, bool interlaced) {
  Data png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  Data header;
  append32be(header, uint32_t(side)), append32be(header, uint32_t(side));
  header.insert(header.end(), {8, 2, 0, 0, uint8_t(interlaced ? 1 : 0)});
  appendPngChunk(png, "IHDR", header);
  z_stream z{};
  deflateInit(&z, 9);
  // Adam7's seven passes of zeros come to about as many bytes as the plain image's rows.
  const Data row(size_t(side) * 3 + 1, 0);
  const int rows = interlaced ? side + side / 2 : side;
  Data packed(1 << 20);
  Data idat;
  for (int y = 0; y < rows; ++y) {
    z.next_in = const_cast<Bytef*>(row.data());
    z.avail_in = uInt(row.size());
    const int flush = y + 1 == rows ? Z_FINISH : Z_NO_FLUSH;
    do {
      z.next_out = packed.data();
      z.avail_out = uInt(packed.size());
      deflate(&z, flush);
      idat.insert(idat.end(), packed.data(), packed.data() + (packed.size() - z.avail_out));
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  appendPngChunk(png, "IDAT", idat);
  appendPngChunk(png, "IEND", {});
  return png;
}

Data blackTiff(int side, TiffColour colour) {
  constexpr int kRowsPerStrip = 16;
  const int samples = colour == TiffColour::Palette ? 1 : 3;
  const int strips = (side + kRowsPerStrip - 1) / kRowsPerStrip;
  Data raw(size_t(side) * samples * kRowsPerStrip, 0);
  if (colour == TiffColour::Lab)
    for (size_t at = 0; at < raw.size(); at += 3) {
      const bool oddRow = at / (size_t(side) * 3) % 2;
      raw[at] = 128, raw[at + 1] = oddRow ? uint8_t(-8) : 8; // signed a*
    }
  Data strip(compressBound(uLong(raw.size())));
  uLongf stripSize = uLongf(strip.size());
  compress2(strip.data(), &stripSize, raw.data(), uLong(raw.size()), 9);
  strip.resize(stripSize);

  struct Entry {
    uint16_t tag, type;
    uint32_t count, value;
  };
  const uint16_t photometric = colour == TiffColour::Rgb ? 2 : colour == TiffColour::Lab ? 8 : 3;
  const uint32_t entryCount = colour == TiffColour::Palette ? 13 : 12;
  const uint32_t ifdBytes = 2 + entryCount * 12 + 4;
  // Out-of-line values after the directory: bits per sample (three), or the colour map.
  const uint32_t extraAt = 8 + ifdBytes;
  const uint32_t offsetsAt = extraAt + (colour == TiffColour::Palette ? 3 * 256 * 2 : 8);
  const uint32_t countsAt = offsetsAt + uint32_t(strips) * 4;
  const uint32_t dataAt = countsAt + uint32_t(strips) * 4;
  std::vector<Entry> entries = {{256, 4, 1, uint32_t(side)},
                                {257, 4, 1, uint32_t(side)},
                                {258, 3, uint32_t(samples), samples == 1 ? 8 : extraAt},
                                {259, 3, 1, 8}, // deflate
                                {262, 3, 1, photometric},
                                {273, 4, uint32_t(strips), offsetsAt},
                                {277, 3, 1, uint32_t(samples)},
                                {278, 4, 1, kRowsPerStrip},
                                {279, 4, uint32_t(strips), countsAt},
                                {284, 3, 1, 1},
                                {296, 3, 1, 1}};
  if (colour == TiffColour::Palette) entries.push_back({320, 3, 3 * 256, extraAt});
  entries.push_back({339, 3, 1, 1});
  Data tiff = {'I', 'I', 42, 0};
  append32le(tiff, 8);
  append16le(tiff, entryCount);
  for (const Entry& e : entries) {
    append16le(tiff, e.tag), append16le(tiff, e.type), append32le(tiff, e.count);
    if (e.type == 3 && e.count == 1)
      append16le(tiff, e.value), append16le(tiff, 0);
    else
      append32le(tiff, e.value);
  }
  append32le(tiff, 0);
  if (colour == TiffColour::Palette)
    tiff.insert(tiff.end(), 3 * 256 * 2, 0); // every entry black
  else
    append16le(tiff, 8), append16le(tiff, 8), append16le(tiff, 8), append16le(tiff, 0);
  for (int i = 0; i < strips; ++i)
    append32le(tiff, dataAt + uint32_t(i * strip.size()));
  for (int i = 0; i < strips; ++i)
    append32le(tiff, uint32_t(strip.size()));
  for (int i = 0; i < strips; ++i)
    tiff.insert(tiff.end(), strip.begin(), strip.end());
  return tiff;
}

Data manyPageTiff(int pages) {
  struct Entry {
    uint16_t tag, type;
    uint32_t value;
  };
  constexpr uint32_t kEntries = 9, kIfdBytes = 2 + kEntries * 12 + 4;
  Data tiff = {'I', 'I', 42, 0};
  append32le(tiff, 8);
  for (int page = 0; page < pages; ++page) {
    const uint32_t at = uint32_t(tiff.size()), pixelAt = at + kIfdBytes;
    const Entry entries[kEntries] = {{256, 4, 1}, {257, 4, 1}, {258, 3, 8},
                                     {259, 3, 1}, {262, 3, 1}, {273, 4, pixelAt},
                                     {277, 3, 1}, {278, 4, 1}, {279, 4, 1}};
    append16le(tiff, kEntries);
    for (const Entry& e : entries) {
      append16le(tiff, e.tag), append16le(tiff, e.type), append32le(tiff, 1);
      append32le(tiff, e.value);
    }
    append32le(tiff, page + 1 < pages ? pixelAt + 2 : 0); // the next page, word-aligned
    tiff.push_back(uint8_t(page)), tiff.push_back(0);
  }
  return tiff;
}

Data withEmptySegments(const Data& jpeg, int count) {
  Data out(jpeg.begin(), jpeg.begin() + 2);
  for (int i = 0; i < count; ++i)
    out.insert(out.end(), {0xFF, 0xE2, 0x00, 0x03, uint8_t(i)});
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

} // namespace imageio_test
