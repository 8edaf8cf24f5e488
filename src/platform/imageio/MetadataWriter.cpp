#include "platform/imageio/MetadataWriter.h"

#include "platform/imageio/Exiv2Support.h"
#include "platform/imageio/ImageIOError.h"
#include "platform/imageio/MetadataKeyMap.h"
#include "platform/imageio/TypeIdentifiers.h"

#include <exiv2/exiv2.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>

namespace imageio {
namespace {

using foundation::Value;

// The closest fraction with a denominator up to 1,000,000; exposure times such as
// 1/250 come out exact.
std::pair<int64_t, int64_t> rationalFor(double x) {
  if (!std::isfinite(x)) return {0, 1};
  const bool negative = x < 0;
  x = std::fabs(x);
  if (x > 1e-9 && x < 1) {
    const double inverse = 1 / x;
    if (std::fabs(inverse - std::round(inverse)) < 1e-9 * inverse)
      return {negative ? -1 : 1, int64_t(std::round(inverse))};
  }
  // Continued fractions.
  int64_t h0 = 0, h1 = 1, k0 = 1, k1 = 0;
  double rest = x;
  for (int i = 0; i < 40; ++i) {
    const double a = std::floor(rest);
    if (a > 2e9) break;
    const int64_t h2 = int64_t(a) * h1 + h0, k2 = int64_t(a) * k1 + k0;
    if (k2 > 1000000 || h2 > 2000000000) break;
    h0 = h1, h1 = h2, k0 = k1, k1 = k2;
    const double fraction = rest - a;
    if (fraction < 1e-12 || std::fabs(double(h1) / double(k1) - x) < 1e-12) break;
    rest = 1 / fraction;
  }
  if (k1 == 0) return {0, 1};
  return {negative ? -h1 : h1, k1};
}

std::string rationalText(double x) {
  const auto [n, d] = rationalFor(x);
  return std::to_string(n) + "/" + std::to_string(d);
}

bool isRationalType(Exiv2::TypeId type) {
  return type == Exiv2::unsignedRational || type == Exiv2::signedRational;
}

// A number in the text form Exiv2 reads for the tag's own type.
std::string numberText(double x, Exiv2::TypeId type) {
  if (isRationalType(type)) return rationalText(x);
  return std::to_string(int64_t(std::llround(x)));
}

std::string joined(const Value& value, Exiv2::TypeId type) {
  std::string text;
  auto add = [&](const Value& item) {
    if (!text.empty()) text += ' ';
    text += numberText(item.toDouble(), type);
  };
  if (const foundation::Array* items = value.asArray())
    for (const Value& item : *items)
      add(item);
  else
    add(value);
  return text;
}

std::string degreesText(double degrees) {
  degrees = std::fabs(degrees);
  if (!(degrees <= 360)) return {}; // not a coordinate (and NaN)
  const double d = std::floor(degrees);
  const double minutes = (degrees - d) * 60;
  const double m = std::floor(minutes);
  const double s = (minutes - m) * 60;
  return std::to_string(int64_t(d)) + "/1 " + std::to_string(int64_t(m)) + "/1 " +
         std::to_string(std::llround(s * 10000)) + "/10000";
}

std::string gpsTimeText(const std::string& time) {
  int h = 0, m = 0;
  double s = 0;
  if (std::sscanf(time.c_str(), "%d:%d:%lf", &h, &m, &s) != 3) return {};
  return std::to_string(h) + "/1 " + std::to_string(m) + "/1 " +
         std::to_string(std::llround(s * 100)) + "/100";
}

std::string versionText(const Value& value) {
  int digits[4] = {0, 0, 0, 0};
  if (const foundation::Array* parts = value.asArray()) {
    if (parts->size() >= 1)
      digits[0] = int(parts->at(0).toInteger() / 10),
      digits[1] = int(parts->at(0).toInteger() % 10);
    if (parts->size() >= 2) digits[2] = int(parts->at(1).toInteger() % 10);
    if (parts->size() >= 3) digits[3] = int(parts->at(2).toInteger() % 10);
  } else if (value.isString() && value.asString()->size() == 4) {
    for (int i = 0; i < 4; ++i)
      digits[i] = (*value.asString())[i] - '0';
  } else {
    return {};
  }
  std::string text;
  for (int d : digits)
    text += (text.empty() ? "" : " ") + std::to_string('0' + d);
  return text;
}

bool isAscii(const std::string& text) {
  for (unsigned char c : text)
    if (c >= 0x80) return false;
  return true;
}

// The Exiv2 text for a property value, or "" when it does not convert.
std::string exiv2Text(const ExifKeyMapping& mapping, const Value& value, Exiv2::TypeId type) {
  switch (mapping.kind) {
  case ExifValueKind::String:
    return value.toString();
  case ExifValueKind::Comment: {
    const std::string text = value.toString();
    return isAscii(text) ? "charset=Ascii " + text : text;
  }
  case ExifValueKind::Integer:
  case ExifValueKind::Real:
    if (!value.isNumber() && !value.isString()) return {};
    return numberText(value.toDouble(), type);
  case ExifValueKind::IntegerArray:
  case ExifValueKind::RealArray:
    return joined(value, type);
  case ExifValueKind::Degrees:
    return value.isNumber() || value.isString() ? degreesText(value.toDouble()) : std::string();
  case ExifValueKind::GpsTime:
    return gpsTimeText(value.toString());
  case ExifValueKind::Version:
    return versionText(value);
  }
  return {};
}

void setExif(Exiv2::ExifData& exif, const char* key, const std::string& text) {
  if (text.empty()) return;
  try {
    const Exiv2::ExifKey exifKey(key);
    Exiv2::Value::AutoPtr value = Exiv2::Value::create(exifKey.defaultTypeId());
    if (value->read(text) != 0) return;
    exif[key].setValue(value.get());
  } catch (const std::exception&) {
    // One value that does not convert is left out; the rest is still written.
  }
}

const Value* dictionaryNamed(const Value& properties, const char* name) {
  const Value* dict = properties.get(name);
  return dict && dict->isDictionary() ? dict : nullptr;
}

bool isResolutionKey(const char* name) {
  return std::strcmp(name, "XResolution") == 0 || std::strcmp(name, "YResolution") == 0 ||
         std::strcmp(name, "ResolutionUnit") == 0;
}

void fillExif(Exiv2::ExifData& exif, const Value& properties, const std::string& type, int width,
              int height) {
  bool wroteExifDictionary = false;
  for (const ExifKeyMapping& mapping : exifKeyMappings()) {
    if (mapping.describesPixels) continue;
    // A TIFF carries its resolution in its own tags, written with the pixels.
    if (type == kTypeTIFF && std::strcmp(mapping.dictionary, "{TIFF}") == 0 &&
        isResolutionKey(mapping.name))
      continue;
    const Value* dict = dictionaryNamed(properties, mapping.dictionary);
    const Value* value = dict ? dict->get(mapping.name) : nullptr;
    if (!value) continue;
    setExif(exif, mapping.exiv2Key,
            exiv2Text(mapping, *value, Exiv2::ExifKey(mapping.exiv2Key).defaultTypeId()));
    wroteExifDictionary |= std::strcmp(mapping.dictionary, "{Exif}") == 0;
  }
  // GPS coordinates given as signed numbers without their reference letters.
  if (const Value* gps = dictionaryNamed(properties, "{GPS}")) {
    const Value* lat = gps->get("Latitude");
    if (lat && !gps->contains("LatitudeRef"))
      setExif(exif, "Exif.GPSInfo.GPSLatitudeRef", lat->toDouble() < 0 ? "S" : "N");
    const Value* lon = gps->get("Longitude");
    if (lon && !gps->contains("LongitudeRef"))
      setExif(exif, "Exif.GPSInfo.GPSLongitudeRef", lon->toDouble() < 0 ? "W" : "E");
  }
  const Value* tiff = dictionaryNamed(properties, "{TIFF}");
  const Value* orientation = tiff ? tiff->get("Orientation") : nullptr;
  if (!orientation) orientation = properties.get("Orientation");
  if (orientation) {
    const int64_t o = orientation->toInteger();
    if (o >= 1 && o <= 8) setExif(exif, "Exif.Image.Orientation", std::to_string(o));
  }
  if (wroteExifDictionary) {
    setExif(exif, "Exif.Photo.PixelXDimension", std::to_string(width));
    setExif(exif, "Exif.Photo.PixelYDimension", std::to_string(height));
  }
}

void fillIptc(Exiv2::IptcData& iptc, const Value& properties) {
  const Value* dict = dictionaryNamed(properties, "{IPTC}");
  if (!dict) return;
  bool any = false;
  for (const IptcKeyMapping& mapping : iptcKeyMappings()) {
    const Value* value = dict->get(mapping.name);
    if (!value) continue;
    const Exiv2::IptcKey key(mapping.exiv2Key);
    auto existing = iptc.findKey(key);
    while (existing != iptc.end()) {
      iptc.erase(existing);
      existing = iptc.findKey(key);
    }
    std::vector<std::string> texts;
    if (const foundation::Array* items = value->asArray())
      for (const Value& item : *items)
        texts.push_back(item.toString());
    else
      texts.push_back(value->toString());
    if (!mapping.repeatable && texts.size() > 1) texts.resize(1);
    for (const std::string& text : texts) {
      try {
        Exiv2::Iptcdatum datum(key);
        if (datum.setValue(text) == 0 && iptc.add(datum) == 0) any = true;
      } catch (const std::exception&) {
      }
    }
  }
  if (any) iptc["Iptc.Envelope.CharacterSet"] = std::string("\x1b%G");
}

} // namespace

bool MetadataWriter::hasMetadata(const Value& properties) {
  for (const char* name : {"{TIFF}", "{Exif}", "{GPS}", "{IPTC}"}) {
    const Value* dict = dictionaryNamed(properties, name);
    if (dict && dict->size() > 0) return true;
  }
  return properties.contains("Orientation");
}

bool MetadataWriter::write(const std::string& path, const std::string& type,
                           const Value& properties, int width, int height,
                           foundation::Error* error) {
  prepareExiv2();
  try {
    auto image = Exiv2::ImageFactory::open(path);
    if (!image.get()) throw std::runtime_error("the file type is not known to the metadata writer");
    image->readMetadata();
    Exiv2::ExifData exif = image->exifData();
    Exiv2::IptcData iptc = image->iptcData();
    fillExif(exif, properties, type, width, height);
    fillIptc(iptc, properties);
    image->setExifData(exif);
    image->setIptcData(iptc);
    image->writeMetadata();
    return true;
  } catch (const std::exception& e) {
    setError(error, kImageIOErrorWriteFailed,
             std::string("The image metadata could not be written (") + e.what() + ").");
    return false;
  }
}

} // namespace imageio
