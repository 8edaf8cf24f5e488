/*
 * Reads and adds marker segments in the run of application and comment segments at the front of a
 * JPEG. Both jobs go through walkHeader: reading copies payloads from its callback, inserting
 * needs only the offset where the run stops. The path versions load the whole file, edit the bytes
 * in memory and write them back.
 */
#include "platform/imageio/JpegApp1Segments.h"

#include "platform/imageio/ImageIOError.h"
#include "platform/imageio/JpegMarkerWalker.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace imageio {
namespace {

constexpr char kExtendedXmpSignature[] = "http://ns.adobe.com/xmp/extension/";
// The two-byte length field holds at most 65535 and counts its own two bytes, which leaves 65533
// for the payload.
constexpr size_t kMaxPayload = 65533;

bool isApplicationOrComment(uint8_t marker) {
  return (marker >= 0xE0 && marker <= 0xEF) || marker == 0xFE;
}

bool readWhole(const std::string& path, foundation::Data& data) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

bool writeWhole(const std::string& path, const foundation::Data& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
  // Closing flushes the buffer, so a write that fails only then still shows in the state tested
  // below.
  out.close();
  return bool(out);
}

// Calls `visit(marker, payloadStart, payloadLength)` for each header segment until
// the first one that is not an application or comment segment; answers its offset.
template <typename Visit> size_t walkHeader(const foundation::Data& jpeg, Visit visit) {
  JpegMarkerWalker walker(jpeg.data(), jpeg.size());
  JpegSegment segment;
  while (walker.next(segment)) {
    if (!isApplicationOrComment(segment.marker)) return segment.start;
    visit(segment.marker, segment.payload, segment.length);
  }
  // Zero can mean "no place found" because the walk starts after the two-byte start-of-image
  // marker, so a real offset is at least 2. Bytes that end within the run give 0 too.
  return 0;
}

} // namespace

std::vector<foundation::Data> JpegApp1Segments::extendedXmp(const foundation::Data& jpeg) {
  std::vector<foundation::Data> payloads;
  const size_t signatureLength = sizeof kExtendedXmpSignature; // with its terminating zero
  walkHeader(jpeg, [&](uint8_t marker, size_t start, size_t length) {
    // The length test comes first so that the comparison stays inside this segment.
    if (marker != 0xE1 || length < signatureLength ||
        std::memcmp(&jpeg[start], kExtendedXmpSignature, signatureLength) != 0)
      return;
    // The payload keeps its signature, so it can go back through insertApp1 as it is.
    payloads.emplace_back(jpeg.begin() + long(start), jpeg.begin() + long(start + length));
  });
  return payloads;
}

size_t JpegApp1Segments::endOfApplicationSegments(const foundation::Data& jpeg) {
  return walkHeader(jpeg, [](uint8_t, size_t, size_t) {});
}

bool JpegApp1Segments::insertApp1(foundation::Data& jpeg,
                                  const std::vector<foundation::Data>& payloads) {
  return insertSegments(jpeg, 0xE1, payloads);
}

bool JpegApp1Segments::insertSegments(foundation::Data& jpeg, uint8_t marker,
                                      const std::vector<foundation::Data>& payloads) {
  const size_t at = endOfApplicationSegments(jpeg);
  if (at == 0) return false;
  foundation::Data segments;
  for (const foundation::Data& payload : payloads) {
    // A payload too long for one segment is left out; the others still go in and the answer stays
    // true.
    if (payload.size() > kMaxPayload) continue;
    const size_t length = payload.size() + 2;
    // The length is stored high byte first: a 300-byte payload gives 302, written as 01 2E.
    segments.insert(segments.end(), {0xFF, marker, uint8_t(length >> 8), uint8_t(length & 0xFF)});
    segments.insert(segments.end(), payload.begin(), payload.end());
  }
  jpeg.insert(jpeg.begin() + long(at), segments.begin(), segments.end());
  return true;
}

bool JpegApp1Segments::insertApp1(const std::string& path,
                                  const std::vector<foundation::Data>& payloads,
                                  foundation::Error* error) {
  return insertSegments(path, 0xE1, payloads, error);
}

bool JpegApp1Segments::insertSegments(const std::string& path, uint8_t marker,
                                      const std::vector<foundation::Data>& payloads,
                                      foundation::Error* error) {
  foundation::Data jpeg;
  // The file is opened for writing only once the insertion in memory has succeeded.
  if (!readWhole(path, jpeg) || !insertSegments(jpeg, marker, payloads)) {
    setError(error, kImageIOErrorWriteFailed,
             "The JPEG file could not be reread to add its metadata.");
    return false;
  }
  if (!writeWhole(path, jpeg)) {
    setError(error, kImageIOErrorWriteFailed, "The JPEG file's metadata could not be written.");
    return false;
  }
  return true;
}

} // namespace imageio
