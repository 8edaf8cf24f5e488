/*
 * Builds JPEG, BMP, PNG, PSD and TIFF files byte by byte, their image data a small pattern
 * repeated so that large dimensions or many pages cost few bytes. Each builder fills and returns a
 * Data of its own, so builders share no state, only the helpers that append numbers, chunks,
 * segments and bits. Bytes go out in file order, with lengths and offsets worked out ahead of what
 * they describe, except the bitmap's size, which is patched in last. A change to what is appended
 * therefore needs the same change in the arithmetic that counted it.
 */
#include "HugeImageFiles.h"

#include <algorithm>
#include <initializer_list>
#include <vector>
#include <zlib.h>

namespace imageio_test {

using foundation::Data;

void append32be(Data& bytes, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8)
    bytes.push_back(uint8_t(v >> shift));
}

// The length counts the body alone, while the checksum covers type and body but not the length.
void appendPngChunk(Data& png, const char* type, const Data& body) {
  append32be(png, uint32_t(body.size()));
  // An index, not a pointer, as the inserts below may move the bytes to new storage.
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

// append16le keeps only the low 16 bits of its argument, so no mask is needed: 0x12345678 comes
// out as 78 56 34 12.
void append32le(Data& bytes, uint32_t v) {
  append16le(bytes, v), append16le(bytes, v >> 16);
}

// The stored length counts its own two bytes but not the marker: a body of 10 bytes is written as
// 12. Its 16 bits limit a body to 65533 bytes.
void appendSegment(Data& jpeg, uint8_t marker, const Data& body) {
  jpeg.push_back(0xFF), jpeg.push_back(marker);
  append16be(jpeg, uint32_t(body.size() + 2));
  jpeg.insert(jpeg.end(), body.begin(), body.end());
}

// The start of a JPEG of flat quantisation and its frame (`frameMarker`, the given components).
Data jpegStart(int width, int height, uint8_t frameMarker,
               std::initializer_list<uint8_t> components) {
  Data jpeg = {0xFF, 0xD8};
  Data quantisation = {0x00};
  quantisation.insert(quantisation.end(), 64, 1);
  appendSegment(jpeg, 0xDB, quantisation);
  Data frame = {8};
  // Height comes before width, in 16 bits each, so neither may pass 65535.
  append16be(frame, uint32_t(height)), append16be(frame, uint32_t(width));
  frame.insert(frame.end(), components);
  appendSegment(jpeg, frameMarker, frame);
  return jpeg;
}

// A Huffman table of one code of one bit, for symbol 0 (difference 0, or end of block).
void appendOneBitTable(Data& jpeg, uint8_t tableClass) {
  // After the class come sixteen counts of codes by length, here 1 and fifteen zeros, then the
  // symbol. The only code is thus the bit 0. Class 0x00 makes DC table 0, and 0x10 makes AC table
  // 0.
  Data table = {tableClass, 1};
  table.insert(table.end(), 15, 0);
  table.push_back(0);
  appendSegment(jpeg, 0xC4, table);
}

} // namespace

Data blankJpeg(int width, int height) {
  Data jpeg = jpegStart(width, height, 0xC0, {3, 1, 0x11, 0, 2, 0x11, 0, 3, 0x11, 0});
  appendOneBitTable(jpeg, 0x00);
  appendOneBitTable(jpeg, 0x10);
  appendSegment(jpeg, 0xDA, {3, 1, 0x00, 2, 0x00, 3, 0x00, 0, 63, 0});
  // The three components are sampled alike, so each has the same number of blocks, partial ones at
  // the edges counted whole: 6000 by 1200 gives 750 × 150 × 3 = 337500 blocks, or 84375 bytes at
  // two bits each.
  const uint64_t blocks = uint64_t((width + 7) / 8) * uint64_t((height + 7) / 8) * 3;
  // Both codes are the bit 0, so the scan is plain zero bytes, with no 0xFF to stuff.
  jpeg.insert(jpeg.end(), size_t((blocks * 2 + 7) / 8), 0);
  jpeg.push_back(0xFF), jpeg.push_back(0xD9);
  return jpeg;
}

