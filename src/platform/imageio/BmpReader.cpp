/*
 * Reads Windows bitmaps into 8-bit RGB or RGBA rows. open parses the headers, masks and palette
 * into members and one ImageInfo, and must succeed before decode, which only reads that state.
 * decode checks the data size, allocates the output at full or working size, and feeds full-width
 * rows through a RowReducer, either from raw rows or from run-length data. Header problems and
 * damaged pixel data are both reported through the error argument, and failed pixel decoding
 * leaves no pixels behind.
 */
#include "platform/imageio/BmpReader.h"

#include "platform/imageio/ByteReader.h"
#include "platform/imageio/ImageIOError.h"
#include "platform/imageio/RowReducer.h"
#include "platform/imageio/SizeLimits.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace imageio {
namespace {

constexpr uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3, kAlphaBitFields = 6;
constexpr uint32_t kEmbeddedProfile = 0x4D424544; // 'MBED'

// Scales the field under the mask to 0..255 with rounding. For mask 0x7C00 the shift is 10 and the
// maximum 31, so a field of 16 gives (16 * 255 + 15) / 31 = 132. An absent mask gives 255, which
// makes a missing alpha opaque.
uint8_t extract(uint32_t value, uint32_t mask) {
  if (!mask) return 255;
  const int shift = std::countr_zero(mask);
  const uint32_t maxValue = mask >> shift;
  const uint32_t v = (value & mask) >> shift;
  return uint8_t((uint64_t(v) * 255 + maxValue / 2) / maxValue);
}

bool corrupt(foundation::Error* error, const std::string& what) {
  setError(error, kImageIOErrorCorruptData,
           "The BMP file is damaged or incomplete (" + what + ").");
  return false;
}

} // namespace

bool BmpReader::open(foundation::Error* error) {
  return readHeaders(error);
}

