#include "platform/imageio/MetadataReader.h"

#include "platform/imageio/BigTiffMetadata.h"
#include "platform/imageio/ExifValueConverter.h"
#include "platform/imageio/Exiv2Support.h"
#include "platform/imageio/JpegApp1Segments.h"
#include "platform/imageio/MetadataKeyMap.h"
#include "platform/imageio/PhotoshopResources.h"
#include "platform/imageio/PngTextChunks.h"
#include "platform/imageio/SourceMetadata.h"

#include <exiv2/exiv2.hpp>

#include <cstring>
#include <map>

namespace imageio {
namespace {

using foundation::Value;

foundation::Dictionary* dictionaryFor(FileMetadata& metadata, const char* name) {
  if (std::strcmp(name, "{TIFF}") == 0) return &metadata.tiff;
  if (std::strcmp(name, "{Exif}") == 0) return &metadata.exif;
  return &metadata.gps;
}

void readExif(const Exiv2::ExifData& exif, FileMetadata& metadata) {
  for (const ExifKeyMapping& mapping : exifKeyMappings()) {
    auto found = exif.findKey(Exiv2::ExifKey(mapping.exiv2Key));
    if (found == exif.end()) continue;
    Value value = ExifValueConverter::toProperty(found->value(), mapping.kind);
    if (value.isNull() || (value.isString() && value.asString()->empty())) continue;
    (*dictionaryFor(metadata, mapping.dictionary))[mapping.name] = std::move(value);
  }
}

void readIptc(const Exiv2::IptcData& iptc, FileMetadata& metadata) {
  std::map<std::string, const IptcKeyMapping*> byKey;
  for (const IptcKeyMapping& mapping : iptcKeyMappings())
    byKey[mapping.exiv2Key] = &mapping;
  for (const Exiv2::Iptcdatum& datum : iptc) {
    auto found = byKey.find(datum.key());
    if (found == byKey.end()) continue;
    const std::string text = ExifValueConverter::iptcText(datum);
    Value& slot = metadata.iptc[found->second->name];
    if (found->second->repeatable)
      slot.append(text);
    else
      slot = text;
  }
}

// A TIFF's resource blocks, which Exiv2 reads as an EXIF entry.
foundation::Data imageResources(const Exiv2::ExifData& exif) {
  auto found = exif.findKey(Exiv2::ExifKey("Exif.Image.ImageResources"));
  if (found == exif.end() || found->size() == 0) return {};
  foundation::Data bytes(size_t(found->size()));
  found->copy(bytes.data(), Exiv2::bigEndian);
  return bytes;
}

Exiv2::ByteOrder decodeExifBlock(const foundation::Data& block, Exiv2::ExifData& exif) {
  const uint8_t* start = block.data();
  size_t size = block.size();
  if (size > 6 && std::memcmp(start, "Exif\0\0", 6) == 0) start += 6, size -= 6;
  return Exiv2::ExifParser::decode(exif, start, uint32_t(size));
}

// Exiv2 inflates every text chunk of a PNG, while it takes metadata from these alone: the
// others (a file may hold hundreds of megabytes of them) are left out of what it reads.
// Empty where nothing is left out.
foundation::Data withoutUnreadTexts(const foundation::Data& file) {
  static const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (file.size() < 8 || std::memcmp(file.data(), kPngSignature, 8) != 0) return {};
  return PngTextChunks::keepingOnly(file, {"XML:com.adobe.xmp", "Raw profile type exif",
                                           "Raw profile type APP1", "Raw profile type iptc",
                                           "Raw profile type xmp"});
}

// What Exiv2 reads in place of the file: a PNG without the texts it does not read, a BigTIFF's
// metadata in the classic form it knows. Empty where it reads the file itself.
foundation::Data standInForExiv2(const foundation::Data& file) {
  foundation::Data classic = BigTiffMetadata::classicCopy(file);
  return classic.empty() ? withoutUnreadTexts(file) : classic;
}

} // namespace

FileMetadata MetadataReader::read(const foundation::Data& file, const foundation::Data& exifBlock) {
  prepareExiv2();
  FileMetadata metadata;
  try {
    Exiv2::ExifData exif;
    Exiv2::IptcData iptc;
    std::string xmpPacket;
    std::string comment;
    Exiv2::ByteOrder order = Exiv2::invalidByteOrder;
    try {
      const foundation::Data standIn = standInForExiv2(file);
      const foundation::Data& readable = standIn.empty() ? file : standIn;
      auto image = Exiv2::ImageFactory::open(readable.data(), long(readable.size()));
      if (image.get()) {
        image->readMetadata();
        exif = image->exifData();
        iptc = image->iptcData();
        SourceMetadata::keepStoredDateTimeText(iptc, file);
        xmpPacket = image->xmpPacket();
        order = image->byteOrder();
        if (image->imageType() == Exiv2::ImageType::jpeg) comment = image->comment();
      }
    } catch (const std::exception&) {
      // Unreadable metadata leaves the dictionaries empty; the pixels may still be fine.
    }
    if (exif.empty() && !exifBlock.empty()) order = decodeExifBlock(exifBlock, exif);
    readExif(exif, metadata);
    readIptc(iptc, metadata);
    foundation::Data resources = PhotoshopResources::fromJpeg(file);
    if (resources.empty()) resources = imageResources(exif);
    metadata.sourceBlocks = SourceMetadata::capture(std::move(exif), order, iptc, xmpPacket);
    SourceMetadata::captureJpegExtras(metadata.sourceBlocks, comment,
                                      JpegApp1Segments::extendedXmp(file));
    SourceMetadata::capturePngTexts(metadata.sourceBlocks, PngTextChunks::read(file));
    SourceMetadata::capturePhotoshopResources(metadata.sourceBlocks,
                                              PhotoshopResources::withoutIptc(resources));
  } catch (const std::exception&) {
  } catch (...) {
  }
  return metadata;
}

} // namespace imageio