namespace {

// Bits into entropy-coded data, most significant first, 0xFF bytes stuffed with a zero.
class BitWriter {
public:
  explicit BitWriter(Data& out) : out_(out) {}
  // A `count` of 0 writes nothing, which the progressive scan relies on for a run of one block.
  void put(uint32_t bits, int count) {
    for (int i = count - 1; i >= 0; --i) {
      byte_ = uint8_t(byte_ << 1 | ((bits >> i) & 1));
      if (++filled_ < 8) continue;
      out_.push_back(byte_);
      if (byte_ == 0xFF) out_.push_back(0);
      byte_ = 0, filled_ = 0;
    }
  }
  // Pads the last byte with ones.
  void flush() {
    // Going through put() also stuffs a padded byte that comes out as 0xFF. Without this call, up
    // to seven bits held in `byte_` would be lost.
    while (filled_ != 0)
      put(1, 1);
  }

private:
  Data& out_;
  uint8_t byte_ = 0;
  int filled_ = 0;
};

} // namespace

Data blankProgressiveJpeg(int width, int height) {
  Data jpeg = jpegStart(width, height, 0xC2, {1, 1, 0x11, 0});
  const uint64_t blocks = uint64_t((width + 7) / 8) * uint64_t((height + 7) / 8);
  // The DC scan: one code of one bit, a difference of zero, for every block.
  appendOneBitTable(jpeg, 0x00);
  // Coefficients 0 to 0 only: a progressive scan may not mix DC with AC coefficients, so the
  // others need a scan of their own.
  appendSegment(jpeg, 0xDA, {1, 1, 0x00, 0, 0, 0});
  jpeg.insert(jpeg.end(), size_t((blocks + 7) / 8), 0);
  // The AC scan: runs of empty blocks, EOBn (n = 0..14) coded in four bits each as n.
  Data acTable = {0x10, 0, 0, 0, 15};
  acTable.insert(acTable.end(), 12, 0);
  // The fifteen codes run from 0000 to 1110 in the order of their symbols, so the code for EOBn is
  // n itself. JPEG reserves the code of all ones.
  for (uint8_t n = 0; n <= 14; ++n)
    acTable.push_back(uint8_t(n << 4));
  appendSegment(jpeg, 0xC4, acTable);
  appendSegment(jpeg, 0xDA, {1, 1, 0x00, 1, 63, 0});
  BitWriter bits(jpeg);
  for (uint64_t left = blocks; left > 0;) {
    // The longest run is EOB14 with all its extra bits set, 16384 + 16383 = 32767. At 1600 square,
    // 40000 blocks become runs of 32767 and 7233.
    const uint32_t run = uint32_t(std::min<uint64_t>(left, 32767));
    int n = 0;
    // Finds the highest set bit of the run. EOBn stands for 2^n blocks plus the number in the n
    // bits after it: a run of 5 gives n = 2, written as 0010 and then 01.
    while ((run >> (n + 1)) != 0)
      ++n;
    bits.put(uint32_t(n), 4);
    bits.put(run - (1u << n), n);
    left -= run;
  }
  bits.flush();
  jpeg.push_back(0xFF), jpeg.push_back(0xD9);
  return jpeg;
}

Data runLengthBmp(int side, bool endAtOnce) {
  Data bmp = {'B', 'M'};
  // The first zero holds the place of the file size. The pixel data starts at 118, after the two
  // headers and sixteen palette entries of four bytes.
  append32le(bmp, 0), append32le(bmp, 0), append32le(bmp, 14 + 40 + 16 * 4);
  append32le(bmp, 40), append32le(bmp, uint32_t(side)), append32le(bmp, uint32_t(side));
  append16le(bmp, 1), append16le(bmp, 4), append32le(bmp, 2); // RLE4
  append32le(bmp, 0), append32le(bmp, 2835), append32le(bmp, 2835);
  append32le(bmp, 16), append32le(bmp, 0);
  // Entry i is grey of level 16 × i, so the byte 0x55 below, two pixels of entry 5, paints level
  // 80.
  for (uint32_t i = 0; i < 16; ++i)
    append32le(bmp, i * 0x101010);
  for (int y = 0; y < side && !endAtOnce; ++y) {
    // Each pair is a count and the byte to repeat. No count is 0, which would start an escape:
    // 4000 pixels take fifteen runs of 255 and one of 175.
    for (int x = 0; x < side; x += 255)
      bmp.push_back(uint8_t(std::min(255, side - x))), bmp.push_back(0x55);
    // The escape 0, 0 ends a row, and 0, 1 ends the bitmap.
    bmp.push_back(0), bmp.push_back(0);
  }
  bmp.push_back(0), bmp.push_back(1);
  bmp[2] = uint8_t(bmp.size()), bmp[3] = uint8_t(bmp.size() >> 8);
  bmp[4] = uint8_t(bmp.size() >> 16), bmp[5] = uint8_t(bmp.size() >> 24);
  return bmp;
}

