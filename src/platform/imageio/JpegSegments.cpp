/*
 * Walks the marker segments, counting scans and filing each ICC piece under its own number. Pieces
 * stay pointers into the caller's bytes and are copied only once the walk ends, so they may come
 * in any order.
 */
#include "platform/imageio/JpegSegments.h"

#include "platform/imageio/JpegMarkerWalker.h"

#include <array>
#include <cstring>

namespace imageio {
namespace {

constexpr uint8_t kSOS = 0xDA, kAPP2 = 0xE2, kDRI = 0xDD;
constexpr char kIccSignature[] = "ICC_PROFILE";         // followed by its terminating zero
constexpr size_t kIccHeader = sizeof kIccSignature + 2; // signature, piece number, count

// The ICC pieces seen so far: where each lies in the file.
class IccPieces {
public:
  void add(const uint8_t* payload, size_t length) {
    // The length test comes first, keeping the compare and both number bytes inside the segment.
    if (broken_ || length < kIccHeader || std::memcmp(payload, kIccSignature, sizeof kIccSignature))
      return;
    const int number = payload[sizeof kIccSignature], count = payload[sizeof kIccSignature + 1];
    // A repeated number or a changed count spoils the profile for good; later pieces cannot mend
    // it.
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
    // With a count of 3 and only pieces 1 and 3 seen, slot 2 is null and the result is empty, not
    // partial.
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
  // Indexed by piece number from 1; slot 0 stays unused.
  std::array<Piece, JpegSegments::kMaxIccPieces + 1> pieces_{};
  int count_ = 0;
  bool broken_ = false;
};

} // namespace

JpegSegments JpegSegments::read(const uint8_t* data, size_t size) {
  JpegSegments segments;
  IccPieces icc;
  JpegMarkerWalker walker(data, size);
  JpegSegment segment;
  // Stops at 301 scans, which still tells too many from exactly 300.
  while (segments.scanCount <= kMaxScans && walker.next(segment)) {
    if (segment.marker == kAPP2) icc.add(data + segment.payload, segment.length);
    if (segment.marker == kDRI && segments.scanCount == 0 && segment.length >= 2)
      segments.restartInterval = data[segment.payload] << 8 | data[segment.payload + 1];
    if (segment.marker == kSOS) ++segments.scanCount;
  }
  segments.iccProfile = icc.joined();
  return segments;
}

} // namespace imageio