bool BmpReader::readHeaders(foundation::Error* error) {
  ByteReader in(bytes().data(), bytes().size(), false);
  if (!in.matches("BM")) return corrupt(error, "no bitmap signature");
  in.skip(8);
  pixelOffset_ = in.u32();
  const size_t dibStart = in.position();
  const uint32_t headerSize = in.u32();
  if (!in.ok()) return corrupt(error, "the header is cut short");

  ImageInfo info;
  uint16_t planes = 1;
  int paletteEntrySize = 4;
  uint32_t colorsUsed = 0;
  // The 12-byte core header has 16-bit sizes, no compression field and palette entries of three
  // bytes instead of four.
  if (headerSize == 12) {
    width_ = in.u16();
    height_ = int16_t(in.u16());
    planes = in.u16();
    bitsPerPixel_ = in.u16();
    paletteEntrySize = 3;
  } else if (headerSize >= 40 && headerSize <= 124) {
    width_ = in.s32();
    const int32_t h = in.s32();
    planes = in.u16();
    bitsPerPixel_ = in.u16();
    compression_ = in.u32();
    in.skip(4);
    const int32_t xppm = in.s32(), yppm = in.s32();
    colorsUsed = in.u32();
    in.skip(4);
    // This value has no positive counterpart in 32 bits, so negating it below would overflow.
    if (h == INT32_MIN) return corrupt(error, "impossible height");
    topDown_ = h < 0;
    height_ = h < 0 ? -h : h;
    if (xppm > 0 && yppm > 0) {
      // Pixels per metre to dots per inch: 2835 becomes about 72.
      info.dpiWidth = xppm * 0.0254;
      info.dpiHeight = yppm * 0.0254;
    }
    const bool fields = compression_ == kBitFields || compression_ == kAlphaBitFields;
    // The masks follow the first 40 bytes either way: as part of a longer header, or directly
    // behind a 40-byte one that uses bit fields.
    if (headerSize >= 52 || fields) {
      masks_.red = in.u32();
      masks_.green = in.u32();
      masks_.blue = in.u32();
    }
    if (headerSize >= 56 || compression_ == kAlphaBitFields) masks_.alpha = in.u32();
    if (!fields) masks_.alpha = 0; // with plain RGB the fourth byte carries nothing
    if (headerSize == 124) {
      in.seek(dibStart + 56);
      const uint32_t colorSpace = in.u32();
      in.seek(dibStart + 112);
      const uint32_t profileOffset = in.u32(), profileSize = in.u32();
      if (colorSpace == kEmbeddedProfile && profileSize > 0) {
        // A second reader leaves the position of the main one alone. The profile offset counts
        // from the start of this header, not of the file, and a profile that does not lie within
        // the file is skipped without failing the image.
        ByteReader profile(bytes().data(), bytes().size(), false);
        if (profile.seek(dibStart + profileOffset)) {
          const uint8_t* p = profile.take(profileSize);
          if (p) info.iccProfile.assign(p, p + profileSize);
        }
      }
      in.seek(dibStart + headerSize);
    } else if (headerSize > 40) {
      // The palette starts right after the header, wherever reading the fields stopped.
      in.seek(dibStart + headerSize);
    }
  } else {
    return corrupt(error, "unknown header size " + std::to_string(headerSize));
  }
  if (!in.ok()) return corrupt(error, "the header is cut short");
  if (planes != 1) return corrupt(error, "plane count " + std::to_string(planes));

  const bool paletted = bitsPerPixel_ == 1 || bitsPerPixel_ == 4 || bitsPerPixel_ == 8;
  const bool supportedDepth =
      paletted || bitsPerPixel_ == 16 || bitsPerPixel_ == 24 || bitsPerPixel_ == 32;
  const bool supportedCompression =
      compression_ == kRgb || (compression_ == kRle8 && bitsPerPixel_ == 8) ||
      (compression_ == kRle4 && bitsPerPixel_ == 4) ||
      ((compression_ == kBitFields || compression_ == kAlphaBitFields) &&
       (bitsPerPixel_ == 16 || bitsPerPixel_ == 32));
  if (!supportedDepth || !supportedCompression) {
    setError(error, kImageIOErrorUnsupportedType,
             "This kind of BMP file cannot be read (" + std::to_string(bitsPerPixel_) +
                 " bits, compression " + std::to_string(compression_) + ").");
    return false;
  }
  // decodeRle places its rows from the bottom up without looking at topDown_.
  if ((compression_ == kRle8 || compression_ == kRle4) && topDown_)
    return corrupt(error, "a compressed bitmap cannot be top-down");
  if (!checkImageSize(width_, height_, error)) return false;

  if (paletted) {
    const uint32_t maxColors = 1u << bitsPerPixel_;
    if (colorsUsed > maxColors)
      return corrupt(error, "its palette claims " + std::to_string(colorsUsed) + " colours");
    // Zero colours used means the full palette for the depth, such as 256 entries for 8 bits.
    const uint32_t count = colorsUsed == 0 || colorsUsed > maxColors ? maxColors : colorsUsed;
    for (uint32_t i = 0; i < count; ++i) {
      const uint8_t* entry = in.take(paletteEntrySize);
      if (!entry) return corrupt(error, "the palette is cut short");
      // Entries are stored blue, green, red; a fourth byte, if there is one, is ignored.
      palette_.push_back(uint32_t(entry[2]) << 16 | uint32_t(entry[1]) << 8 | entry[0]);
    }
  } else if (compression_ == kRgb) {
    // Plain RGB has fixed layouts: five bits a channel in 16 bits, eight in 32. This also replaces
    // masks a longer header may have carried.
    if (bitsPerPixel_ == 16) masks_ = {0x7C00, 0x03E0, 0x001F, 0};
    if (bitsPerPixel_ == 32) masks_ = {0xFF0000, 0x00FF00, 0x0000FF, 0};
  }
  if (!paletted && bitsPerPixel_ != 24 && (!masks_.red || !masks_.green || !masks_.blue))
    return corrupt(error, "empty colour masks");

  info.width = width_;
  info.height = height_;
  info.depth = 8;
  info.hasAlpha = !paletted && bitsPerPixel_ != 24 && masks_.alpha != 0;
  info.model = ColorModel::RGB;
  infos_.push_back(std::move(info));
  return true;
}

bool BmpReader::decode(size_t index, const DecodeRequest& request, DecodedImage& out,
                       foundation::Error* error) const {
  const ImageInfo& i = info(index);
  out.width = width_;
  out.height = height_;
  out.bitsPerSample = 8;
  out.model = ColorModel::RGB;
  out.hasAlpha = i.hasAlpha;
  out.iccProfile = i.iccProfile;
  // Uncompressed rows must all be there before we allocate what the header asks
  // for. (Run-length data can legally cover any size with a few escapes.)
  const size_t available = pixelOffset_ < bytes().size() ? bytes().size() - pixelOffset_ : 0;
  // Rows are padded to 32 bits: 5 pixels of 24 bits are 120 bits, which round up to 4 words or 16
  // bytes.
  const size_t stride = ((size_t(width_) * bitsPerPixel_ + 31) / 32) * 4;
  const bool rle = compression_ == kRle8 || compression_ == kRle4;
  // Dividing instead of multiplying stride by height avoids an overflow.
  if (!rle && available / stride < size_t(height_))
    return corrupt(error, "the pixel data is cut short");
  if (request.workingWidth > 0) {
    out.width = request.workingWidth;
    out.height = request.workingHeight;
  }
  if (!out.allocate()) {
    setError(error, kImageIOErrorImageTooLarge, "There is not enough memory for the image.");
    return false;
  }
  // Takes rows at the file's size, whatever size the output has.
  RowReducer rows(out, width_, height_);
  const bool ok = rle ? decodeRle(rows, out.channels()) : decodeUncompressed(rows, out.channels());
  if (!ok) {
    // Drops the rows already written, so a failed decode does not pass for a partial picture.
    out.pixels.clear();
    return corrupt(error, "the pixel data is cut short or invalid");
  }
  rows.finish();
  return true;
}

