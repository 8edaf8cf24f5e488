/*
 * Builds PNG, JPEG and TIFF files and the metadata blocks inside them, and reads parts of such
 * files back for comparison. The PNG and JPEG helpers mostly pass byte vectors along: a payload
 * builder feeds pngChunk, pngFile sets the finished chunks around the compressed rows, and
 * withJpegSegment splices segments into an existing JPEG. The TIFF writers and writeGreyJpeg go
 * through libtiff and libjpeg to a path instead. Pixel values come from the caller or from fixed
 * formulas, so a test can work out what it should read back. In the TIFF writers the tags that
 * describe the layout must be set before the first scanline, because libtiff sizes its strips from
 * them.
 */
#include "FormFixtures.h"

#include <exiv2/exiv2.hpp>
#include <jpeglib.h>
#include <lcms2.h>
#include <tiffio.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace imageio_test {
namespace {

void appendBigEndian32(Bytes& out, uint32_t v) {
  out.insert(out.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
}

// Compresses into a zlib stream, the form that both IDAT and zTXt need. The buffer starts at
// zlib's worst-case size; compress then puts the real length in `size`, and the resize cuts off
// the unused tail.
Bytes deflated(const Bytes& data) {
  uLongf size = compressBound(uLong(data.size()));
  Bytes out(size);
  compress(out.data(), &size, data.data(), uLong(data.size()));
  out.resize(size);
  return out;
}

// The multipliers make neighbouring pixels, channels and pages differ, so swapped or shifted data
// shows. For 16 bits, v * 257 repeats the byte in both halves and the small addition usually makes
// the halves differ, which exposes a trip through 8 bits: page 0, x 1, y 0, c 0 gives v = 37, then
// 9509 + 1 = 9510 (0x2526). The cast keeps the low 16 bits of the sum.
uint16_t sample(int page, int x, int y, int c, int bits) {
  const int v = (x * 37 + y * 11 + c * 53 + page * 101) % 256;
  return bits == 16 ? uint16_t(v * 257 + (x + c) % 97) : uint16_t(v);
}

} // namespace

Bytes bytesOf(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

// `type` must be four characters, since readers find the payload at a fixed distance from the
// chunk's start.
Bytes pngChunk(const std::string& type, const Bytes& payload) {
  Bytes chunk;
  appendBigEndian32(chunk, uint32_t(payload.size()));
  chunk.insert(chunk.end(), type.begin(), type.end());
  chunk.insert(chunk.end(), payload.begin(), payload.end());
  // The CRC covers the type and the payload but not the length, so it starts 4 bytes in. The inner
  // call with Z_NULL yields zlib's starting value.
  const uLong crc = crc32(crc32(0L, Z_NULL, 0), chunk.data() + 4, uInt(chunk.size() - 4));
  appendBigEndian32(chunk, uint32_t(crc));
  return chunk;
}

// `rows` holds the scanlines tightly packed from the top, with 16-bit samples already big-endian
// as PNG stores them. Its size must be a multiple of `height`, which must not be 0; neither is
// checked against the width or colour type.
Bytes pngFile(int width, int height, int colorType, int bitDepth, const Bytes& rows,
              const std::vector<Bytes>& chunks, const std::vector<Bytes>& trailing) {
  Bytes file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes header;
  appendBigEndian32(header, uint32_t(width));
  appendBigEndian32(header, uint32_t(height));
  // The three zeros are the compression method, the filter method and no interlacing.
  header.insert(header.end(), {uint8_t(bitDepth), uint8_t(colorType), 0, 0, 0});
  const Bytes ihdr = pngChunk("IHDR", header);
  file.insert(file.end(), ihdr.begin(), ihdr.end());
  for (const Bytes& chunk : chunks)
    file.insert(file.end(), chunk.begin(), chunk.end());
  // The row length comes from the data, not from width and depth: 2 by 2 RGB at 8 bits is 12
  // bytes, so 6 per row, and 14 bytes once each row has its filter byte.
  const size_t rowBytes = rows.size() / size_t(height);
  Bytes filtered;
  for (int y = 0; y < height; ++y) {
    // Filter type 0 stores the row as it is, so no prediction from neighbouring pixels is needed.
    filtered.push_back(0);
    filtered.insert(filtered.end(), rows.begin() + long(y * rowBytes),
                    rows.begin() + long((y + 1) * rowBytes));
  }
  const Bytes idat = pngChunk("IDAT", deflated(filtered));
  file.insert(file.end(), idat.begin(), idat.end());
  for (const Bytes& chunk : trailing)
    file.insert(file.end(), chunk.begin(), chunk.end());
  const Bytes iend = pngChunk("IEND", {});
  file.insert(file.end(), iend.begin(), iend.end());
  return file;
}

Bytes zTXtPayload(const std::string& keyword, const std::string& text) {
  Bytes payload = bytesOf(keyword);
  // The first zero ends the keyword, the second is the compression method (0, deflate).
  payload.insert(payload.end(), {0, 0});
  const Bytes packed = deflated(bytesOf(text));
  payload.insert(payload.end(), packed.begin(), packed.end());
  return payload;
}

// The text is a newline, the name, the byte count right-aligned in 8 columns, then the hex digits.
// A count of 30 is written as six spaces and "30". The count must have at most 8 digits, or the
// padding length would wrap below zero.
Bytes rawProfileChunk(const std::string& name, const Bytes& data) {
  std::string text = "\n" + name + "\n" + std::string(8 - std::to_string(data.size()).size(), ' ') +
                     std::to_string(data.size());
  static const char kHex[] = "0123456789abcdef";
  for (size_t i = 0; i < data.size(); ++i) {
    // Breaks the line before every 36 bytes, that is 72 digits. The break at i = 0 also ends the
    // line with the count.
    if (i % 36 == 0) text += '\n';
    text += kHex[data[i] >> 4];
    text += kHex[data[i] & 15];
  }
  text += '\n';
  return pngChunk("zTXt", zTXtPayload("Raw profile type " + name, text));
}

Bytes iTXtPayload(const std::string& keyword, const std::string& text, const std::string& language,
                  const std::string& translatedKeyword) {
  Bytes payload = bytesOf(keyword);
  // The zeros are the end of the keyword, the compression flag and the compression method. The
  // language and translated keyword each need their own terminator even when empty; the text has
  // none and runs to the end of the chunk.
  payload.insert(payload.end(), {0, 0, 0}); // not compressed
  payload.insert(payload.end(), language.begin(), language.end());
  payload.push_back(0);
  payload.insert(payload.end(), translatedKeyword.begin(), translatedKeyword.end());
  payload.push_back(0);
  payload.insert(payload.end(), text.begin(), text.end());
  return payload;
}

// Starts after the 8-byte signature and steps by the length field plus 12 bytes for length, type
// and CRC. CRCs are not checked, and the walk does not stop at IEND, so chunks after it are
// returned too.
std::vector<Bytes> pngChunks(const Bytes& png) {
  std::vector<Bytes> chunks;
  size_t at = 8;
  while (at + 12 <= png.size()) {
    const size_t length =
        size_t(png[at]) << 24 | size_t(png[at + 1]) << 16 | size_t(png[at + 2]) << 8 | png[at + 3];
    // A chunk that claims more bytes than remain ends the list. The loop condition keeps this
    // subtraction from going below zero.
    if (length > png.size() - at - 12) break;
    chunks.emplace_back(png.begin() + long(at), png.begin() + long(at + 12 + length));
    at += 12 + length;
  }
  return chunks;
}

// Each call inserts ahead of the segments added by earlier calls, so segments must be added in the
// reverse of their order in the file. withExtendedXmp relies on this.
Bytes withJpegSegment(const Bytes& jpeg, uint8_t marker, const Bytes& payload) {
  size_t at = 2;
  // An APP0 length counts its own two bytes but not the marker, hence the extra 2: the usual
  // length of 16 puts the new segment at offset 2 + 2 + 16 = 20.
  if (jpeg.size() > 6 && jpeg[2] == 0xFF && jpeg[3] == 0xE0)
    at += 2 + (size_t(jpeg[4]) << 8 | jpeg[5]);
  // The length field includes itself, so a payload can be at most 65,533 bytes.
  Bytes segment = {0xFF, marker, uint8_t((payload.size() + 2) >> 8),
                   uint8_t((payload.size() + 2) & 0xFF)};
  segment.insert(segment.end(), payload.begin(), payload.end());
  Bytes out = jpeg;
  out.insert(out.begin() + long(at), segment.begin(), segment.end());
  return out;
}

// `properties` goes in unescaped between the tags, so it must be well-formed child elements. A
// prefix other than rdf, xmpNote or photoshop has to be declared within it.
std::string xmpPacketOf(const std::string& properties) {
  return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
         "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
         "rdf:about=\"\" xmlns:xmpNote=\"http://ns.adobe.com/xmp/note/\" "
         "xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\">" +
         properties + "</rdf:Description></rdf:RDF></x:xmpmeta>";
}

Bytes withExtendedXmp(const Bytes& jpeg, const std::string& main, const std::string& guid,
                      const std::string& extended) {
  // Leaves room for the part's header: 35 bytes of namespace with its NUL, a GUID of 32 characters
  // and two 4-byte numbers make 65,075 bytes in all, below the limit of a segment.
  constexpr size_t kPart = 65000;
  Bytes file = jpeg;
  // Each goes in first: the last part first, the main packet last.
  for (size_t offset = (extended.size() - 1) / kPart * kPart;; offset -= kPart) {
    // The NUL is added as a character because one inside the literal would end the conversion to
    // std::string. `extended` must not be empty, since size() - 1 would wrap in the starting
    // offset; the - 1 avoids an empty last part when the size is an exact multiple. For 130,001
    // bytes the offsets are 130,000, 65,000 and 0.
    Bytes payload = bytesOf(std::string("http://ns.adobe.com/xmp/extension/") + '\0' + guid);
    // The total size and this part's offset, both big-endian, let a reader put the parts together.
    for (uint32_t number : {uint32_t(extended.size()), uint32_t(offset)})
      for (int shift = 24; shift >= 0; shift -= 8)
        payload.push_back(uint8_t(number >> shift));
    const std::string part = extended.substr(offset, kPart);
    payload.insert(payload.end(), part.begin(), part.end());
    file = withJpegSegment(file, 0xE1, payload);
    // The loop must leave here, as the unsigned offset would wrap past 0 at the next step.
    if (offset == 0) break;
  }
  return withJpegSegment(file, 0xE1,
                         bytesOf(std::string("http://ns.adobe.com/xap/1.0/") + '\0' + main));
}

// Walks from segment to segment by their lengths and gives up at the first byte that is not a
// marker, or at start of scan (0xDA), after which compressed image data follows. The lengths are
// compared before the bytes, so a longer segment that merely begins with `payload` does not match.
bool hasJpegSegment(const Bytes& file, uint8_t marker, const Bytes& payload) {
  size_t at = 2;
  while (at + 4 <= file.size() && file[at] == 0xFF && file[at + 1] != 0xDA) {
    const size_t length = size_t(file[at + 2]) << 8 | file[at + 3];
    if (file[at + 1] == marker && length == payload.size() + 2 &&
        std::equal(payload.begin(), payload.end(), file.begin() + long(at + 4)))
      return true;
    at += 2 + length;
  }
  return false;
}

// `bits` must be 8 or 16 on each page, as the row buffer is sized by whole bytes per sample.
void writeTiffPages(const std::string& path, const std::vector<TiffPage>& pages, bool bigTiff) {
  TIFF* tif = TIFFOpen(path.c_str(), bigTiff ? "w8" : "w");
  for (size_t p = 0; p < pages.size(); ++p) {
    const TiffPage& page = pages[p];
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(page.width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(page.height));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(page.bits));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(page.samples));
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, page.photometric);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, page.compression);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP,
                 page.rowsPerStrip ? page.rowsPerStrip : uint32_t(page.height));
    if (page.artist) TIFFSetField(tif, TIFFTAG_ARTIST, page.artist);
    if (page.colorimetry) {
      // These are the D65 white point and the sRGB primaries, as x, y pairs in the order red,
      // green, blue.
      float white[2] = {0.3127f, 0.329f};
      float primaries[6] = {0.64f, 0.33f, 0.3f, 0.6f, 0.15f, 0.06f};
      TIFFSetField(tif, TIFFTAG_WHITEPOINT, white);
      TIFFSetField(tif, TIFFTAG_PRIMARYCHROMATICITIES, primaries);
    }
    if (!page.profile.empty())
      TIFFSetField(tif, TIFFTAG_ICCPROFILE, uint32_t(page.profile.size()), page.profile.data());
    if (page.centimetres) {
      TIFFSetField(tif, TIFFTAG_XRESOLUTION, 118.11f);
      TIFFSetField(tif, TIFFTAG_YRESOLUTION, 118.11f);
      TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, uint16_t(RESUNIT_CENTIMETER));
    }
    // Only a file of several pages gets the page tags. Page numbers count from 0, beside the
    // total.
    if (pages.size() > 1) {
      TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
      TIFFSetField(tif, TIFFTAG_PAGENUMBER, uint16_t(p), uint16_t(pages.size()));
    }
    const size_t rowSamples = size_t(page.width) * page.samples;
    std::vector<uint8_t> row(rowSamples * (page.bits / 8));
    for (int y = 0; y < page.height; ++y) {
      for (int x = 0; x < page.width; ++x)
        for (int c = 0; c < page.samples; ++c) {
          const uint16_t v = sample(int(p), x, y, c, page.bits);
          const size_t at = size_t(x) * page.samples + c;
          // 16-bit samples are stored in the machine's byte order, which is what libtiff expects
          // from its caller.
          if (page.bits == 16)
            reinterpret_cast<uint16_t*>(row.data())[at] = v;
          else
            row[at] = uint8_t(v);
        }
      TIFFWriteScanline(tif, row.data(), uint32_t(y), 0);
    }
    // Finishes this page and leaves an empty directory for the next, which is why the loop sets
    // all the tags again for each page.
    TIFFWriteDirectory(tif);
  }
  TIFFClose(tif);
}

