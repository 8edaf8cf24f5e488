#include "platform/imageio/MetadataWriter.h"

#include "platform/imageio/ExifValueConverter.h"
#include "platform/imageio/Exiv2Support.h"
#include "platform/imageio/ExtendedXmp.h"
#include "platform/imageio/ImageIOError.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/JpegApp1Segments.h"
#include "platform/imageio/JpegMarkerWalker.h"
#include "platform/imageio/MetadataKeyMap.h"
#include "platform/imageio/PhotoshopResources.h"
#include "platform/imageio/PngChunks.h"
#include "platform/imageio/SourceMetadata.h"
#include "platform/imageio/TypeIdentifiers.h"

#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>
#include <sstream>
#include <stdexcept>
#include <vector>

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
  case ExifValueKind::Bytes:
    return {};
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

void setExifBytes(Exiv2::ExifData& exif, const char* key, const Value& value) {
  const foundation::Data* bytes = value.asData();
  if (!bytes || bytes->empty()) return;
  try {
    Exiv2::DataValue data(bytes->data(), long(bytes->size()), Exiv2::invalidByteOrder,
                          Exiv2::undefined);
    exif[key].setValue(&data);
  } catch (const std::exception&) {
  }
}

void eraseExif(Exiv2::ExifData& exif, const char* key) {
  auto found = exif.findKey(Exiv2::ExifKey(key));
  if (found != exif.end()) exif.erase(found);
}

void eraseExifGroup(Exiv2::ExifData& exif, const std::string& group) {
  for (auto it = exif.begin(); it != exif.end();)
    it = it->groupName() == group ? exif.erase(it) : std::next(it);
}

const Value* dictionaryNamed(const Value& properties, const char* name) {
  const Value* dict = properties.get(name);
  return dict && dict->isDictionary() ? dict : nullptr;
}

bool isResolutionKey(const char* name) {
  return std::strcmp(name, "XResolution") == 0 || std::strcmp(name, "YResolution") == 0 ||
         std::strcmp(name, "ResolutionUnit") == 0;
}

bool isNamed(const ExifKeyMapping& mapping, const char* name) {
  return std::strcmp(mapping.name, name) == 0;
}

// What the reader shows for an entry already in `exif`; null when absent or empty.
Value shownValue(const Exiv2::ExifData& exif, const ExifKeyMapping& mapping) {
  auto found = exif.findKey(Exiv2::ExifKey(mapping.exiv2Key));
  if (found == exif.end()) return {};
  Value value = ExifValueConverter::toProperty(found->value(), mapping.kind);
  if (value.isString() && value.asString()->empty()) return {};
  return value;
}

const ExifKeyMapping& mappingFor(const char* exiv2Key) {
  for (const ExifKeyMapping& mapping : exifKeyMappings())
    if (std::strcmp(mapping.exiv2Key, exiv2Key) == 0) return mapping;
  throw std::logic_error("no mapping for a key we name");
}

bool hasShownEntries(const Exiv2::ExifData& exif, const char* dictionary) {
  for (const ExifKeyMapping& mapping : exifKeyMappings())
    if (std::strcmp(mapping.dictionary, dictionary) == 0 && !shownValue(exif, mapping).isNull())
      return true;
  return false;
}

std::string exifDateNow() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  localtime_r(&now, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y:%m:%d %H:%M:%S", &parts);
  return text;
}

std::string xmpDateNow() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  localtime_r(&now, &parts);
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
  const long offset = parts.tm_gmtoff / 60;
  char zone[32];
  std::snprintf(zone, sizeof zone, "%c%02ld:%02ld", offset < 0 ? '-' : '+', std::labs(offset) / 60,
                std::labs(offset) % 60);
  return std::string(text) + zone;
}

