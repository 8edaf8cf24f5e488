#include "platform/imageio/JpegSegments.h"

#include <array>
#include <cstring>

namespace imageio {
namespace {

constexpr uint8_t kSOI = 0xD8, kEOI = 0xD9, kSOS = 0xDA, kAPP2 = 0xE2, kTEM = 0x01;
constexpr char kIccSignature[] = "ICC_PROFILE";         // followed by its terminating zero
constexpr size_t kIccHeader = sizeof kIccSignature + 2; // signature, piece number, count

bool isStandalone(uint8_t marker) {
  return marker == kSOI || marker == kTEM || (marker >= 0xD0 && marker <= 0xD7);
}

// The ICC pieces seen so far: where each lies in the file.
class IccPieces {
public:
  void add(const uint8_t* payload, size_t length) {
    if (broken_ || length < kIccHeader || std::memcmp(payload, kIccSignature, sizeof kIccSignature))
      return;
    const int number = payload[sizeof kIccSignature], count = payload[sizeof kIccSignature + 1];
    if (count == 0 || number == 0 || number > count || (count_ && count != count_) ||
        pieces_[size_t(number)].data) {
      broken_ = true;
      return;
    }
    count_ = count;
    pieces_[size_t(number)] = {payload + kIccHeader, length - kIccHeader};
  }

  foundation::Data joined() const {
    foundation::Data profile;
    if (broken_ || count_ == 0) return profile;
    for (int i = 1; i <= count_; ++i)
      if (!pieces_[size_t(i)].data) return {};
    for (int i = 1; i <= count_; ++i)
      profile.insert(profile.end(), pieces_[size_t(i)].data,
                     pieces_[size_t(i)].data + pieces_[size_t(i)].length);
    return profile;
  }

private:
  struct Piece {
    const uint8_t* data = nullptr;
    size_t length = 0;
  };
  std::array<Piece, JpegSegments::kMaxIccPieces + 1> pieces_{};
  int count_ = 0;
  bool broken_ = false;
};

// The position of the marker that ends the entropy-coded data starting at `at`.
size_t endOfScanData(const uint8_t* data, size_t size, size_t at) {
  while (at + 1 < size) {
    const uint8_t* ff = static_cast<const uint8_t*>(std::memchr(data + at, 0xFF, size - at - 1));
    if (!ff) return size;
    at = size_t(ff - data);
    const uint8_t next = data[at + 1];
    if (next != 0x00 && next != 0xFF && !(next >= 0xD0 && next <= 0xD7)) return at;
    at += next == 0xFF ? 1 : 2;
  }
  return size;
}

} // namespace

JpegSegments JpegSegments::read(const uint8_t* data, size_t size) {
  JpegSegments segments;
  IccPieces icc;
  size_t at = 2; // past the start-of-image marker
  while (at + 1 < size && segments.scanCount <= kMaxScans) {
    if (data[at] != 0xFF) break;
    const uint8_t marker = data[at + 1];
    at += 2;
    if (marker == 0xFF) {
      --at; // a fill byte before the marker
      continue;
    }
    if (marker == kEOI) break;
    if (isStandalone(marker)) continue;
    if (at + 2 > size) break;
    const size_t length = size_t(data[at]) << 8 | data[at + 1];
    if (length < 2 || length > size - at) break;
    if (marker == kAPP2) icc.add(data + at + 2, length - 2);
    at += length;
    if (marker == kSOS) {
      ++segments.scanCount;
      at = endOfScanData(data, size, at);
    }
  }
  segments.iccProfile = icc.joined();
  return segments;
}

} // namespace imageio