void BmpReader::storeIndex(uint8_t* row, int channels, int x, uint32_t index) const {
  // An index beyond a short palette becomes black instead of reading past its end.
  const uint32_t rgb = index < palette_.size() ? palette_[index] : 0;
  uint8_t* p = row + size_t(x) * channels;
  p[0] = uint8_t(rgb >> 16);
  p[1] = uint8_t(rgb >> 8);
  p[2] = uint8_t(rgb);
}

void BmpReader::storePixel(uint8_t* row, int channels, int x, uint32_t value) const {
  uint8_t* p = row + size_t(x) * channels;
  p[0] = extract(value, masks_.red);
  p[1] = extract(value, masks_.green);
  p[2] = extract(value, masks_.blue);
  if (channels == 4) p[3] = extract(value, masks_.alpha);
}

bool BmpReader::decodeUncompressed(RowReducer& rows, int channels) const {
  const size_t stride = ((size_t(width_) * bitsPerPixel_ + 31) / 32) * 4;
  ByteReader in(bytes().data(), bytes().size(), false);
  if (!in.seek(pixelOffset_)) return false;
  for (int fileRow = 0; fileRow < height_; ++fileRow) {
    const uint8_t* row = in.take(stride);
    if (!row) return false;
    // File row 0 is the bottom of the picture unless the height was negative.
    const int y = topDown_ ? fileRow : height_ - 1 - fileRow;
    uint8_t* o = rows.row(y);
    for (int x = 0; x < width_; ++x) {
      switch (bitsPerPixel_) {
      case 1:
        // The leftmost pixel is in the highest bit: pixel 0 is shifted down by 7, pixel 7 by 0.
        storeIndex(o, channels, x, (row[x / 8] >> (7 - x % 8)) & 1);
        break;
      case 4:
        // The high half of each byte is the left pixel of the pair.
        storeIndex(o, channels, x, (row[x / 2] >> (x % 2 ? 0 : 4)) & 0xF);
        break;
      case 8:
        storeIndex(o, channels, x, row[x]);
        break;
      case 16:
        storePixel(o, channels, x, uint32_t(row[2 * x]) | uint32_t(row[2 * x + 1]) << 8);
        break;
      case 24: {
        uint8_t* p = o + size_t(x) * 3;
        // The file stores blue first, the output red first. 24-bit images never have alpha, so the
        // output step is three.
        p[0] = row[3 * x + 2], p[1] = row[3 * x + 1], p[2] = row[3 * x];
        break;
      }
      default: {
        const uint8_t* s = row + 4 * x;
        storePixel(o, channels, x,
                   uint32_t(s[0]) | uint32_t(s[1]) << 8 | uint32_t(s[2]) << 16 |
                       uint32_t(s[3]) << 24);
      }
      }
    }
    rows.commit(y);
  }
  return true;
}