// The orientation the saved pixels need: the one given, else upright when the
// source said otherwise (its pixels were turned on opening); 0 for none.
int orientationToWrite(const Value& properties, bool hadOrientation) {
  const Value* tiff = dictionaryNamed(properties, "{TIFF}");
  const Value* orientation = tiff ? tiff->get("Orientation") : nullptr;
  if (!orientation) orientation = properties.get("Orientation");
  if (orientation) {
    const int64_t o = orientation->toInteger();
    if (o >= 1 && o <= 8) return int(o);
  }
  return hadOrientation ? 1 : 0;
}

// The source embedded a profile: opening brought its pixels into sRGB (or they
// were sRGB already), so the saved file is sRGB whatever the source said.
bool pixelsWereConvertedToSRGB(const Value& properties) {
  const Value* profile = properties.get("ProfileName");
  return profile && profile->isString() && !profile->asString()->empty();
}

// The properties' entries over `exif`, which holds the source's own entries (or
// nothing): an entry whose value is still the one the source showed keeps its
// bytes; a changed one is written from the property; one the properties dropped
// is removed.
void fillExif(Exiv2::ExifData& exif, const Value& properties, const std::string& type, int width,
              int height, bool fromSource) {
  const bool hadOrientation = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation")) != exif.end();
  const bool sourceHadGps = hasShownEntries(exif, "{GPS}");
  const bool sourceHadExif = hasShownEntries(exif, "{Exif}");
  const Value* tiffDictionary = dictionaryNamed(properties, "{TIFF}");
  const Value sourceDate =
      fromSource ? shownValue(exif, mappingFor("Exif.Image.DateTime")) : Value();
  for (const ExifKeyMapping& mapping : exifKeyMappings()) {
    if (mapping.describesPixels || isNamed(mapping, "Orientation") ||
        isNamed(mapping, "PixelXDimension") || isNamed(mapping, "PixelYDimension"))
      continue;
    // A TIFF carries its resolution in its own tags, written with the pixels.
    if (type == kTypeTIFF && std::strcmp(mapping.dictionary, "{TIFF}") == 0 &&
        isResolutionKey(mapping.name))
      continue;
    const Value* dict = dictionaryNamed(properties, mapping.dictionary);
    const Value* value = dict ? dict->get(mapping.name) : nullptr;
    const Value shown = shownValue(exif, mapping);
    if (!value) {
      if (!shown.isNull()) eraseExif(exif, mapping.exiv2Key);
      continue;
    }
    if (!shown.isNull() && shown == *value) continue;
    if (mapping.kind == ExifValueKind::Bytes) {
      setExifBytes(exif, mapping.exiv2Key, *value);
      continue;
    }
    eraseExif(exif, mapping.exiv2Key);
    setExif(exif, mapping.exiv2Key,
            exiv2Text(mapping, *value, Exiv2::ExifKey(mapping.exiv2Key).defaultTypeId()));
  }
  // Dropping a whole dictionary drops what it stood for, entries no key names included.
  if (sourceHadGps && !dictionaryNamed(properties, "{GPS}")) eraseExifGroup(exif, "GPSInfo");
  if (sourceHadExif && !dictionaryNamed(properties, "{Exif}")) eraseExifGroup(exif, "Photo");
  // GPS coordinates given as signed numbers without their reference letters.
  if (const Value* gps = dictionaryNamed(properties, "{GPS}")) {
    const Value* lat = gps->get("Latitude");
    if (lat && !gps->contains("LatitudeRef"))
      setExif(exif, "Exif.GPSInfo.GPSLatitudeRef", lat->toDouble() < 0 ? "S" : "N");
    const Value* lon = gps->get("Longitude");
    if (lon && !gps->contains("LongitudeRef"))
      setExif(exif, "Exif.GPSInfo.GPSLongitudeRef", lon->toDouble() < 0 ? "W" : "E");
  }
  if (const int orientation = orientationToWrite(properties, hadOrientation))
    setExif(exif, "Exif.Image.Orientation", std::to_string(orientation));
  // A saved edit is a modification, unless the caller chose the date itself.
  const Value* date = tiffDictionary ? tiffDictionary->get("DateTime") : nullptr;
  if (fromSource && (!date || *date == sourceDate))
    setExif(exif, "Exif.Image.DateTime", exifDateNow());
  if (pixelsWereConvertedToSRGB(properties)) {
    if (exif.findKey(Exiv2::ExifKey("Exif.Photo.ColorSpace")) != exif.end())
      setExif(exif, "Exif.Photo.ColorSpace", "1");
    // "R03" marks a camera's Adobe RGB option: the pixels are sRGB now.
    auto interop = exif.findKey(Exiv2::ExifKey("Exif.Iop.InteroperabilityIndex"));
    if (interop != exif.end() && interop->toString() == "R03")
      setExif(exif, "Exif.Iop.InteroperabilityIndex", "R98");
  }
  bool anyExifEntry = false;
  for (const Exiv2::Exifdatum& datum : exif)
    anyExifEntry |= datum.groupName() == "Photo";
  if (anyExifEntry) {
    setExif(exif, "Exif.Photo.PixelXDimension", std::to_string(width));
    setExif(exif, "Exif.Photo.PixelYDimension", std::to_string(height));
  }
}