void writeTiffWithMetadata(const std::string& path, const std::string& xmp, bool bigTiff,
                           bool bigEndian) {
  // Gives libtiff modes such as "wl", or "w8b" for a big-endian BigTIFF.
  const std::string mode = std::string("w") + (bigTiff ? "8" : "") + (bigEndian ? "b" : "l");
  TIFF* tif = TIFFOpen(path.c_str(), mode.c_str());
  const int width = 32, height = 24;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(width));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(height));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(3));
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(height));
  TIFFSetField(tif, TIFFTAG_MODEL, "Canon EOS 5D");
  TIFFSetField(tif, TIFFTAG_XMLPACKET, uint32_t(xmp.size()), xmp.data());
  // The EXIF directory goes after the first, whose pointer to it is set once it is written.
  TIFFSetField(tif, TIFFTAG_EXIFIFD, uint64_t(0));
  std::vector<uint8_t> row(size_t(width) * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c)
        row[size_t(x) * 3 + c] = uint8_t(sample(0, x, y, c, 8));
    TIFFWriteScanline(tif, row.data(), uint32_t(y), 0);
  }
  // The order from here on matters: the image directory must be written before the handle turns to
  // the EXIF one, and the EXIF offset is known only after TIFFWriteCustomDirectory. Then directory
  // 0 is loaded again, given that offset in place of the 0 and written once more.
  TIFFWriteDirectory(tif);
  TIFFCreateEXIFDirectory(tif);
  TIFFSetField(tif, EXIFTAG_EXPOSURETIME, 1.0 / 125);
  uint64_t exif = 0;
  TIFFWriteCustomDirectory(tif, &exif);
  TIFFSetDirectory(tif, 0);
  TIFFSetField(tif, TIFFTAG_EXIFIFD, exif);
  TIFFWriteDirectory(tif);
  TIFFClose(tif);
}

