/*
 * Rebuilds the metadata of a BigTIFF as a classic TIFF in memory. classicCopy checks the header,
 * has BigTiffReader turn the first directory and its sub-directories into a tree of Entry values,
 * and hands that tree to ClassicWriter, which lays it out with 32-bit offsets. Reader and writer
 * use the same byte order, so values that need no narrowing are copied byte for byte. Unreadable
 * reports a failed range check: inside an entry it costs that entry, in the first directory's own
 * table it makes the result empty.
 */
#include "platform/imageio/BigTiffMetadata.h"

#include <cstring>
#include <limits>
#include <optional>
#include <set>
#include <stdexcept>

namespace imageio {
namespace {

using foundation::Data;

constexpr uint16_t kExifDirectory = 0x8769;
constexpr uint16_t kGpsDirectory = 0x8825;
constexpr uint16_t kInteroperabilityDirectory = 0xA005;
constexpr uint16_t kLong = 4, kSLong = 9, kLong8 = 16, kSLong8 = 17, kIfd8 = 18;
// Far beyond any real directory and its values; entries that would take the copy past the
// limit are left out, so a few bytes claiming gigabytes cost nothing.
constexpr uint64_t kMostEntries = 4096;
// Also keeps every accepted count small enough for the 32-bit count field of a classic entry.
constexpr uint64_t kMostCopyBytes = uint64_t(64) << 20;

struct Unreadable : std::runtime_error {
  Unreadable() : std::runtime_error("unreadable directory") {}
};

// Entries that place the pixels, or other images, in the file they came from, and an image
// editor's layers: none is kept when the file is saved.
bool placesPixels(uint16_t tag) {
  static const std::set<uint16_t> tags = {0x0111, 0x0117, 0x0120, 0x0121, 0x0144,
                                          0x0145, 0x014A, 0x0201, 0x0202, 0x935C};
  return tags.count(tag) > 0;
}

// Bounds the recursion of directoryAt: depth 0 follows EXIF and GPS, depth 1 interoperability,
// depth 2 nothing, so a directory that points back to itself cannot recurse without end.
bool pointsToSubDirectory(uint16_t tag, int depth) {
  if (depth == 0) return tag == kExifDirectory || tag == kGpsDirectory;
  return depth == 1 && tag == kInteroperabilityDirectory;
}

// Bytes per value of a field type. 0 marks an unknown type, which entryAt drops because the length
// of its value cannot be told.
uint64_t typeSize(uint16_t type) {
  switch (type) {
  case 1:
  case 2:
  case 6:
  case 7:
    return 1;
  case 3:
  case 8:
    return 2;
  case 4:
  case 9:
  case 11:
  case 13:
    return 4;
  case 5:
  case 10:
  case 12:
  case kLong8:
  case kSLong8:
  case kIfd8:
    return 8;
  default:
    return 0;
  }
}

class ByteOrder {
public:
  explicit ByteOrder(bool bigEndian) : bigEndian_(bigEndian) {}
  // Byte i of the number, counted from the lowest, comes from the far end when big-endian: 01 02
  // reads as 258 in big-endian order and as 513 in little-endian. The result is not sign-extended.
  uint64_t read(const uint8_t* at, int bytes) const {
    uint64_t number = 0;
    for (int i = 0; i < bytes; ++i)
      number |= uint64_t(at[bigEndian_ ? bytes - 1 - i : i]) << (8 * i);
    return number;
  }
  void write(uint8_t* at, int bytes, uint64_t number) const {
    for (int i = 0; i < bytes; ++i)
      at[bigEndian_ ? bytes - 1 - i : i] = uint8_t(number >> (8 * i));
  }

private:
  bool bigEndian_;
};

// An entry in the classic form: 64-bit numbers narrowed to 32 bits.
struct Entry {
  uint16_t tag = 0;
  uint16_t type = 0;
  uint32_t count = 0;
  // Raw bytes in the file's byte order; stays empty when the entry points to a directory.
  Data value;
  bool pointsToDirectory = false;
  std::vector<Entry> directory; // the entries of the directory it points to
};
using Directory = std::vector<Entry>;

class BigTiffReader {
public:
  BigTiffReader(const Data& file, ByteOrder order) : file_(file), order_(order) {}

  // A BigTIFF directory is an 8-byte count followed by 20-byte entries: tag (2), type (2), count
  // (8), then the value or its offset (8).
  Directory directoryAt(uint64_t offset, int depth) const {
    const uint64_t count = number(offset, 8);
    if (count > kMostEntries) throw Unreadable();
    // Checks the whole table before the loop. The count is capped first, so the product cannot
    // overflow.
    bytes(offset + 8, count * 20);
    Directory directory;
    for (uint64_t i = 0; i < count; ++i)
      if (std::optional<Entry> entry = entryAt(offset + 8 + 20 * i, depth))
        directory.push_back(std::move(*entry));
    return directory;
  }

private:
  const uint8_t* bytes(uint64_t offset, uint64_t size) const {
    // Compares by subtraction, because offset + size could wrap around for a hostile 64-bit
    // offset.
    if (offset > file_.size() || size > file_.size() - offset) throw Unreadable();
    return file_.data() + offset;
  }
  uint64_t number(uint64_t offset, int size) const {
    return order_.read(bytes(offset, size), size);
  }