// A TIFF's kept resource blocks, with the IPTC Exiv2 puts among them; the IPTC tag of
// its own is kept too (a stand-in makes Exiv2 write it beside the blocks).
void keepPhotoshopResources(Exiv2::ExifData& exif, const Exiv2::IptcData& iptc,
                            const Value& properties) {
  const foundation::Data resources = SourceMetadata::photoshopResources(properties);
  if (resources.empty()) return;
  setExifBytes(exif, "Exif.Image.ImageResources", Value(resources));
  if (!iptc.empty()) setExifBytes(exif, "Exif.Image.IPTCNAA", Value(foundation::Data{0}));
}

std::vector<std::string> iptcTexts(const Value& value, bool repeatable) {
  std::vector<std::string> texts;
  if (const foundation::Array* items = value.asArray())
    for (const Value& item : *items)
      texts.push_back(item.toString());
  else
    texts.push_back(value.toString());
  if (!repeatable && texts.size() > 1) texts.resize(1);
  return texts;
}

std::vector<std::string> sourceIptcTexts(const Exiv2::IptcData& iptc, const Exiv2::IptcKey& key) {
  std::vector<std::string> texts;
  for (const Exiv2::Iptcdatum& datum : iptc)
    if (datum.key() == key.key()) texts.push_back(ExifValueConverter::iptcText(datum));
  return texts;
}

void eraseIptc(Exiv2::IptcData& iptc, const Exiv2::IptcKey& key) {
  for (auto existing = iptc.findKey(key); existing != iptc.end(); existing = iptc.findKey(key))
    iptc.erase(existing);
}

// As fillExif: unchanged entries keep their bytes, dropped ones go.
void fillIptc(Exiv2::IptcData& iptc, const Value& properties) {
  const Value* dict = dictionaryNamed(properties, "{IPTC}");
  bool sourceHadIptc = false;
  for (const IptcKeyMapping& mapping : iptcKeyMappings())
    sourceHadIptc |= iptc.findKey(Exiv2::IptcKey(mapping.exiv2Key)) != iptc.end();
  if (!dict) {
    if (sourceHadIptc) iptc.clear();
    return;
  }
  bool added = false;
  for (const IptcKeyMapping& mapping : iptcKeyMappings()) {
    const Exiv2::IptcKey key(mapping.exiv2Key);
    const Value* value = dict->get(mapping.name);
    const std::vector<std::string> source = sourceIptcTexts(iptc, key);
    if (!value) {
      eraseIptc(iptc, key);
      continue;
    }
    const std::vector<std::string> texts = iptcTexts(*value, mapping.repeatable);
    if (texts == source) continue;
    eraseIptc(iptc, key);
    for (const std::string& text : texts) {
      try {
        Exiv2::Iptcdatum datum(key);
        if (datum.setValue(text) == 0 && iptc.add(datum) == 0) added = true;
      } catch (const std::exception&) {
      }
    }
  }
  if (added && iptc.findKey(Exiv2::IptcKey("Iptc.Envelope.CharacterSet")) == iptc.end())
    iptc["Iptc.Envelope.CharacterSet"] = std::string("\x1b%G");
}