// Run-length data: (count, index) runs and escapes for end of line, end of bitmap,
// a jump ahead, and literal runs padded to 16 bits. Pixels no run reaches keep
// palette entry 0.
bool BmpReader::decodeRle(RowReducer& rows, int channels) const {
  // Rows are filled one at a time from the bottom; pixels no run reaches keep entry 0.
  const size_t rowBytes = size_t(width_) * channels;
  // One row of palette entry 0, copied into a row before runs are drawn over it.
  std::vector<uint8_t> background(rowBytes);
  for (int x = 0; x < width_; ++x)
    storeIndex(background.data(), channels, x, 0);
  // Counts rows from the bottom; height_ - 1 - fileRow is the row in the picture.
  int fileRow = 0;
  uint8_t* row = nullptr;
  bool touched = false; // a run reached the current row, which holds the background and runs
  int quietRows = 0;    // the rows just before fileRow that no run reached, not passed on yet
  auto fill = [&](int r) {
    row = rows.row(height_ - 1 - r);
    std::memcpy(row, background.data(), rowBytes);
  };
  // Rows no run reached go on together, at the cost of one row for each row they reduce
  // to: a few bytes of line ends and jumps can pass over thousands of rows.
  auto passQuietRows = [&] {
    if (quietRows == 0) return;
    const int first = fileRow - quietRows;
    fill(first);
    // The quiet rows go up the picture, hence the step of -1 from the first of them.
    rows.commitRepeated(height_ - 1 - first, quietRows, -1);
    quietRows = 0;
  };
  // Ends the current row and every row skipped up to `next`.
  auto advanceTo = [&](int next) {
    next = std::min(next, height_);
    // A jump of zero rows ends here, so the row stays open and later runs add to it.
    if (fileRow >= next) return;
    // A touched row has content of its own and is committed alone; the others up to next only add
    // to quietRows. From touched row 3 to row 10, row 3 is committed and rows 4 to 9 count as six
    // quiet rows.
    if (touched) {
      rows.commit(height_ - 1 - fileRow);
      ++fileRow;
      touched = false;
    }
    quietRows += next - fileRow;
    fileRow = next;
  };
  auto finish = [&] {
    advanceTo(height_);
    passQuietRows();
  };
  // Before a run writes to the current row, the quiet rows before it go on.
  auto touch = [&] {
    // Only the first run in a row gets past this test; filling again would wipe the runs already
    // drawn.
    if (touched || fileRow >= height_) return;
    passQuietRows();
    fill(fileRow);
    touched = true;
  };
  ByteReader in(bytes().data(), bytes().size(), false);
  if (!in.seek(pixelOffset_)) return false;
  const bool four = compression_ == kRle4;
  int x = 0;
  // Pixels past the end of a row are dropped, and the column stops there.
  auto put = [&](uint32_t index) {
    if (x >= width_) return;
    touch();
    if (fileRow < height_) storeIndex(row, channels, x, index);
    ++x;
  };
  // `count` pixels alternating between two palette entries (the same one in RLE8).
  auto putRun = [&](int count, uint32_t even, uint32_t odd) {
    const int first = x;
    if (first >= width_) return;
    // The column moves on by the full count even past the edge, so that further runs in this row
    // are dropped until a line end or jump resets or clamps it.
    x += count;
    if (fileRow >= height_) return;
    touch();
    uint8_t colours[2][4] = {};
    storeIndex(colours[0], channels, 0, even);
    storeIndex(colours[1], channels, 0, odd);
    // Two pixels, then the pattern doubled until the run is filled.
    uint8_t* start = row + size_t(first) * channels;
    const size_t total = size_t(std::min(width_, x) - first) * channels;
    size_t filled = 0;
    for (int k = 0; k < 2 && filled < total; ++k, filled += size_t(channels))
      std::memcpy(start + filled, colours[k], size_t(channels));
    // Copies what is already there, doubling each time. Five RGB pixels are 15 bytes: 6 are filled
    // first, then 6 more, then the last 3. The filled part is a whole number of pairs at each
    // copy, so the alternation holds.
    for (; filled < total; filled *= 2)
      std::memcpy(start + filled, start, std::min(filled, total - filled));
  };
  while (true) {
    const uint8_t count = in.u8();
    const uint8_t value = in.u8();
    if (!in.ok()) return false;
    if (count > 0) {
      // In RLE4 the high half of the byte colours the first, third and further odd pixels of the
      // run, the low half those between.
      putRun(count, four ? value >> 4 : value, four ? value & 0xF : value);
      continue;
    }
    if (value == 0) { // end of line
      x = 0;
      advanceTo(fileRow + 1);
    } else if (value == 1) { // end of bitmap
      finish();
      return true;
    } else if (value == 2) { // jump
      // The first byte moves right and the second up. The column is clamped to the width, where
      // put and putRun draw nothing.
      x = std::min(x + in.u8(), width_);
      advanceTo(fileRow + in.u8());
    } else { // literal run
      const int n = value;
      // A literal run has at least 3 pixels, as 0 to 2 are the escapes above. Five RLE4 pixels
      // take 3 bytes, and one padding byte follows.
      const int byteCount = four ? (n + 1) / 2 : n;
      const uint8_t* literal = in.take(size_t(byteCount));
      if (!literal) return false;
      for (int k = 0; k < n; ++k)
        put(four ? (k % 2 ? literal[k / 2] & 0xF : literal[k / 2] >> 4) : literal[k]);
      if (byteCount % 2) in.skip(1);
    }
    if (!in.ok()) return false;
    // Once the top row is passed the picture is complete, even without an end-of-bitmap escape.
    // advanceTo has committed the last touched row, so only quiet rows remain to be passed on.
    if (fileRow >= height_) {
      passQuietRows();
      return true;
    }
  }
}

} // namespace imageio