  // A damaged entry, or one the classic form cannot hold, is left out.
  std::optional<Entry> entryAt(uint64_t offset, int depth) const {
    Entry entry;
    entry.tag = uint16_t(number(offset, 2));
    entry.type = uint16_t(number(offset + 2, 2));
    const uint64_t count = number(offset + 4, 8);
    const uint64_t size = typeSize(entry.type);
    // Dividing the limit by the size, rather than multiplying the count, keeps the length computed
    // next from overflowing.
    if (size == 0 || count == 0 || count > kMostCopyBytes / size || placesPixels(entry.tag))
      return std::nullopt;
    const uint64_t length = count * size;
    if (length > kMostCopyBytes - copiedBytes_) return std::nullopt;
    try {
      // Up to 8 bytes sit in the entry itself, more are stored elsewhere: three 2-byte values are
      // read in place, five (10 bytes) through the offset.
      const uint8_t* value =
          length <= 8 ? bytes(offset + 12, length) : bytes(number(offset + 12, 8), length);
      entry.count = uint32_t(count);
      if (pointsToSubDirectory(entry.tag, depth)) {
        if (count != 1 || size < 4) return std::nullopt;
        entry.pointsToDirectory = true;
        entry.directory = directoryAt(order_.read(value, int(size)), depth + 1);
      } else if (!narrow(entry, value)) {
        return std::nullopt;
      }
    } catch (const Unreadable&) {
      // Catches a value outside the file as well as a failure in the nested directoryAt, so the
      // rest of this directory survives.
      return std::nullopt;
    }
    copiedBytes_ += length;
    return entry;
  }

  // 64-bit numbers become 32-bit ones where every value fits; other values are copied.
  bool narrow(Entry& entry, const uint8_t* value) const {
    const uint64_t size = typeSize(entry.type);
    if (entry.type != kLong8 && entry.type != kSLong8 && entry.type != kIfd8) {
      entry.value.assign(value, value + entry.count * size);
      return true;
    }
    const bool isSigned = entry.type == kSLong8;
    entry.value.resize(size_t(entry.count) * 4);
    for (uint32_t i = 0; i < entry.count; ++i) {
      const uint64_t number = order_.read(value + 8 * size_t(i), 8);
      const int64_t asSigned = int64_t(number);
      const bool fits = isSigned ? asSigned >= std::numeric_limits<int32_t>::min() &&
                                       asSigned <= std::numeric_limits<int32_t>::max()
                                 : number <= std::numeric_limits<uint32_t>::max();
      // One value too large drops the whole entry: 4294967295 still fits the unsigned type,
      // 4294967296 does not.
      if (!fits) return false;
      // Keeps the low four bytes, which for a negative number in range is the same number in 32
      // bits.
      order_.write(entry.value.data() + 4 * size_t(i), 4, number);
    }
    entry.type = isSigned ? kSLong : kLong;
    return true;
  }

  const Data& file_;
  ByteOrder order_;
  mutable uint64_t copiedBytes_ = 0; // the values copied so far, in every directory
};

class ClassicWriter {
public:
  ClassicWriter(bool bigEndian) : order_(bigEndian) {
    out_ = bigEndian ? Data{'M', 'M', 0, 42} : Data{'I', 'I', 42, 0};
    // Bytes 4 to 7 wait for the offset of the first directory, which writeDirectory fills in.
    out_.resize(8);
  }

  // Appends `directory` and sets the four bytes at `pointer` to where it starts.
  void writeDirectory(const Directory& directory, size_t pointer) {
    alignToWord();
    const size_t start = out_.size();
    order_.write(&out_[pointer], 4, start);
    // Reserves the table before any entry is written, since values and sub-directories are
    // appended behind it. Three entries take 2 + 36 + 4 = 42 bytes; the last four stay zero,
    // meaning no further directory.
    out_.resize(start + 2 + 12 * directory.size() + 4);
    order_.write(&out_[start], 2, directory.size());
    for (size_t i = 0; i < directory.size(); ++i)
      writeEntry(directory[i], start + 2 + 12 * i);
  }

  Data take() { return std::move(out_); }

private:
  void writeEntry(const Entry& entry, size_t at) {
    order_.write(&out_[at], 2, entry.tag);
    order_.write(&out_[at + 2], 2, entry.pointsToDirectory ? kLong : entry.type);
    order_.write(&out_[at + 4], 4, entry.count);
    if (entry.pointsToDirectory) {
      writeDirectory(entry.directory, at + 8);
    } else if (entry.value.size() <= 4) {
      // Short values are stored in the entry from its first byte on; the bytes left over are zero
      // from the resize.
      std::memcpy(&out_[at + 8], entry.value.data(), entry.value.size());
    } else {
      alignToWord();
      order_.write(&out_[at + 8], 4, out_.size());
      out_.insert(out_.end(), entry.value.begin(), entry.value.end());
    }
  }

  void alignToWord() {
    if (out_.size() % 2) out_.push_back(0);
  }

  ByteOrder order_;
  Data out_;
};

} // namespace

foundation::Data BigTiffMetadata::classicCopy(const foundation::Data& file) {
  if (file.size() < 16) return {};
  const bool bigEndian = std::memcmp(file.data(), "MM", 2) == 0;
  if (!bigEndian && std::memcmp(file.data(), "II", 2) != 0) return {};
  const ByteOrder order(bigEndian);
  // BigTIFF has version 43, an offset size of 8 and a zero word, then the 8-byte offset of the
  // first directory.
  if (order.read(&file[2], 2) != 43 || order.read(&file[4], 2) != 8 || order.read(&file[6], 2))
    return {};
  try {
    const Directory first = BigTiffReader(file, order).directoryAt(order.read(&file[8], 8), 0);
    ClassicWriter writer(bigEndian);
    writer.writeDirectory(first, 4);
    return writer.take();
  } catch (const Unreadable&) {
    return {};
  }
}

} // namespace imageio