void setXmpIfPresent(Exiv2::XmpData& xmp, const char* key, const std::string& text) {
  if (xmp.findKey(Exiv2::XmpKey(key)) != xmp.end()) xmp[key] = text;
}

// A PNG's descriptive text has no place of its own in other files: it goes to the XMP
// properties that mean the same, where the packet does not already hold them.
void addPngTextsToXmp(Exiv2::XmpData& xmp, const Value& properties) {
  const Value* png = dictionaryNamed(properties, "{PNG}");
  if (!png) return;
  static const char* const kPlaces[][2] = {{"Title", "Xmp.dc.title"},
                                           {"Author", "Xmp.dc.creator"},
                                           {"Description", "Xmp.dc.description"},
                                           {"Copyright", "Xmp.dc.rights"}};
  for (const auto& [name, key] : kPlaces) {
    const Value* text = png->get(name);
    const Exiv2::XmpKey xmpKey(key);
    if (!text || !text->isString() || text->asString()->empty() || xmp.findKey(xmpKey) != xmp.end())
      continue;
    if (std::strcmp(name, "Author") == 0) {
      Exiv2::XmpArrayValue creators(Exiv2::xmpSeq);
      creators.read(*text->asString());
      xmp.add(xmpKey, &creators);
    } else {
      Exiv2::LangAltValue alternatives;
      alternatives.value_["x-default"] = *text->asString();
      xmp.add(xmpKey, &alternatives);
    }
  }
}

// The XMP packet says what the written EXIF says about the new pixels.
void updateXmp(Exiv2::XmpData& xmp, const Exiv2::ExifData& exif, const Value& properties, int width,
               int height) {
  if (xmp.empty()) return;
  auto orientation = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
  setXmpIfPresent(xmp, "Xmp.tiff.Orientation",
                  orientation != exif.end() ? std::to_string(orientation->toLong()) : "1");
  setXmpIfPresent(xmp, "Xmp.exif.PixelXDimension", std::to_string(width));
  setXmpIfPresent(xmp, "Xmp.exif.PixelYDimension", std::to_string(height));
  setXmpIfPresent(xmp, "Xmp.tiff.ImageWidth", std::to_string(width));
  setXmpIfPresent(xmp, "Xmp.tiff.ImageLength", std::to_string(height));
  if (pixelsWereConvertedToSRGB(properties)) {
    setXmpIfPresent(xmp, "Xmp.exif.ColorSpace", "1");
    setXmpIfPresent(xmp, "Xmp.photoshop.ICCProfile", "sRGB IEC61966-2.1");
  }
  const std::string now = xmpDateNow();
  xmp["Xmp.xmp.ModifyDate"] = now;
  setXmpIfPresent(xmp, "Xmp.xmp.MetadataDate", now);
  if (!dictionaryNamed(properties, "{GPS}"))
    for (auto it = xmp.begin(); it != xmp.end();)
      it = it->key().rfind("Xmp.exif.GPS", 0) == 0 ? xmp.erase(it) : std::next(it);
}

// An APP1 segment holds 65,533 bytes, less the "Exif" header.
constexpr size_t kJpegExifRoom = 65527;

// The EXIF as Exiv2 encodes it: each entry once, and a maker note as the bytes written for
// it, not its entries and the entries of its blocks on top.
size_t encodedExifSize(const Exiv2::ExifData& exif, Exiv2::ByteOrder order) {
  Exiv2::MemIo io;
  Exiv2::TiffParser::encode(io, nullptr, 0, order == Exiv2::bigEndian ? order : Exiv2::littleEndian,
                            exif, Exiv2::IptcData(), Exiv2::XmpData());
  return size_t(io.size());
}