// The rows of `side` across, each with its filter byte, that Adam7 stores: seven passes,
// each a small picture of its own, left out where empty.
uint64_t adam7Bytes(uint64_t width, uint64_t height, uint64_t bytesPerPixel) {
  static const int startX[7] = {0, 4, 0, 2, 0, 1, 0}, startY[7] = {0, 0, 4, 0, 2, 0, 1};
  static const int stepX[7] = {8, 8, 4, 4, 2, 2, 1}, stepY[7] = {8, 8, 8, 4, 4, 2, 2};
  uint64_t bytes = 0;
  for (int pass = 0; pass < 7; ++pass) {
    // Division rounded up. Each start is below its step, so the unsigned sum cannot wrap: width 5
    // in the second pass gives (5 + 7 - 4) / 8 = 1 column.
    const uint64_t columns = (width + stepX[pass] - 1 - startX[pass]) / stepX[pass];
    const uint64_t rows = (height + stepY[pass] - 1 - startY[pass]) / stepY[pass];
    // An empty pass has no filter bytes either: at width 1 the second pass has no columns, yet its
    // rows would add a byte each.
    if (width > uint64_t(startX[pass]) && height > uint64_t(startY[pass]))
      bytes += rows * (1 + columns * bytesPerPixel);
  }
  return bytes;
}

namespace {

// A PNG of `bits` deep and colour type `colourType` (2 RGB, 6 RGBA) whose every byte is zero.
Data zeroPng(int width, int height, int bits, int colourType, bool interlaced) {
  Data png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  Data header;
  append32be(header, uint32_t(width)), append32be(header, uint32_t(height));
  header.insert(header.end(),
                {uint8_t(bits), uint8_t(colourType), 0, 0, uint8_t(interlaced ? 1 : 0)});
  appendPngChunk(png, "IHDR", header);
  const uint64_t pixelBytes = uint64_t(colourType == 6 ? 4 : 3) * uint64_t(bits / 8);
  z_stream z{};
  deflateInit(&z, 9);
  uint64_t left = interlaced ? adam7Bytes(uint64_t(width), uint64_t(height), pixelBytes)
                             : uint64_t(height) * (uint64_t(width) * pixelBytes + 1);
  const Data zeros(1 << 20, 0);
  Data packed(1 << 20);
  Data idat;
  while (true) {
    // One buffer of zeros serves every round, as filter bytes and samples alike. RGB of 4000
    // square is 48004000 bytes: 45 full rounds, then 818080 bytes with Z_FINISH.
    const size_t now = size_t(std::min<uint64_t>(left, zeros.size()));
    left -= now;
    z.next_in = const_cast<Bytef*>(zeros.data());
    z.avail_in = uInt(now);
    const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    int result = Z_OK;
    // A full output buffer may mean more is waiting, so deflate runs again until it leaves room.
    // When finishing, it must also report the end of the stream.
    do {
      z.next_out = packed.data();
      z.avail_out = uInt(packed.size());
      result = deflate(&z, flush);
      idat.insert(idat.end(), packed.data(), packed.data() + (packed.size() - z.avail_out));
    } while (z.avail_out == 0 || (flush == Z_FINISH && result != Z_STREAM_END));
    if (left == 0) break;
  }
  deflateEnd(&z);
  appendPngChunk(png, "IDAT", idat);
  appendPngChunk(png, "IEND", {});
  return png;
}

} // namespace

Data blackPng(int side, bool interlaced) {
  return blackPng(side, side, interlaced);
}

Data blackPng(int width, int height, bool interlaced) {
  return zeroPng(width, height, 8, 2, interlaced);
}

Data blackPng16(int side) {
  return zeroPng(side, side, 16, 6, false);
}

Data greyPsd(int width, int height) {
  Data psd = {'8', 'B', 'P', 'S'};
  append16be(psd, 1);
  psd.insert(psd.end(), 6, 0);
  append16be(psd, 3);
  // The height fills bytes 14 to 17, and a test overwrites the low two to claim more rows.
  append32be(psd, uint32_t(height)), append32be(psd, uint32_t(width));
  append16be(psd, 8), append16be(psd, 3);                     // 8-bit RGB
  append32be(psd, 0), append32be(psd, 0), append32be(psd, 0); // no mode data, resources, layers
  append16be(psd, 1);                                         // PackBits
  Data row;
  for (int x = 0; x < width; x += 128) {
    // PackBits writes a run of n as the signed byte 1 - n and the value: 128 gives -127 (0x81). A
    // single pixel is a literal, header 0. A width of 4000 takes 31 runs of 128 and one of 32, 64
    // bytes in all.
    const int run = std::min(128, width - x);
    if (run == 1)
      row.push_back(0), row.push_back(0x80);
    else
      row.push_back(uint8_t(1 - run)), row.push_back(0x80);
  }
  // The lengths of all rows in all three planes come before any row data.
  for (int r = 0; r < 3 * height; ++r)
    append16be(psd, uint32_t(row.size()));
  for (int r = 0; r < 3 * height; ++r)
    psd.insert(psd.end(), row.begin(), row.end());
  return psd;
}