// Patches the bytes in place, changing the first entry with that tag. Directory `directory` must
// exist. Reads and writes go through at(), so an offset outside the buffer throws
// std::out_of_range, and a tag that is not found throws std::runtime_error.
void setTiffEntry(Bytes& tiff, int directory, uint16_t tag, uint64_t value) {
  auto read = [&tiff](size_t at, int bytes) {
    uint64_t number = 0;
    for (int i = bytes - 1; i >= 0; --i)
      number = number << 8 | tiff.at(at + size_t(i));
    return number;
  };
  auto write = [&tiff](size_t at, int bytes, uint64_t number) {
    for (int i = 0; i < bytes; ++i)
      tiff.at(at + size_t(i)) = uint8_t(number >> (8 * i));
  };
  // The version number is 43 in a BigTIFF and 42 in a classic TIFF. It decides all the widths
  // below: an entry is 2 + 2 + 4 + 4 = 12 bytes in the classic form and 2 + 2 + 8 + 8 = 20 in the
  // big one.
  const bool big = read(2, 2) == 43;
  const int word = big ? 8 : 4; // the size of counts, values and offsets
  const int countBytes = big ? 8 : 2, entryBytes = big ? 20 : 12;
  size_t ifd = size_t(read(big ? 8 : 4, word));
  // The offset of the next directory follows the last entry. A classic directory at 8 with 10
  // entries has it at 8 + 2 + 120 = 130.
  for (int d = 0; d < directory; ++d)
    ifd = size_t(read(ifd + countBytes + read(ifd, countBytes) * entryBytes, word));
  const uint64_t entries = read(ifd, countBytes);
  for (uint64_t e = 0; e < entries; ++e) {
    const size_t entry = ifd + countBytes + e * entryBytes;
    if (read(entry, 2) != tag) continue;
    write(entry + 2, 2, big ? 16 : 4); // LONG8 or LONG
    // With a count of 1 the number fits in the entry itself, so the value field holds it and not
    // an offset. A classic file keeps only the low 32 bits of `value`.
    write(entry + 4, word, 1);
    write(entry + 4 + word, word, value);
    return;
  }
  throw std::runtime_error("no such TIFF entry");
}