bool fitsInJpeg(const Exiv2::ExifData& exif, Exiv2::ByteOrder order) {
  return encodedExifSize(exif, order) <= kJpegExifRoom;
}

bool isMakerNoteEntry(const Exiv2::Exifdatum& datum) {
  return datum.key() == "Exif.Photo.MakerNote" || datum.groupName() == "MakerNote" ||
         Exiv2::ExifTags::isMakerGroup(datum.groupName());
}

size_t makerNoteSize(const Exiv2::ExifData& exif) {
  auto note = exif.findKey(Exiv2::ExifKey("Exif.Photo.MakerNote"));
  if (note != exif.end()) return size_t(note->size());
  size_t size = 0;
  for (const Exiv2::Exifdatum& datum : exif)
    if (isMakerNoteEntry(datum)) size += size_t(datum.size());
  return size;
}

// Moves the EXIF entry at `entry` to its standard XMP form; false when it has none.
bool moveToXmp(Exiv2::ExifData& exif, Exiv2::ExifData::iterator entry, Exiv2::XmpData& xmp) {
  Exiv2::ExifData one;
  one.add(*entry);
  Exiv2::XmpData converted;
  Exiv2::copyExifToXmp(one, converted);
  if (converted.empty()) return false;
  for (const Exiv2::Xmpdatum& datum : converted) {
    auto old = xmp.findKey(Exiv2::XmpKey(datum.key()));
    if (old != xmp.end()) xmp.erase(old);
    xmp.add(datum);
  }
  exif.erase(entry);
  return true;
}

// Small copies of the source's pixels kept in maker notes: stale once the photo is saved
// with new pixels.
bool isStalePreview(const Exiv2::Exifdatum& datum) {
  const std::string name = datum.tagName();
  const std::string group = datum.groupName();
  return name.find("Thumbnail") != std::string::npos || name.find("Preview") != std::string::npos ||
         group.find("Preview") != std::string::npos;
}

// Exiv2 writes a maker note it has read from its entries; with none left, from the bytes it
// read, stale preview and all.
bool hasMakerNoteEntries(const Exiv2::ExifData& exif) {
  for (const Exiv2::Exifdatum& datum : exif)
    if (datum.groupName() != "MakerNote" && Exiv2::ExifTags::isMakerGroup(datum.groupName()))
      return true;
  return false;
}

void dropStalePreviews(Exiv2::ExifData& exif) {
  bool fromMakerNote = false;
  for (auto it = exif.begin(); it != exif.end();) {
    if (!isStalePreview(*it)) {
      ++it;
      continue;
    }
    fromMakerNote |= isMakerNoteEntry(*it);
    it = exif.erase(it);
  }
  if (!fromMakerNote || hasMakerNoteEntries(exif)) return;
  for (auto it = exif.begin(); it != exif.end();)
    it = isMakerNoteEntry(*it) ? exif.erase(it) : std::next(it);
}

// The largest entry outside the maker note that `skipped` does not name; end() when none.
Exiv2::ExifData::iterator largestEntry(Exiv2::ExifData& exif,
                                       const std::set<std::string>& skipped) {
  auto largest = exif.end();
  for (auto it = exif.begin(); it != exif.end(); ++it)
    if (!isMakerNoteEntry(*it) && !skipped.count(it->key()) &&
        (largest == exif.end() || it->size() > largest->size()))
      largest = it;
  return largest;
}

// Leaves out the largest of what is left (the maker note as one entry) and names it; false
// when nothing is left.
bool leaveOutLargest(Exiv2::ExifData& exif, std::vector<std::string>& leftOut) {
  auto largest = largestEntry(exif, {});
  const size_t note = makerNoteSize(exif);
  if (note > 0 && (largest == exif.end() || size_t(largest->size()) < note)) {
    for (auto it = exif.begin(); it != exif.end();)
      it = isMakerNoteEntry(*it) ? exif.erase(it) : std::next(it);
    leftOut.push_back("MakerNote");
    return true;
  }
  if (largest == exif.end()) return false;
  leftOut.push_back(largest->tagName());
  exif.erase(largest);
  return true;
}