Data blackTiff(int side, TiffColour colour, int bits) {
  constexpr int kRowsPerStrip = 16;
  const int samples = colour == TiffColour::Palette ? 1 : 3;
  // Rounded up, and the last strip still holds 16 rows: a side of 20 gives two full strips.
  const int strips = (side + kRowsPerStrip - 1) / kRowsPerStrip;
  const size_t sampleBytes = size_t(bits / 8);
  Data raw(size_t(side) * samples * kRowsPerStrip * sampleBytes, 0);
  // A strip has an even number of rows, so the alternation carries on from strip to strip.
  // Averaging neighbouring rows cancels a*, while keeping just one of them would leave a tint.
  if (colour == TiffColour::Lab && bits == 8)
    for (size_t at = 0; at < raw.size(); at += 3) {
      const bool oddRow = at / (size_t(side) * 3) % 2;
      raw[at] = 128, raw[at + 1] = oddRow ? uint8_t(-8) : 8; // signed a*
    }
  if (colour == TiffColour::Lab && bits == 16) // L* in 65535ths of 100, a* in 256ths
    for (size_t at = 0; at < raw.size(); at += 6) {
      const bool oddRow = at / (size_t(side) * 6) % 2;
      const uint16_t a = oddRow ? uint16_t(-8 * 256) : uint16_t(8 * 256);
      raw[at] = 0x00, raw[at + 1] = 0x80, raw[at + 2] = uint8_t(a), raw[at + 3] = uint8_t(a >> 8);
    }
  Data strip(compressBound(uLong(raw.size())));
  // Goes in as the room available and comes back as the compressed length.
  uLongf stripSize = uLongf(strip.size());
  compress2(strip.data(), &stripSize, raw.data(), uLong(raw.size()), 9);
  strip.resize(stripSize);

  struct Entry {
    uint16_t tag, type;
    uint32_t count, value;
  };
  const uint16_t photometric = colour == TiffColour::Rgb ? 2 : colour == TiffColour::Lab ? 8 : 3;
  // Must match the number of `entries` below, as every later offset is counted from it.
  const uint32_t entryCount = colour == TiffColour::Palette ? 13 : 12;
  const uint32_t ifdBytes = 2 + entryCount * 12 + 4;
  // Out-of-line values after the directory: bits per sample (three), or the colour map.
  const uint32_t extraAt = 8 + ifdBytes;
  // For RGB 4000 square, 250 strips, the extra values lie at 158, the offsets at 166, the counts
  // at 1166 and the data at 2166.
  const uint32_t offsetsAt = extraAt + (colour == TiffColour::Palette ? 3 * 256 * 2 : 8);
  const uint32_t countsAt = offsetsAt + uint32_t(strips) * 4;
  const uint32_t dataAt = countsAt + uint32_t(strips) * 4;
  std::vector<Entry> entries = {
      {256, 4, 1, uint32_t(side)},
      {257, 4, 1, uint32_t(side)},
      {258, 3, uint32_t(samples), samples == 1 ? uint32_t(bits) : extraAt},
      {259, 3, 1, 8}, // deflate
      {262, 3, 1, photometric},
      {273, 4, uint32_t(strips), offsetsAt},
      {277, 3, 1, uint32_t(samples)},
      {278, 4, 1, kRowsPerStrip},
      {279, 4, uint32_t(strips), countsAt},
      {284, 3, 1, 1},
      {296, 3, 1, 1}};
  // TIFF wants entries in ascending order of tag, so the colour map goes in before 339.
  if (colour == TiffColour::Palette) entries.push_back({320, 3, 3 * 256, extraAt});
  entries.push_back({339, 3, 1, 1});
  Data tiff = {'I', 'I', 42, 0};
  append32le(tiff, 8);
  append16le(tiff, entryCount);
  for (const Entry& e : entries) {
    append16le(tiff, e.tag), append16le(tiff, e.type), append32le(tiff, e.count);
    // A single SHORT sits in the entry itself. Three bits-per-sample values do not fit there, so
    // that entry holds their offset.
    if (e.type == 3 && e.count == 1)
      append16le(tiff, e.value), append16le(tiff, 0);
    else
      append32le(tiff, e.value);
  }
  append32le(tiff, 0);
  if (colour == TiffColour::Palette)
    tiff.insert(tiff.end(), 3 * 256 * 2, 0); // every entry black
  else
    append16le(tiff, uint32_t(bits)), append16le(tiff, uint32_t(bits)),
        append16le(tiff, uint32_t(bits)), append16le(tiff, 0);
  // Every strip is the same compressed bytes, stored once per strip at even spacing.
  for (int i = 0; i < strips; ++i)
    append32le(tiff, dataAt + uint32_t(i * strip.size()));
  for (int i = 0; i < strips; ++i)
    append32le(tiff, uint32_t(strip.size()));
  for (int i = 0; i < strips; ++i)
    tiff.insert(tiff.end(), strip.begin(), strip.end());
  return tiff;
}