void writeBilevelTiff(const std::string& path, int width, int height, uint16_t photometric,
                      uint16_t compression, const std::function<bool(int, int)>& set) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(width));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(height));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(1));
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(1));
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(height));
  // Rows are padded to whole bytes: a width of 10 takes 2.
  std::vector<uint8_t> row((size_t(width) + 7) / 8);
  for (int y = 0; y < height; ++y) {
    // Bits are only ever switched on below, so the previous row has to be cleared first.
    std::fill(row.begin(), row.end(), 0);
    // An empty std::function would throw if called, so without `set` the loop is skipped. The
    // leftmost pixel is the highest bit: x = 10 sets 0x20 in byte 1.
    for (int x = 0; set && x < width; ++x)
      if (set(x, y)) row[size_t(x) / 8] |= uint8_t(0x80 >> (x % 8));
    TIFFWriteScanline(tif, row.data(), uint32_t(y), 0);
  }
  TIFFClose(tif);
}

// Returns an empty list if the file cannot be opened. Opening already loads the first directory,
// so the loop lists before it advances.
std::vector<std::string> tiffPageListings(const std::string& path) {
  std::vector<std::string> listings;
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (!tif) return listings;
  do {
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    TIFFPrintDirectory(tif, out, 0);
    // The text and its size are only settled once the stream is closed, and the buffer then
    // belongs to the caller, who frees it.
    std::fclose(out);
    std::string listing(text, size);
    std::free(text);
    // Drops the first line, which holds the directory's offset, so pages with equal tags compare
    // equal wherever they lie in their files.
    listings.push_back(listing.substr(listing.find('\n') + 1));
  } while (TIFFReadDirectory(tif));
  TIFFClose(tif);
  return listings;
}