// A JPEG segment cannot hold EXIF this large, and Exiv2 would drop entries silently. Old
// previews go first, without a word; then a long user comment moves to the XMP, which
// can extend over several segments, then the largest entries that have an XMP form
// move there too; what still does not fit is left out, the largest first, and named in
// the notice for the user.
void fitExifInJpeg(Exiv2::ExifData& exif, Exiv2::ByteOrder order, Exiv2::XmpData& xmp,
                   bool xmpWritable, std::string* notice) {
  if (fitsInJpeg(exif, order)) return;
  dropStalePreviews(exif);
  if (fitsInJpeg(exif, order)) return;
  auto comment = exif.findKey(Exiv2::ExifKey("Exif.Photo.UserComment"));
  if (comment != exif.end() && xmpWritable) {
    const Value text = ExifValueConverter::toProperty(comment->value(), ExifValueKind::Comment);
    if (text.isString()) {
      xmp["Xmp.exif.UserComment"] = *text.asString();
      exif.erase(comment);
    }
  }
  std::set<std::string> unmovable;
  while (xmpWritable && !fitsInJpeg(exif, order)) {
    auto largest = largestEntry(exif, unmovable);
    if (largest == exif.end()) break;
    const std::string key = largest->key();
    if (!moveToXmp(exif, largest, xmp)) unmovable.insert(key);
  }
  std::vector<std::string> leftOut;
  while (!fitsInJpeg(exif, order) && leaveOutLargest(exif, leftOut)) {
  }
  if (leftOut.empty()) return;
  std::string names;
  for (size_t i = 0; i < std::min<size_t>(leftOut.size(), 3); ++i)
    names += (i ? ", " : "") + leftOut[i];
  const std::string text =
      "The EXIF information does not fit in a JPEG file, so some of it was left out (the "
      "largest entries: " +
      names + ").";
  std::fprintf(stderr, "Lumiscope Pro: %s\n", text.c_str());
  if (notice) *notice = text;
}

// Exiv2 stores PNG EXIF in a legacy text chunk; the standard eXIf chunk is added
// after it has written the rest.
bool writePngExif(const std::string& path, const Exiv2::ExifData& exif, Exiv2::ByteOrder order,
                  foundation::Error* error) {
  if (exif.empty()) return true;
  Exiv2::Blob blob;
  Exiv2::ExifParser::encode(blob, order == Exiv2::bigEndian ? order : Exiv2::littleEndian, exif);
  if (blob.empty()) return true;
  return PngChunks::insertBeforeImageData(path, "eXIf", foundation::Data(blob.begin(), blob.end()),
                                          error);
}

// Exiv2 takes a PNG's Description for its comment and writes it anew in a chunk of its
// own: the chunks that held it go back as they stood, where the entry is unchanged.
bool restoreDescription(const std::string& path, const Value& properties,
                        foundation::Error* error) {
  const Value* png = dictionaryNamed(properties, "{PNG}");
  if (!png || !png->asDictionary()) return true;
  std::vector<PngTextChunk> kept;
  for (const PngTextChunk& chunk :
       PngTextChunks::keptAsTheyStood(SourceMetadata::pngTexts(properties), *png->asDictionary()))
    if (PngTextChunks::keyword(chunk) == "Description") kept.push_back(chunk);
  return kept.empty() || PngChunks::restoreTextChunks(path, "Description", kept, error);
}

// Exiv2 writes a PNG's XMP in an iTXt chunk: where the file had it in a zTXt, it goes back
// in one, where it stood.
bool keepXmpChunkKind(const std::string& path, const Value& properties, foundation::Error* error) {
  const std::optional<PngTextChunk> source = SourceMetadata::pngXmpChunk(properties);
  return !source || source->type != "zTXt" ||
         PngChunks::compressTextChunk(path, kPngXmpKeyword, source->afterImageData, error);
}

