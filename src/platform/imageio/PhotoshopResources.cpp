/*
 * Carries Photoshop resource blocks between JPEG APP13 segments and one continuous byte run.
 * Reading joins the segment payloads without their signatures, filtering drops the IPTC blocks,
 * and writing cuts the run into signed segments again.
 */
#include "platform/imageio/PhotoshopResources.h"

#include "platform/imageio/JpegMarkerWalker.h"

#include <algorithm>
#include <cstring>

namespace imageio {
namespace {

constexpr char kSegmentSignature[] = "Photoshop 3.0"; // with its zero: 14 bytes
constexpr size_t kSignatureLength = sizeof kSegmentSignature;
constexpr size_t kMaxSegmentPayload = 65533;
constexpr uint16_t kIptcResource = 0x0404;

uint32_t bigEndian(const uint8_t* p, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i)
    v = v << 8 | p[i];
  return v;
}

} // namespace

foundation::Data PhotoshopResources::fromJpeg(const foundation::Data& jpeg) {
  foundation::Data blocks;
  JpegMarkerWalker walker(jpeg.data(), jpeg.size());
  JpegSegment segment;
  // The walk ends at the start of scan marker, 0xDA, so later segments are not looked at.
  while (walker.next(segment) && segment.marker != 0xDA) {
    // The length is tested first so that the comparison stays inside the segment.
    if (segment.marker != 0xED || segment.length < kSignatureLength ||
        std::memcmp(&jpeg[segment.payload], kSegmentSignature, kSignatureLength) != 0)
      continue;
    blocks.insert(blocks.end(), jpeg.begin() + long(segment.payload + kSignatureLength),
                  jpeg.begin() + long(segment.end()));
  }
  return blocks;
}

foundation::Data PhotoshopResources::withoutIptc(const foundation::Data& blocks) {
  foundation::Data kept;
  size_t at = 0;
  // "8BIM", id, a Pascal name padded to an even length, the data's size, the data padded
  // to an even length.
  while (at + 12 <= blocks.size() && std::memcmp(&blocks[at], "8BIM", 4) == 0) {
    const uint16_t id = uint16_t(bigEndian(&blocks[at + 4], 2));
    // The length byte counts towards the padding: an empty name takes 2 bytes, a name of 3 takes 4
    // and one of 4 takes 6.
    const size_t nameField = (size_t(blocks[at + 6]) + 2) & ~size_t(1);
    const size_t sizeAt = at + 6 + nameField;
    if (sizeAt + 4 > blocks.size()) break;
    const size_t dataSize = bigEndian(&blocks[sizeAt], 4);
    // Subtracting from the size, which the check above keeps from going below zero, avoids a sum
    // that could overflow.
    if (dataSize > blocks.size() - sizeAt - 4) break;
    // The last block may lack its padding byte, hence the limit.
    const size_t end = std::min(blocks.size(), sizeAt + 4 + dataSize + (dataSize & 1));
    if (id != kIptcResource)
      kept.insert(kept.end(), blocks.begin() + long(at), blocks.begin() + long(end));
    at = end;
  }
  return kept;
}

std::vector<foundation::Data> PhotoshopResources::jpegSegments(const foundation::Data& blocks) {
  std::vector<foundation::Data> segments;
  const size_t room = kMaxSegmentPayload - kSignatureLength;
  // Cuts fall at any byte, even inside a block, since fromJpeg joins the pieces in order. 70000
  // bytes give pieces of 65519 and 4481, and empty input gives no segment.
  for (size_t at = 0; at < blocks.size(); at += room) {
    foundation::Data payload(kSegmentSignature, kSegmentSignature + kSignatureLength);
    const size_t length = std::min(room, blocks.size() - at);
    payload.insert(payload.end(), blocks.begin() + long(at), blocks.begin() + long(at + length));
    segments.push_back(std::move(payload));
  }
  return segments;
}

} // namespace imageio