void writeLabTiff(const std::string& path, uint16_t photometric, int bits,
                  const std::vector<std::array<double, 3>>& lab) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(lab.size()));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 1u);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(bits));
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(3));
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 1u);
  // CIELab stores a and b as signed numbers, ICCLab as unsigned ones shifted by 128.
  const bool signedAB = photometric == PHOTOMETRIC_CIELAB;
  std::vector<uint8_t> row(lab.size() * 3 * (bits / 8));
  for (size_t x = 0; x < lab.size(); ++x) {
    const double maxL = bits == 16 ? 65535 : 255;
    // L runs from 0 to 100 over the whole unsigned range in both encodings: 50 becomes 128 at 8
    // bits and 32768 at 16.
    const long l = std::lround(lab[x][0] * maxL / 100);
    for (int c = 0; c < 3; ++c) {
      const double v = lab[x][size_t(c)];
      long stored = l;
      // For a = -1, CIELab stores 255 at 8 bits and 65280 (-256 in two's complement) at 16. ICCLab
      // stores 127, or 127 * 257 = 32639. The masks keep the two's complement bits of negative
      // numbers.
      if (c > 0)
        stored = bits == 16
                     ? (signedAB ? std::lround(v * 256) & 0xFFFF : std::lround((v + 128) * 257))
                     : (signedAB ? std::lround(v) & 0xFF : std::lround(v + 128));
      if (bits == 16)
        reinterpret_cast<uint16_t*>(row.data())[x * 3 + size_t(c)] = uint16_t(stored);
      else
        row[x * 3 + size_t(c)] = uint8_t(stored);
    }
  }
  TIFFWriteScanline(tif, row.data(), 0, 0);
  TIFFClose(tif);
}