// Sets the properties' metadata on `image` (a JPEG, PNG or TIFF Exiv2 has opened) and
// writes it; the extended-XMP payloads a JPEG needs beside it come back, for the caller to
// add after Exiv2's own segments.
std::vector<foundation::Data> storeMetadata(Exiv2::Image& image, const std::string& type,
                                            const Value& properties, int width, int height,
                                            Exiv2::ExifData& exif, Exiv2::ByteOrder& order,
                                            std::string* notice) {
  image.readMetadata();
  exif = image.exifData();
  Exiv2::IptcData iptc = image.iptcData();
  Exiv2::XmpData xmp = image.xmpData();
  const bool fromSource = SourceMetadata::restoreExif(properties, exif, &order);
  SourceMetadata::restoreIptc(properties, iptc);
  // XMP that cannot be parsed goes back as the file held it, untouched.
  const std::string rawXmp = SourceMetadata::xmpPacket(properties);
  const bool xmpParsed = SourceMetadata::restoreXmp(properties, xmp) || rawXmp.empty();
  fillExif(exif, properties, type, width, height, fromSource);
  fillIptc(iptc, properties);
  if (type == kTypeTIFF) keepPhotoshopResources(exif, iptc, properties);
  if (xmpParsed && type != kTypePNG) addPngTextsToXmp(xmp, properties);
  if (xmpParsed) updateXmp(xmp, exif, properties, width, height);
  std::vector<foundation::Data> extended = SourceMetadata::extendedXmp(properties);
  if (type == kTypeJPEG) {
    fitExifInJpeg(exif, order, xmp, xmpParsed, notice);
    extended = ExtendedXmp::split(xmp, extended);
  } else if (xmpParsed && !extended.empty()) {
    // Other files hold a packet of any size: the extension goes back into it.
    ExtendedXmp::merge(xmp, extended);
  }
  // A TIFF keeps the byte order its pixels were written in.
  if (order != Exiv2::invalidByteOrder && type != kTypeTIFF) image.setByteOrder(order);
  if (xmpParsed) {
    image.setXmpData(xmp);
  } else {
    // (setXmpPacket would parse it, and refuse it.) A TIFF's encoder takes it from
    // the XMP data.
    Exiv2::XmpData packet;
    packet.setPacket(rawXmp);
    packet.usePacket(true);
    image.setXmpData(packet);
    image.xmpPacket() = rawXmp;
    image.writeXmpFromPacket(true);
  }
  image.setExifData(type == kTypePNG ? Exiv2::ExifData() : exif);
  image.setIptcData(iptc);
  // (Exiv2 would add a zero byte to the comment: a JPEG's comment is put in afterwards.)
  if (type == kTypeJPEG) image.clearComment();
  image.writeMetadata();
  return extended;
}

// The JPEG's comment segment, byte for byte as the source held it.
std::vector<foundation::Data> commentSegment(const Value& properties) {
  const std::string comment = SourceMetadata::comment(properties);
  if (comment.empty()) return {};
  return {foundation::Data(comment.begin(), comment.end())};
}

// A JPEG's kept resource blocks go in before Exiv2 opens it, which puts the IPTC among them.
std::vector<foundation::Data> photoshopSegments(const Value& properties) {
  return PhotoshopResources::jpegSegments(SourceMetadata::photoshopResources(properties));
}

bool metadataFailed(const std::exception& e, foundation::Error* error) {
  setError(error, kImageIOErrorWriteFailed,
           std::string("The image metadata could not be written (") + e.what() + ").");
  return false;
}

// Where the first scan header starts; 0 when the bytes hold none.
size_t scanHeaderStart(const foundation::Data& jpeg) {
  JpegSegment scan;
  return JpegMarkerWalker::firstScanHeader(jpeg.data(), jpeg.size(), scan) ? scan.start : 0;
}

} // namespace

