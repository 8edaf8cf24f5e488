#include "platform/imageio/ExtendedXmp.h"

#include <QCryptographicHash>

#include <algorithm>

namespace imageio {
namespace {

// The main packet's room in its APP1 segment: 65,533 bytes less the XMP signature,
// with a margin for the note that names the extension.
constexpr size_t kMainPacketRoom = 65000;
constexpr size_t kExtensionChunk = 65400;
constexpr char kSignature[] = "http://ns.adobe.com/xmp/extension/";

std::string md5Hex(const std::string& bytes) {
  return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Md5)
      .toHex()
      .toUpper()
      .toStdString();
}

void appendBigEndian32(foundation::Data& data, uint32_t v) {
  data.insert(data.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
}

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
  const auto note = xmp.findKey(Exiv2::XmpKey("Xmp.xmpNote.HasExtendedXMP"));
  const bool merged =
      !kept.empty() && note != xmp.end() && readPacket(kept, note->toString(), extended);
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
  const std::string guid = md5Hex(packet);
  xmp["Xmp.xmpNote.HasExtendedXMP"] = guid;
  std::vector<foundation::Data> segments = segmentsFor(packet, guid);
  // Segments that could not be read are kept as the file held them.
  if (!merged) segments.insert(segments.begin(), kept.begin(), kept.end());
  return segments;
}

bool ExtendedXmp::readPacket(const std::vector<foundation::Data>& segments, const std::string& guid,
                             Exiv2::XmpData& into) {
  constexpr size_t kHeader = sizeof kSignature + 32 + 8; // signature, GUID, length, offset
  std::string packet;
  size_t filled = 0;
  for (const foundation::Data& segment : segments) {
    if (segment.size() < kHeader || std::string(segment.begin() + sizeof kSignature,
                                                segment.begin() + sizeof kSignature + 32) != guid)
      continue;
    const uint8_t* numbers = segment.data() + sizeof kSignature + 32;
    auto bigEndian32 = [](const uint8_t* p) {
      return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    };
    const size_t length = bigEndian32(numbers), offset = bigEndian32(numbers + 4);
    const size_t part = segment.size() - kHeader;
    if (packet.empty()) packet.assign(length, '\0');
    if (length != packet.size() || offset > length || part > length - offset) return false;
    std::copy(segment.begin() + long(kHeader), segment.end(), packet.begin() + long(offset));
    filled += part;
  }
  if (packet.empty() || filled != packet.size()) return false;
  Exiv2::XmpData decoded;
  if (Exiv2::XmpParser::decode(decoded, packet) != 0) return false;
  for (const Exiv2::Xmpdatum& datum : decoded)
    into.add(datum);
  return true;
}

std::vector<foundation::Data> ExtendedXmp::segmentsFor(const std::string& packet,
                                                       const std::string& guid) {
  std::vector<foundation::Data> segments;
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

} // namespace imageio