void writeTiffWithProfile(const std::string& path, const std::vector<uint32_t>& rgb,
                          const Bytes& profile) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(rgb.size()));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 1u);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(3));
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 1u);
  TIFFSetField(tif, TIFFTAG_ICCPROFILE, uint32_t(profile.size()), profile.data());
  std::vector<uint8_t> row;
  // Colours are 0xRRGGBB and the top byte is ignored: 0xFF8000 gives 255, 128, 0.
  for (uint32_t c : rgb)
    row.insert(row.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
  TIFFWriteScanline(tif, row.data(), 0, 0);
  TIFFClose(tif);
}

// `primaries` are x, y pairs in the order red, green, blue.
Bytes rgbProfile(const char* description, const double primaries[3][2]) {
  cmsCIExyY white;
  cmsWhitePointFromTemp(&white, 6504);
  cmsCIExyYTRIPLE xyY = {{primaries[0][0], primaries[0][1], 1},
                         {primaries[1][0], primaries[1][1], 1},
                         {primaries[2][0], primaries[2][1], 1}};
  cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
  // The three channels share one curve, so it is freed once. The profile keeps its own copy.
  cmsToneCurve* curves[3] = {gamma, gamma, gamma};
  cmsHPROFILE profile = cmsCreateRGBProfile(&white, &xyY, curves);
  cmsFreeToneCurve(gamma);
  cmsMLU* text = cmsMLUalloc(nullptr, 1);
  cmsMLUsetASCII(text, "en", "US", description);
  // Must come before the profile is saved; it replaces the description that lcms2 gives a new
  // profile.
  cmsWriteTag(profile, cmsSigProfileDescriptionTag, text);
  cmsMLUfree(text);
  cmsUInt32Number size = 0;
  // Without a buffer this call only reports the size needed; the second call fills the bytes.
  cmsSaveProfileToMem(profile, nullptr, &size);
  Bytes bytes(size);
  cmsSaveProfileToMem(profile, bytes.data(), &size);
  cmsCloseProfile(profile);
  return bytes;
}

