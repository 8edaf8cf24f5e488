#include "platform/imageio/MetadataReader.h"

#include "platform/imageio/Exiv2Support.h"
#include "platform/imageio/MetadataKeyMap.h"

#include <exiv2/exiv2.hpp>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

namespace imageio {
namespace {

using foundation::Array;
using foundation::Value;

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\0' || text.back() == ' '))
    text.pop_back();
  return text;
}

bool isRational(const Exiv2::Value& v) {
  return v.typeId() == Exiv2::unsignedRational || v.typeId() == Exiv2::signedRational;
}

// Answers false when the value has no usable number at `index`.
bool numberAt(const Exiv2::Value& v, long index, double* out) {
  if (index >= v.count()) return false;
  if (isRational(v)) {
    const Exiv2::Rational r = v.toRational(index);
    if (r.second == 0) return false;
    *out = double(r.first) / r.second;
    return true;
  }
  *out = double(v.toLong(index));
  return v.ok();
}

Value versionFrom(const Exiv2::Value& v) {
  std::string digits;
  for (long i = 0; i < v.count() && i < 4; ++i)
    digits += char(v.toLong(i));
  if (digits.size() != 4) return {};
  for (char c : digits)
    if (c < '0' || c > '9') return {};
  Array version{(digits[0] - '0') * 10 + (digits[1] - '0'), digits[2] - '0'};
  if (digits[3] != '0') version.push_back(digits[3] - '0');
  return version;
}

Value gpsTimeFrom(const Exiv2::Value& v) {
  double h = 0, m = 0, s = 0;
  if (!numberAt(v, 0, &h) || !numberAt(v, 1, &m) || !numberAt(v, 2, &s)) return {};
  char text[32];
  if (s == std::floor(s))
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", int(h), int(m), int(s));
  else
    std::snprintf(text, sizeof text, "%02d:%02d:%05.2f", int(h), int(m), s);
  return std::string(text);
}

Value convert(const Exiv2::Value& v, ExifValueKind kind) {
  double number = 0;
  switch (kind) {
  case ExifValueKind::String:
    return trimmed(v.toString());
  case ExifValueKind::Comment: {
    if (auto* comment = dynamic_cast<const Exiv2::CommentValue*>(&v))
      return trimmed(comment->comment());
    return trimmed(v.toString());
  }
  case ExifValueKind::Integer:
    if (v.count() < 1) return {};
    return int64_t(v.toLong(0));
  case ExifValueKind::Real:
    if (!numberAt(v, 0, &number)) return {};
    return number;
  case ExifValueKind::IntegerArray: {
    Array items;
    for (long i = 0; i < v.count(); ++i)
      items.push_back(int64_t(v.toLong(i)));
    return items;
  }
  case ExifValueKind::RealArray: {
    Array items;
    for (long i = 0; i < v.count(); ++i)
      if (numberAt(v, i, &number)) items.push_back(number);
    return items;
  }
  case ExifValueKind::Degrees: {
    double d = 0, m = 0, s = 0;
    if (!numberAt(v, 0, &d)) return {};
    numberAt(v, 1, &m);
    numberAt(v, 2, &s);
    return d + m / 60 + s / 3600;
  }
  case ExifValueKind::GpsTime:
    return gpsTimeFrom(v);
  case ExifValueKind::Version:
    return versionFrom(v);
  }
  return {};
}

foundation::Dictionary* dictionaryFor(FileMetadata& metadata, const char* name) {
  if (std::strcmp(name, "{TIFF}") == 0) return &metadata.tiff;
  if (std::strcmp(name, "{Exif}") == 0) return &metadata.exif;
  return &metadata.gps;
}

void readExif(const Exiv2::ExifData& exif, FileMetadata& metadata) {
  for (const ExifKeyMapping& mapping : exifKeyMappings()) {
    auto found = exif.findKey(Exiv2::ExifKey(mapping.exiv2Key));
    if (found == exif.end()) continue;
    Value value = convert(found->value(), mapping.kind);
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
    const std::string text = trimmed(datum.toString());
    Value& slot = metadata.iptc[found->second->name];
    if (found->second->repeatable)
      slot.append(text);
    else
      slot = text;
  }
}

void decodeExifBlock(const foundation::Data& block, Exiv2::ExifData& exif) {
  const uint8_t* start = block.data();
  size_t size = block.size();
  if (size > 6 && std::memcmp(start, "Exif\0\0", 6) == 0) start += 6, size -= 6;
  Exiv2::ExifParser::decode(exif, start, uint32_t(size));
}

} // namespace

FileMetadata MetadataReader::read(const foundation::Data& file, const foundation::Data& exifBlock) {
  prepareExiv2();
  FileMetadata metadata;
  try {
    Exiv2::ExifData exif;
    Exiv2::IptcData iptc;
    try {
      auto image = Exiv2::ImageFactory::open(file.data(), long(file.size()));
      if (image.get()) {
        image->readMetadata();
        exif = image->exifData();
        iptc = image->iptcData();
      }
    } catch (const std::exception&) {
      // Unreadable metadata leaves the dictionaries empty; the pixels may still be fine.
    }
    if (exif.empty() && !exifBlock.empty()) decodeExifBlock(exifBlock, exif);
    readExif(exif, metadata);
    readIptc(iptc, metadata);
  } catch (const std::exception&) {
  } catch (...) {
  }
  return metadata;
}

} // namespace imageio
