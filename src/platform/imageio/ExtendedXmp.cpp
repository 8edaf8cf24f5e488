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

std::vector<foundation::Data> ExtendedXmp::split(Exiv2::XmpData& xmp) {
  if (xmp.empty() || packetSize(xmp) <= kMainPacketRoom) return {};
  Exiv2::XmpProperties::registerNs("http://ns.adobe.com/xmp/note/", "xmpNote");
  Exiv2::XmpData extended;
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
    return {};
  const std::string guid = md5Hex(packet);
  xmp["Xmp.xmpNote.HasExtendedXMP"] = guid;
  return segmentsFor(packet, guid);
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
