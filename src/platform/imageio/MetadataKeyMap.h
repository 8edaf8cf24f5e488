#pragma once

#include <vector>

namespace imageio {

// How a property-dictionary value is stored as an EXIF value.
enum class ExifValueKind {
  String,       // ASCII text
  Integer,      // one short or long
  Real,         // one rational
  IntegerArray, // several shorts, longs or bytes
  RealArray,    // several rationals
  Degrees,      // GPS degrees, minutes, seconds as one decimal number
  GpsTime,      // GPS hours, minutes, seconds as "HH:MM:SS.ss"
  Version,      // four ASCII digits "0232" as [2, 3, 2]
  Comment,      // a comment with its character-set prefix
  Bytes,        // an opaque block (maker notes) as data
};

struct ExifKeyMapping {
  const char* exiv2Key;   // "Exif.Photo.ExposureTime"
  const char* dictionary; // "{Exif}", "{TIFF}" or "{GPS}"
  const char* name;       // "ExposureTime"
  ExifValueKind kind;
  bool describesPixels; // belongs to the file's structure: read, never written back
};

struct IptcKeyMapping {
  const char* exiv2Key; // "Iptc.Application2.Keywords"
  const char* name;     // "Keywords"
  bool repeatable;      // an array of strings
};

// The metadata keys that travel between files and property dictionaries, with the
// names of the "{TIFF}", "{Exif}", "{GPS}" and "{IPTC}" dictionaries.
const std::vector<ExifKeyMapping>& exifKeyMappings();
const std::vector<IptcKeyMapping>& iptcKeyMappings();

} // namespace imageio
