#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace imageio {

// One marker segment of a JPEG file: its marker byte, where its FF is, and its payload
// (the bytes after the two-byte length).
struct JpegSegment {
  uint8_t marker = 0;
  size_t start = 0;
  size_t payload = 0;
  size_t length = 0; // of the payload
  size_t end() const { return payload + length; }
};

// Walks the marker segments of a JPEG file in order, from the one after the start-of-image
// marker: fill bytes and markers without a length (RSTn, TEM) are passed over, and so is
// the entropy-coded data after each scan header. Every reader of the file's structure goes
// through it, so a damaged length or a file that ends early stops all of them alike.
class JpegMarkerWalker {
public:
  // Nothing to walk unless the bytes start with the start-of-image marker.
  JpegMarkerWalker(const uint8_t* data, size_t size);

  // The next segment; false at the end-of-image marker, at a segment whose length does not
  // fit, or where the bytes end.
  bool next(JpegSegment& segment);
  // The first scan header (its marker, where it starts and ends); false when the bytes do not
  // hold it whole.
  static bool firstScanHeader(const uint8_t* data, size_t size, JpegSegment& scan);
  // Where the walk stands: the FF of the marker it reads next.
  size_t position() const { return at_; }

  // Where the entropy-coded data starting at `at` ends: the FF of the marker after it (or
  // `size`). The restart markers inside it are added to `restarts` where given.
  static size_t endOfScanData(const uint8_t* data, size_t size, size_t at,
                              std::vector<size_t>* restarts = nullptr);

private:
  const uint8_t* data_;
  size_t size_;
  size_t at_;
};

} // namespace imageio
