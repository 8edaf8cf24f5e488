/*
 * Steps through JPEG bytes by marker and stated length, checking each length against the size
 * before a segment is handed out. After a scan header it searches for the next real marker, since
 * the data there has no length.
 */
#include "platform/imageio/JpegMarkerWalker.h"

#include <cstring>

namespace imageio {
namespace {

constexpr uint8_t kSOI = 0xD8, kEOI = 0xD9, kSOS = 0xDA, kTEM = 0x01;

bool isRestart(uint8_t marker) {
  return marker >= 0xD0 && marker <= 0xD7;
}

bool isStandalone(uint8_t marker) {
  return marker == kSOI || marker == kTEM || isRestart(marker);
}

} // namespace

JpegMarkerWalker::JpegMarkerWalker(const uint8_t* data, size_t size)
    : data_(data), size_(size), at_(size >= 2 && data[0] == 0xFF && data[1] == kSOI ? 2 : size) {}

bool JpegMarkerWalker::next(JpegSegment& segment) {
  while (at_ + 1 < size_ && data_[at_] == 0xFF) {
    const uint8_t marker = data_[at_ + 1];
    if (marker == 0xFF) { // a fill byte before the marker
      ++at_;
      continue;
    }
    if (marker == kEOI) return false;
    if (isStandalone(marker)) {
      at_ += 2;
      continue;
    }
    if (at_ + 4 > size_) return false;
    const size_t length = size_t(data_[at_ + 2]) << 8 | data_[at_ + 3];
    // The length counts its own two bytes: 00 10 means 14 bytes of payload, and 2 an empty one.
    // The check above guarantees four bytes here, so the subtraction cannot wrap.
    if (length < 2 || length > size_ - at_ - 2) return false;
    segment = {marker, at_, at_ + 4, length - 2};
    at_ = segment.end();
    if (marker == kSOS) at_ = endOfScanData(data_, size_, at_);
    return true;
  }
  return false;
}

size_t JpegMarkerWalker::endOfScanData(const uint8_t* data, size_t size, size_t at,
                                       std::vector<size_t>* restarts) {
  while (at + 1 < size) {
    // The search leaves out the last byte so that the one after a found FF can be read.
    const auto* ff = static_cast<const uint8_t*>(std::memchr(data + at, 0xFF, size - at - 1));
    if (!ff) return size;
    at = size_t(ff - data);
    const uint8_t next = data[at + 1];
    if (next != 0x00 && next != 0xFF && !isRestart(next)) return at;
    if (isRestart(next) && restarts) restarts->push_back(at);
    // After FF FF only one byte is skipped, as the second FF may begin a marker.
    at += next == 0xFF ? 1 : 2;
  }
  return size;
}

bool JpegMarkerWalker::firstScanHeader(const uint8_t* data, size_t size, JpegSegment& scan) {
  JpegMarkerWalker walker(data, size);
  while (walker.next(scan))
    if (scan.marker == kSOS) return true;
  return false;
}

} // namespace imageio