Data whiteFaxTiff(int side) {
  // Each row the same as the one above: one vertical-mode code of a single 1 bit. Then the
  // end of the block, two end-of-line codes (eleven zeros and a one).
  Data strip;
  uint64_t bits = 0;
  int held = 0;
  // Codes gather at the low end of `bits`, and whole bytes leave from the top of the `held` ones.
  // Bits already written may stay above, as the cast drops them.
  const auto put = [&](uint32_t code, int length) {
    bits = bits << length | code;
    held += length;
    while (held >= 8)
      strip.push_back(uint8_t(bits >> (held -= 8)));
  };
  // The first row is coded against an imaginary white row, so it comes out white and the rest
  // follow.
  for (int row = 0; row < side; ++row)
    put(1, 1);
  put(1, 12), put(1, 12);
  if (held > 0) put(0, 8 - held);

  struct Entry {
    uint16_t tag, type;
    uint32_t count, value;
  };
  // The nine entries are counted again in the strip offset (122) and in the directory's count.
  const Entry entries[] = {{256, 4, 1, uint32_t(side)},
                           {257, 4, 1, uint32_t(side)},
                           {258, 3, 1, 1},
                           {259, 3, 1, 4}, // CCITT group 4
                           {262, 3, 1, 0}, // white is zero
                           {273, 4, 1, 8 + 2 + 9 * 12 + 4},
                           {277, 3, 1, 1},
                           {278, 4, 1, uint32_t(side)},
                           {279, 4, 1, uint32_t(strip.size())}};
  Data tiff = {'I', 'I', 42, 0};
  append32le(tiff, 8);
  append16le(tiff, 9);
  for (const Entry& e : entries) {
    append16le(tiff, e.tag), append16le(tiff, e.type), append32le(tiff, e.count);
    if (e.type == 3)
      append16le(tiff, e.value), append16le(tiff, 0);
    else
      append32le(tiff, e.value);
  }
  append32le(tiff, 0);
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
    // Taken before anything is appended. A page is 114 bytes of directory, a pixel and a padding
    // byte, so pages start at 8, 124, 240 and so on.
    const uint32_t at = uint32_t(tiff.size()), pixelAt = at + kIfdBytes;
    const Entry entries[kEntries] = {{256, 4, 1}, {257, 4, 1}, {258, 3, 8},
                                     {259, 3, 1}, {262, 3, 1}, {273, 4, pixelAt},
                                     {277, 3, 1}, {278, 4, 1}, {279, 4, 1}};
    append16le(tiff, kEntries);
    for (const Entry& e : entries) {
      append16le(tiff, e.tag), append16le(tiff, e.type), append32le(tiff, 1);
      // In little-endian order a SHORT written as 32 bits still has its value in the first two
      // bytes.
      append32le(tiff, e.value);
    }
    append32le(tiff, page + 1 < pages ? pixelAt + 2 : 0); // the next page, word-aligned
    tiff.push_back(uint8_t(page)), tiff.push_back(0);
  }
  return tiff;
}

Data withEmptySegments(const Data& jpeg, int count) {
  // The first two bytes, the start-of-image marker, must stay in front. Each segment adds five
  // bytes, its length of 3 covering itself and the one byte of content.
  Data out(jpeg.begin(), jpeg.begin() + 2);
  for (int i = 0; i < count; ++i)
    out.insert(out.end(), {0xFF, 0xE2, 0x00, 0x03, uint8_t(i)});
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

} // namespace imageio_test