void writeGreyJpeg(const std::string& path, int width, int height, int quality, bool progressive) {
  FILE* file = std::fopen(path.c_str(), "wb");
  jpeg_compress_struct cinfo;
  jpeg_error_mgr errors;
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, file);
  cinfo.image_width = JDIMENSION(width);
  cinfo.image_height = JDIMENSION(height);
  cinfo.input_components = 1;
  cinfo.in_color_space = JCS_GRAYSCALE;
  // The defaults depend on the input colour space, so that is set before. Quality and progression
  // come after, because this call would reset them.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  if (progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<uint8_t> row(static_cast<size_t>(width));
  // jpeg_write_scanlines advances next_scanline, which both ends the loop and serves as y in the
  // ramp.
  while (cinfo.next_scanline < cinfo.image_height) {
    for (int x = 0; x < width; ++x)
      row[size_t(x)] = uint8_t((x * 5 + int(cinfo.next_scanline) * 3) % 256);
    JSAMPROW pointer = row.data();
    jpeg_write_scanlines(&cinfo, &pointer, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::fclose(file);
}

Bytes photoshopResource(uint16_t id, const Bytes& data) {
  Bytes block = bytesOf("8BIM");
  // The two zeros are the empty name: a length of 0 and a byte that pads it to even.
  block.insert(block.end(), {uint8_t(id >> 8), uint8_t(id), 0, 0});
  appendBigEndian32(block, uint32_t(data.size()));
  block.insert(block.end(), data.begin(), data.end());
  // The size field keeps the unpadded length: 3 bytes of data are recorded as 3 but make a block
  // of 16 bytes.
  if (data.size() % 2) block.push_back(0);
  return block;
}

Bytes cameraPreview() {
  Bytes preview(30000);
  // 7 and 251 share no factor, so the pattern repeats only after 251 bytes, and a preview that is
  // cut or shifted by less than that does not match.
  for (size_t i = 0; i < preview.size(); ++i)
    preview[i] = uint8_t(i * 7 % 251);
  return preview;
}

Bytes cameraExif() {
  Exiv2::ExifData exif;
  exif["Exif.Image.Make"] = "SONY";
  exif["Exif.Image.Model"] = "NEX-5N";
  exif["Exif.Image.Artist"] = "Z. S.";
  exif["Exif.Photo.ExposureTime"] = Exiv2::URational(1, 250);
  exif["Exif.Photo.FNumber"] = Exiv2::URational(56, 10);
  exif["Exif.Photo.ISOSpeedRatings"] = uint16_t(400);
  exif["Exif.Photo.DateTimeOriginal"] = "2024:05:01 19:02:00";
  exif["Exif.GPSInfo.GPSLatitudeRef"] = "N";
  // Degrees, minutes and seconds as fractions: 59° 19' 50.00" here, and 18° 4' 30.00" for the
  // longitude.
  exif["Exif.GPSInfo.GPSLatitude"] = "59/1 19/1 5000/100";
  exif["Exif.GPSInfo.GPSLongitudeRef"] = "E";
  exif["Exif.GPSInfo.GPSLongitude"] = "18/1 4/1 3000/100";
  const Bytes preview = cameraPreview();
  const Exiv2::DataValue previewValue(preview.data(), long(preview.size()));
  // setValue stores a copy, so the local value need not outlive the call, and focusValue can serve
  // two entries below.
  exif["Exif.Sony1.PreviewImage"].setValue(&previewValue);
  exif["Exif.Sony1.PreviewImageSize"] = "120 160";
  // Blocks of settings: each comes back as one entry per byte or word it holds.
  const Bytes settings(2000, 0x22);
  const Exiv2::DataValue settingsValue(settings.data(), long(settings.size()));
  exif["Exif.Sony1.CameraSettings"].setValue(&settingsValue);
  const Bytes focus(3000, 0x33);
  const Exiv2::DataValue focusValue(focus.data(), long(focus.size()));
  exif["Exif.Sony1.0x9402"].setValue(&focusValue);
  exif["Exif.Sony1.0x9403"].setValue(&focusValue);
  Exiv2::Blob blob;
  // The block starts directly with the TIFF header, as an eXIf chunk needs it. A JPEG APP1 segment
  // would need "Exif" and two zero bytes in front.
  Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, exif);
  return Bytes(blob.begin(), blob.end());
}

Bytes cameraPng(int width, int height, const std::string& xmp) {
  Bytes rows(size_t(width) * size_t(height) * 3);
  for (size_t i = 0; i < rows.size(); ++i)
    rows[i] = uint8_t(i * 13 % 256);
  // XMP readers find the packet in a PNG by this exact keyword.
  Bytes xmpPayload = iTXtPayload("XML:com.adobe.xmp", xmp);
  return pngFile(width, height, 2, 8, rows,
                 {pngChunk("eXIf", cameraExif()), pngChunk("iTXt", xmpPayload)});
}

// `arguments` is left unquoted so that the shell splits several tags apart; `path` stands in
// single quotes and so must not contain one. Error messages are dropped, so an empty result can
// mean no matching tags, a file that cannot be read or no exiftool at all. hasExiftool tells the
// last case apart.
std::string exiftool(const std::string& path, const std::string& arguments) {
  const std::string command = "exiftool -a -G1 -s " + arguments + " '" + path + "' 2>/dev/null";
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return output;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
    output.append(buffer, n);
  pclose(pipe);
  return output;
}

// A shell that cannot find the program exits with a status other than 0, so a missing exiftool
// gives false.
bool hasExiftool() {
  return std::system("exiftool -ver >/dev/null 2>&1") == 0;
}

} // namespace imageio_test