bool MetadataWriter::hasMetadata(const Value& properties) {
  for (const char* name : {"{TIFF}", "{Exif}", "{GPS}", "{IPTC}"}) {
    const Value* dict = dictionaryNamed(properties, name);
    if (dict && dict->size() > 0) return true;
  }
  return properties.contains("Orientation") || properties.contains(kImagePropertySourceMetadata);
}

bool MetadataWriter::write(const std::string& path, const std::string& type,
                           const Value& properties, int width, int height, foundation::Error* error,
                           std::string* notice) {
  prepareExiv2();
  try {
    const std::vector<foundation::Data> resources = photoshopSegments(properties);
    if (type == kTypeJPEG && !resources.empty() &&
        !JpegApp1Segments::insertSegments(path, 0xED, resources, error))
      return false;
    auto image = Exiv2::ImageFactory::open(path);
    if (!image.get()) throw std::runtime_error("the file type is not known to the metadata writer");
    Exiv2::ExifData exif;
    Exiv2::ByteOrder order = Exiv2::invalidByteOrder;
    const std::vector<foundation::Data> extended =
        storeMetadata(*image, type, properties, width, height, exif, order, notice);
    image.reset();
    if (type == kTypeJPEG && !extended.empty() &&
        !JpegApp1Segments::insertApp1(path, extended, error))
      return false;
    const std::vector<foundation::Data> comment = commentSegment(properties);
    if (type == kTypeJPEG && !comment.empty() &&
        !JpegApp1Segments::insertSegments(path, 0xFE, comment, error))
      return false;
    return type != kTypePNG ||
           (writePngExif(path, exif, order, error) && restoreDescription(path, properties, error) &&
            keepXmpChunkKind(path, properties, error));
  } catch (const std::exception& e) {
    return metadataFailed(e, error);
  }
}

bool MetadataWriter::writeJpegHeader(foundation::Data& header, const Value& properties, int width,
                                     int height, foundation::Error* error, std::string* notice) {
  const size_t scan = scanHeaderStart(header);
  if (scan == 0) {
    setError(error, kImageIOErrorWriteFailed,
             "The JPEG file's header was not written as expected.");
    return false;
  }
  prepareExiv2();
  try {
    // Exiv2 reads and rewrites the segments before the scan and copies the rest as it is:
    // it is given the header, its scan header and an end-of-image marker in place of the
    // pixels.
    foundation::Data stub(header.begin(), header.end());
    stub.insert(stub.end(), {0xFF, 0xD9});
    if (!JpegApp1Segments::insertSegments(stub, 0xED, photoshopSegments(properties)))
      throw std::runtime_error("the header is not one of a JPEG file");
    auto image = Exiv2::ImageFactory::open(stub.data(), long(stub.size()));
    if (!image.get()) throw std::runtime_error("the header is not one of a JPEG file");
    Exiv2::ExifData exif;
    Exiv2::ByteOrder order = Exiv2::invalidByteOrder;
    const std::vector<foundation::Data> extended =
        storeMetadata(*image, kTypeJPEG, properties, width, height, exif, order, notice);
    Exiv2::BasicIo& io = image->io();
    foundation::Data written(size_t(io.size()));
    if (io.open() != 0 || io.read(written.data(), long(written.size())) != long(written.size()))
      throw std::runtime_error("the rewritten header could not be read back");
    io.close();
    const size_t writtenScan = scanHeaderStart(written);
    if (writtenScan == 0) throw std::runtime_error("the rewritten header lost its scan");
    written.resize(writtenScan);
    written.insert(written.end(), header.begin() + long(scan), header.end());
    if (!extended.empty() && !JpegApp1Segments::insertApp1(written, extended))
      throw std::runtime_error("the extended XMP found no place in the header");
    if (!JpegApp1Segments::insertSegments(written, 0xFE, commentSegment(properties)))
      throw std::runtime_error("the comment found no place in the header");
    header = std::move(written);
    return true;
  } catch (const std::exception& e) {
    return metadataFailed(e, error);
  }
}

} // namespace imageio
