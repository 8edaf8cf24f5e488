/*
 * Moves XMP properties between a main packet and a second one cut into segments. Splitting takes
 * the largest values out of the main set until it fits, serialises them and names the result by
 * its MD5; a note in the main set and the header of each new segment carry that name. Merging goes
 * the other way: the note selects the segments, their offsets put the bytes in place, and the
 * parsed properties return to the main set. The header layout is written in segmentsFor and read
 * in packetFor, so the two must change together.
 */
#include "platform/imageio/ExtendedXmp.h"

#include <QCryptographicHash>

#include <algorithm>

namespace imageio {
namespace {

// The main packet's room in its APP1 segment: 65,533 bytes less the XMP signature,
// with a margin for the note that names the extension.
constexpr size_t kMainPacketRoom = 65000;
// With the 75 header bytes (35 of signature and zero, 32 of GUID, 8 of numbers) a full payload is
// 65,475 bytes, below the 65,533 a segment can carry.
constexpr size_t kExtensionChunk = 65400;
constexpr char kSignature[] = "http://ns.adobe.com/xmp/extension/";

// The 16 digest bytes become 32 upper-case hex digits, the length readPacket insists on.
std::string md5Hex(const std::string& bytes) {
  return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Md5)
      .toHex()
      .toUpper()
      .toStdString();
}

void appendBigEndian32(foundation::Data& data, uint32_t v) {
  data.insert(data.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
}

uint32_t bigEndian32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

constexpr size_t kGuidLength = 32;
constexpr char kNoteKey[] = "Xmp.xmpNote.HasExtendedXMP";

} // namespace

size_t ExtendedXmp::packetSize(const Exiv2::XmpData& xmp) {
  std::string packet;
  Exiv2::XmpParser::encode(packet, xmp, Exiv2::XmpParser::useCompactFormat);
  return packet.size();
}

std::vector<foundation::Data> ExtendedXmp::split(Exiv2::XmpData& xmp,
                                                 const std::vector<foundation::Data>& kept) {
  if (xmp.empty() || packetSize(xmp) <= kMainPacketRoom) return kept;
  Exiv2::XmpProperties::registerNs("http://ns.adobe.com/xmp/note/", "xmpNote");
  Exiv2::XmpData extended;
  const auto note = xmp.findKey(Exiv2::XmpKey(kNoteKey));
  // The old extension is read before anything moves: the loop below may erase the note, and the
  // new name later replaces the old one.
  const bool merged =
      !kept.empty() && note != xmp.end() && readPacket(kept, note->toString(), extended);
  // The packet is serialised again after each move, because its size depends on the markup as well
  // as the values. Each pass removes one property, so the loop ends.
  while (!xmp.empty() && packetSize(xmp) > kMainPacketRoom) {
    auto largest = std::max_element(
        xmp.begin(), xmp.end(), [](const auto& a, const auto& b) { return a.size() < b.size(); });
    extended.add(*largest);
    xmp.erase(largest);
  }
  std::string packet;
  if (Exiv2::XmpParser::encode(packet, extended,
                               Exiv2::XmpParser::useCompactFormat |
                                   Exiv2::XmpParser::omitPacketWrapper) != 0)
    return kept;
  // The name must be taken from the very bytes that are cut into segments, so nothing may alter
  // the packet after this.
  const std::string guid = md5Hex(packet);
  xmp[kNoteKey] = guid;
  std::vector<foundation::Data> segments = segmentsFor(packet, guid);
  // Segments that could not be read are kept as the file held them.
  if (!merged) segments.insert(segments.begin(), kept.begin(), kept.end());
  return segments;
}

bool ExtendedXmp::readPacket(const std::vector<foundation::Data>& segments, const std::string& guid,
                             Exiv2::XmpData& into) {
  // packetFor compares as many bytes as the name has, in payloads checked only for a 32-character
  // one: an empty name would match them all, and a long one could run past the end.
  if (guid.size() != kGuidLength) return false;
  const std::optional<std::string> packet = packetFor(guid, segments);
  // Decoded apart from the target, so a packet that fails to parse adds nothing to it.
  Exiv2::XmpData decoded;
  if (!packet || Exiv2::XmpParser::decode(decoded, *packet) != 0) return false;
  for (const Exiv2::Xmpdatum& datum : decoded)
    into.add(datum);
  return true;
}

std::vector<foundation::Data> ExtendedXmp::segmentsFor(const std::string& packet,
                                                       const std::string& guid) {
  std::vector<foundation::Data> segments;
  // A packet of 150,000 bytes gives parts at offsets 0, 65,400 and 130,800, the last with 19,200
  // bytes.
  for (size_t offset = 0; offset < packet.size(); offset += kExtensionChunk) {
    foundation::Data payload(kSignature, kSignature + sizeof kSignature); // with its zero
    payload.insert(payload.end(), guid.begin(), guid.end());
    appendBigEndian32(payload, uint32_t(packet.size()));
    appendBigEndian32(payload, uint32_t(offset));
    const size_t length = std::min(kExtensionChunk, packet.size() - offset);
    payload.insert(payload.end(), packet.begin() + long(offset),
                   packet.begin() + long(offset + length));
    segments.push_back(std::move(payload));
  }
  return segments;
}

std::optional<std::string> ExtendedXmp::packetFor(const std::string& guid,
                                                  const std::vector<foundation::Data>& payloads) {
  // signature (with its zero), GUID, the packet's whole length, this part's offset, the part
  constexpr size_t kHeader = sizeof kSignature + kGuidLength + 8;
  std::vector<const foundation::Data*> parts;
  size_t carried = 0;
  for (const foundation::Data& payload : payloads)
    if (payload.size() >= kHeader &&
        std::equal(guid.begin(), guid.end(), payload.begin() + long(sizeof kSignature))) {
      // Parts are gathered and their bytes summed before the packet is allocated. A repeated
      // segment pushes the sum past the stated length, and a lost one leaves it short; both are
      // refused below.
      parts.push_back(&payload);
      carried += payload.size() - kHeader;
    }
  if (parts.empty()) return std::nullopt;
  const size_t whole = bigEndian32(&(*parts.front())[sizeof kSignature + kGuidLength]);
  // A length the parts cannot fill is damage, not a reason to allocate it.
  if (whole == 0 || whole != carried) return std::nullopt;
  std::string packet(whole, '\0');
  for (const foundation::Data* part : parts) {
    const size_t offset = bigEndian32(&(*part)[sizeof kSignature + kGuidLength + 4]);
    const size_t length = part->size() - kHeader;
    // Each part must state the same whole length as the first. The offset is tested before the
    // subtraction, which would otherwise wrap round. Parts may come in any order, since each is
    // copied to its own offset.
    if (bigEndian32(&(*part)[sizeof kSignature + kGuidLength]) != whole || offset > whole ||
        length > whole - offset)
      return std::nullopt;
    std::copy(part->begin() + long(kHeader), part->end(), packet.begin() + long(offset));
  }
  return packet;
}

bool ExtendedXmp::merge(Exiv2::XmpData& xmp, const std::vector<foundation::Data>& payloads) {
  auto note = xmp.findKey(Exiv2::XmpKey(kNoteKey));
  if (note == xmp.end()) return false;
  Exiv2::XmpData extension;
  // Nothing in the main set has changed up to here, so a failure leaves it intact.
  if (!readPacket(payloads, note->toString(), extension)) return false;
  for (const Exiv2::Xmpdatum& datum : extension) {
    auto existing = xmp.findKey(Exiv2::XmpKey(datum.key()));
    // Where both packets hold a property, the extension's value wins.
    if (existing != xmp.end()) xmp.erase(existing);
    xmp.add(datum);
  }
  // Looked up afresh, because the erasing and adding above can invalidate the earlier iterator.
  xmp.erase(xmp.findKey(Exiv2::XmpKey(kNoteKey)));
  return true;
}

} // namespace imageio
