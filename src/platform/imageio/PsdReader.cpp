/*
 * Reads the flattened picture of a Photoshop document. Opening walks the sections in file order
 * (header, colour mode data, resources, layers) and records the geometry, the alpha flag and the
 * offset of the image data, all of which decoding relies on. Decoding first checks that the file
 * can hold the planes it promises, then streams their rows through one shared reader into either a
 * full-size or a reduced picture. The file stores whole planes one after another, while the output
 * interleaves channels, so each row arrives with its channel number.
 */
#include "platform/imageio/PsdReader.h"

#include "platform/imageio/BoxReducer.h"
#include "platform/imageio/ByteReader.h"
#include "platform/imageio/ImageIOError.h"
#include "platform/imageio/SizeLimits.h"

#include <cstring>
#include <new>

namespace imageio {
namespace {

enum PsdMode { kBitmap = 0, kGray = 1, kIndexed = 2, kRgb = 3, kCmyk = 4, kDuotone = 8 };
constexpr uint16_t kResolutionInfo = 1005;
constexpr uint16_t kIccProfile = 1039;

// Always returns false, so a caller can report the damage and leave in one statement.
bool corrupt(foundation::Error* error, const std::string& what) {
  setError(error, kImageIOErrorCorruptData,
           "The PSD file is damaged or incomplete (" + what + ").");
  return false;
}

// PackBits: a signed count n >= 0 copies n + 1 bytes, n in -127..-1 repeats the
// next byte 1 - n times, -128 does nothing. False when the row does not come out
// exactly `length` bytes long.
bool unpackBits(const uint8_t* in, size_t inSize, uint8_t* out, size_t length) {
  // With a length of 6, FE AA 02 80 00 2A unpacks to AA AA AA 80 00 2A: FE is -2 and repeats 3
  // times, 02 copies 3 bytes. A run that would cross the end of the row fails instead of being
  // clipped, and input left once the row is full is ignored.
  size_t i = 0, o = 0;
  while (i < inSize && o < length) {
    const int8_t n = int8_t(in[i++]);
    if (n >= 0) {
      const size_t count = size_t(n) + 1;
      if (i + count > inSize || o + count > length) return false;
      std::memcpy(out + o, in + i, count);
      i += count;
      o += count;
    } else if (n != -128) {
      const size_t count = size_t(1 - n);
      if (i >= inSize || o + count > length) return false;
      std::memset(out + o, in[i++], count);
      o += count;
    }
  }
  return o == length;
}

} // namespace

bool PsdReader::open(foundation::Error* error) {
  ByteReader in(bytes().data(), bytes().size(), true);
  if (!in.matches("8BPS")) return corrupt(error, "no Photoshop signature");
  const uint16_t version = in.u16();
  in.skip(6);
  channels_ = in.u16();
  // Height is stored before width.
  const uint32_t height = in.u32();
  const uint32_t width = in.u32();
  depth_ = in.u16();
  const uint16_t mode = in.u16();
  if (!in.ok()) return corrupt(error, "the header is cut short");
  if (version != 1) {
    setError(error, kImageIOErrorUnsupportedType,
             "Only Photoshop documents of version 1 can be read (this one is version " +
                 std::to_string(version) + ").");
    return false;
  }
  if (channels_ < 1 || channels_ > 56) return corrupt(error, "channel count");
  switch (mode) {
  case kGray:
  case kDuotone:
    model_ = ColorModel::Gray;
    break;
  case kRgb:
    model_ = ColorModel::RGB;
    break;
  case kCmyk:
    model_ = ColorModel::CMYK;
    break;
  // Bitmap and indexed documents end here as well, although their modes have names above.
  default:
    setError(error, kImageIOErrorUnsupportedType,
             "Photoshop documents in colour mode " + std::to_string(mode) + " cannot be read.");
    return false;
  }
  if (depth_ != 8 && depth_ != 16) {
    setError(error, kImageIOErrorUnsupportedType,
             "Photoshop documents of " + std::to_string(depth_) + " bits cannot be read.");
    return false;
  }
  // The number of leading planes that hold colour; a plane beyond them can only be alpha or an
  // extra channel.
  colorChannels_ = model_ == ColorModel::Gray ? 1 : model_ == ColorModel::RGB ? 3 : 4;
  if (channels_ < colorChannels_) return corrupt(error, "too few channels for the colour mode");
  // Checked while the sizes are still unsigned 32-bit values, ahead of the casts to int.
  if (!checkImageSize(width, height, error)) return false;
  width_ = int(width);
  height_ = int(height);

  ImageInfo info;
  in.skip(in.u32()); // colour mode data
  const uint32_t resourcesLength = in.u32();
  const uint8_t* resources = in.take(resourcesLength);
  if (!in.ok()) return corrupt(error, "the resources are cut short");
  if (!readResources(resources, resourcesLength, info))
    return corrupt(error, "an image resource runs past its section");

  // The merged image carries transparency in its first extra channel only when
  // the layer section's count is negative.
  const uint32_t layerSectionLength = in.u32();
  // The end is fixed from the section's own length, so the seek below lands on the image data
  // however little of the layer section was read.
  const size_t layerSectionEnd = in.position() + layerSectionLength;
  // Six bytes are the 4-byte layer info length plus the 2-byte layer count. A count of -3 in an
  // RGB document with four channels means transparency; with three channels there is no plane to
  // take it from, so the flag stays off.
  if (layerSectionLength >= 6) {
    const uint32_t layerInfoLength = in.u32();
    if (layerInfoLength >= 2) hasAlpha_ = int16_t(in.u16()) < 0 && channels_ > colorChannels_;
  }
  // At least the 2-byte compression code must follow, as both later passes start by reading it.
  if (!in.seek(layerSectionEnd) || in.remaining() < 2)
    return corrupt(error, "the image data is missing");
  imageDataOffset_ = layerSectionEnd;

  info.width = width_;
  info.height = height_;
  info.depth = depth_;
  info.hasAlpha = hasAlpha_;
  info.model = model_;
  infos_.push_back(std::move(info));
  return true;
}

bool PsdReader::readResources(const uint8_t* data, size_t size, ImageInfo& info) {
  ByteReader in(data, size, true);
  // Twelve bytes is the smallest resource: signature 4, id 2, empty padded name 2, length 4. A
  // shorter tail is ignored as padding.
  while (in.remaining() >= 12) {
    if (!in.matches("8BIM")) return false;
    const uint16_t id = in.u16();
    const uint8_t nameLength = in.u8();
    // The length byte and name together fill an even number of bytes. An empty name skips 1
    // padding byte, a name of 3 skips just its 3, and a name of 4 skips 5.
    in.skip(nameLength + ((nameLength + 1) % 2));
    const uint32_t length = in.u32();
    const uint8_t* block = in.take(length);
    if (!block) return false;
    // Block data is padded to even size too, but the stored length leaves the padding out; without
    // this skip the next signature would be missed.
    if (length % 2) in.skip(1);
    if (id == kIccProfile) info.iccProfile.assign(block, block + length);
    if (id == kResolutionInfo && length >= 16) {
      // Resolutions are 16.16 fixed point: 0x012C0000 / 65536 is 300. The 4 bytes skipped between
      // them are the units for display.
      ByteReader r(block, length, true);
      const uint32_t h = r.u32();
      r.skip(4);
      const uint32_t v = r.u32();
      info.dpiWidth = h / 65536.0;
      info.dpiHeight = v / 65536.0;
    }
  }
  return true;
}

// Whether the planes the header promises can be in the file, checked before allocating
// anything of their size: raw planes must be there whole; packed rows must be where their
// table says, and PackBits expands two bytes to at most 128.
bool PsdReader::dataCanBeThere() const {
  ByteReader in(bytes().data(), bytes().size(), true);
  in.seek(imageDataOffset_);
  const uint16_t compression = in.u16();
  const uint64_t planeBytes = uint64_t(width_) * (depth_ / 8) * uint64_t(height_);
  const uint64_t wanted = uint64_t(colorChannels_ + (hasAlpha_ ? 1 : 0));
  // Dividing rounds down, so a partly present last plane does not count.
  if (compression == 0) return in.ok() && in.remaining() / planeBytes >= wanted;
  if (compression != 1) return false;
  // The table has a 2-byte entry for each row of every channel in the file, including the channels
  // that are not decoded.
  const uint64_t tableBytes = uint64_t(channels_) * uint64_t(height_) * 2;
  if (in.remaining() < tableBytes) return false;
  const uint64_t dataBytes = in.remaining() - tableBytes;
  uint64_t packedTotal = 0;
  // Sums only the planes that will be read, which come first in the table.
  for (uint64_t r = 0; r < wanted * uint64_t(height_); ++r)
    packedTotal += in.u16();
  // The factor 64 is the best PackBits ratio, 128 bytes from 2. An 8-bit RGB picture of 1000 ×
  // 1000 needs 3,000,000 bytes, so fewer than 46,875 packed bytes cannot be genuine.
  return in.ok() && packedTotal <= dataBytes && packedTotal * 64 >= planeBytes * wanted;
}

// Hands `row(channel, y, samples)` every row of the colour and alpha planes, one plane after
// another, its samples big-endian as stored; false when the data is cut short or damaged.
bool PsdReader::readPlaneRows(const PlaneRowSink& row) const {
  ByteReader in(bytes().data(), bytes().size(), true);
  in.seek(imageDataOffset_);
  const uint16_t compression = in.u16();
  const size_t rowBytes = size_t(width_) * (depth_ / 8);
  const int wanted = colorChannels_ + (hasAlpha_ ? 1 : 0);
  if (compression == 0) {
    for (int c = 0; c < wanted; ++c)
      for (int y = 0; y < height_; ++y) {
        const uint8_t* samples = in.take(rowBytes);
        if (!samples) return false;
        row(c, y, samples);
      }
    return true;
  }
  if (compression != 1) return false;
  const size_t rowCount = size_t(channels_) * size_t(height_);
  // Two readers move in step: `counts` walks the table of row lengths while `in`, moved past the
  // whole table, walks the packed rows.
  ByteReader counts(bytes().data(), bytes().size(), true);
  counts.seek(in.position());
  if (!in.skip(rowCount * 2)) return false;
  std::vector<uint8_t> unpacked(rowBytes);
  for (int c = 0; c < wanted; ++c)
    for (int y = 0; y < height_; ++y) {
      const uint16_t packed = counts.u16();
      const uint8_t* data = in.take(packed);
      if (!data || !unpackBits(data, packed, unpacked.data(), rowBytes)) return false;
      // The buffer is reused for the next row, so the sink must use the samples before it returns.
      row(c, y, unpacked.data());
    }
  return true;
}

bool PsdReader::decode(size_t index, const DecodeRequest& request, DecodedImage& out,
                       foundation::Error* error) const {
  // Runs ahead of the allocation, so a small file claiming a huge picture is refused without
  // reserving memory for it.
  if (!dataCanBeThere())
    return corrupt(error, "the image data is cut short or uses an unknown compression");
  const bool reduce = request.workingWidth > 0;
  out.width = reduce ? request.workingWidth : width_;
  out.height = reduce ? request.workingHeight : height_;
  out.bitsPerSample = depth_;
  out.model = model_;
  out.hasAlpha = hasAlpha_;
  out.cmykInverted = model_ == ColorModel::CMYK; // Photoshop stores CMYK as 255 - ink
  out.iccProfile = info(index).iccProfile;
  bool ok = false;
  // Catches failed allocations from the row buffers and the reducer as well as from the output, so
  // they all give the same error and leave no pixels behind.
  try {
    if (!out.allocate()) throw std::bad_alloc();
    ok = reduce ? decodeReduced(out) : decodeWhole(out);
  } catch (const std::bad_alloc&) {
    out.pixels.clear();
    setError(error, kImageIOErrorImageTooLarge, "There is not enough memory for the image.");
    return false;
  }
  // Earlier rows may already be written by the time damage is found; they are dropped so that no
  // partial picture is returned.
  if (!ok) {
    out.pixels.clear();
    return corrupt(error, "the image data is cut short or uses an unknown compression");
  }
  return true;
}

bool PsdReader::decodeWhole(DecodedImage& out) const {
  const int channels = out.channels();
  // Sample x of plane c goes to x * channels + c, so each plane fills every channels-th slot and
  // the row is complete only after the last plane.
  return readPlaneRows([&](int c, int y, const uint8_t* src) {
    uint8_t* row = out.row(y);
    if (depth_ == 8) {
      for (int x = 0; x < width_; ++x)
        row[size_t(x) * channels + c] = src[x];
    } else {
      uint16_t* dst = reinterpret_cast<uint16_t*>(row);
      for (int x = 0; x < width_; ++x)
        dst[size_t(x) * channels + c] = uint16_t(src[2 * x] << 8 | src[2 * x + 1]);
    }
  });
}

// Each plane's rows go into the boxes of the reduced picture's channel as they come.
bool PsdReader::decodeReduced(DecodedImage& out) const {
  BoxReducer boxes(out, width_, height_);
  if (!boxes.allocated()) throw std::bad_alloc();
  // Scratch row for 16-bit samples in native order; it stays empty at 8 bits, where the stored
  // bytes are passed on directly.
  std::vector<uint16_t> native(depth_ == 16 ? size_t(width_) : 0);
  const bool ok = readPlaneRows([&](int c, int y, const uint8_t* src) {
    if (depth_ == 16) {
      for (int x = 0; x < width_; ++x)
        native[size_t(x)] = uint16_t(src[2 * x] << 8 | src[2 * x + 1]);
      src = reinterpret_cast<const uint8_t*>(native.data());
    }
    boxes.add(src, y, 0, 1, width_, c, 1);
  });
  // Finished only once every plane has been added; after a failure decode clears the pixels
  // anyway.
  if (ok) boxes.finish();
  return ok;
}

} // namespace imageio
