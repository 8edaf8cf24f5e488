#include "platform/imageio/TiffStructure.h"

#include "platform/imageio/ByteReader.h"

#include <set>
#include <vector>

namespace imageio {
namespace {

constexpr int kMaxDirectories = 1000;
constexpr uint16_t kMaxEntries = 4096;

// Bytes per value of each TIFF field type (0 for unknown types).
uint64_t typeSize(uint16_t type) {
  switch (type) {
  case 1: // BYTE
  case 2: // ASCII
  case 6: // SBYTE
  case 7: // UNDEFINED
    return 1;
  case 3: // SHORT
  case 8: // SSHORT
    return 2;
  case 4:  // LONG
  case 9:  // SLONG
  case 11: // FLOAT
  case 13: // IFD
    return 4;
  case 5:  // RATIONAL
  case 10: // SRATIONAL
  case 12: // DOUBLE
    return 8;
  default:
    return 0;
  }
}

// The values of a SHORT or LONG entry, inline or out of line (the caller checked
// that out-of-line values lie inside the file).
std::vector<uint64_t> readNumbers(const foundation::Data& data, bool bigEndian, uint16_t type,
                                  uint32_t count, size_t entryValueAt) {
  std::vector<uint64_t> numbers;
  if ((type != 3 && type != 4) || count > 10000000) return numbers;
  const uint64_t bytes = uint64_t(count) * typeSize(type);
  ByteReader in(data.data(), data.size(), bigEndian);
  in.seek(entryValueAt);
  if (bytes > 4) in.seek(in.u32());
  for (uint32_t i = 0; i < count && in.ok(); ++i)
    numbers.push_back(type == 3 ? in.u16() : in.u32());
  return numbers;
}

constexpr uint16_t kStripOffsets = 273, kStripByteCounts = 279;
constexpr uint16_t kTileOffsets = 324, kTileByteCounts = 325;

} // namespace

bool TiffStructure::isComplete(const foundation::Data& data, std::string* problem) {
  // Only the first directory decides: a damaged later page must not cost the
  // main picture (libtiff stops at it or fails that page alone).
  int directory = 0;
  auto fail = [&](const std::string& what) {
    if (directory > 0) return true;
    if (problem) *problem = what;
    return false;
  };
  if (data.size() < 8) return fail("the header is cut short");
  ByteReader in(data.data(), data.size(), data[0] == 'M');
  in.seek(2);
  if (in.u16() != 42) return true; // BigTIFF: left to libtiff
  uint32_t offset = in.u32();
  std::set<uint32_t> visited;
  for (; offset != 0 && directory < kMaxDirectories; ++directory) {
    if (!visited.insert(offset).second) return true; // a loop: libtiff stops there too
    if (!in.seek(offset)) return fail("a directory lies beyond the end of the file");
    const uint16_t count = in.u16();
    if (!in.ok() || count > kMaxEntries) return fail("a directory is cut short");
    std::vector<uint64_t> offsets, byteCounts;
    for (uint16_t i = 0; i < count; ++i) {
      const uint16_t tag = in.u16();
      const uint16_t type = in.u16();
      const uint32_t values = in.u32();
      const size_t valueAt = in.position();
      const uint32_t valueOffset = in.u32();
      if (!in.ok()) return fail("a directory is cut short");
      const uint64_t bytes = uint64_t(values) * typeSize(type);
      if (bytes > 4 && uint64_t(valueOffset) + bytes > data.size())
        return fail("a tag's value lies beyond the end of the file");
      if (tag == kStripOffsets || tag == kTileOffsets)
        offsets = readNumbers(data, data[0] == 'M', type, values, valueAt);
      if (tag == kStripByteCounts || tag == kTileByteCounts)
        byteCounts = readNumbers(data, data[0] == 'M', type, values, valueAt);
    }
    for (size_t i = 0; i < offsets.size() && i < byteCounts.size(); ++i)
      if (offsets[i] + byteCounts[i] > data.size())
        return fail("image data lies beyond the end of the file");
    offset = in.u32();
    if (!in.ok()) return fail("a directory is cut short");
  }
  return true;
}

} // namespace imageio
