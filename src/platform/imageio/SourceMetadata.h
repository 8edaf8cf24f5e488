#pragma once

#include "platform/foundation/Value.h"
#include "platform/imageio/PngTextChunks.h"

#include <exiv2/exiv2.hpp>

#include <optional>
#include <string>
#include <vector>

namespace imageio {

inline constexpr const char* kPngXmpKeyword = "XML:com.adobe.xmp";

// The file's own EXIF, IPTC and XMP, kept whole from opening to saving in the
// properties under kImagePropertySourceMetadata, so that every entry the
// property dictionaries do not name (maker notes, other editors' settings, XMP)
// reaches the saved file unchanged. What describes the source's pixels (strips,
// tiles, thumbnails, embedded profile, raw-development tags) is left out: the
// saved file has pixels of its own.
class SourceMetadata {
public:
  // A dictionary with "Exif" (a TIFF-structured block), "IPTC" (IIM records) and
  // "XMP" (the packet), each only when the file had it; a null Value when none.
  static foundation::Value capture(Exiv2::ExifData exif, Exiv2::ByteOrder order,
                                   const Exiv2::IptcData& iptc, const std::string& xmpPacket);

  // Exiv2 rewrites IPTC dates and times in its own form ("07:08:09+00:00" for a
  // stored "070809"); this puts back the text the file holds for each of them.
  static void keepStoredDateTimeText(Exiv2::IptcData& iptc, const foundation::Data& file);

  // The blocks of `properties`, decoded; false when there are none. The byte order
  // is the source's.
  static bool restoreExif(const foundation::Value& properties, Exiv2::ExifData& exif,
                          Exiv2::ByteOrder* order);
  static bool restoreIptc(const foundation::Value& properties, Exiv2::IptcData& iptc);
  static bool restoreXmp(const foundation::Value& properties, Exiv2::XmpData& xmp);

  // What a JPEG carries beside EXIF, IPTC and XMP: its comment (COM) and the
  // segments of an XMP packet too large for one segment, kept as "Comment" and
  // "ExtendedXMP" in `blocks`.
  static void captureJpegExtras(foundation::Value& blocks, const std::string& comment,
                                const std::vector<foundation::Data>& extendedXmp);
  // A PNG's text chunks as they stand (kept as "PNGText"), but for the metadata ones
  // the writer renews.
  static void capturePngTexts(foundation::Value& blocks, const std::vector<PngTextChunk>& chunks);
  static std::vector<PngTextChunk> pngTexts(const foundation::Value& properties);
  // The kind and place of the PNG's XMP chunk (its payload left out); none without one.
  static std::optional<PngTextChunk> pngXmpChunk(const foundation::Value& properties);
  // The file's image resource blocks but its IPTC (kept as "Photoshop").
  static void capturePhotoshopResources(foundation::Value& blocks,
                                        const foundation::Data& resources);
  static foundation::Data photoshopResources(const foundation::Value& properties);
  // The XMP packet as the file held it; "" when there is none.
  static std::string xmpPacket(const foundation::Value& properties);
  static std::string comment(const foundation::Value& properties);
  // The numbers of the EXIF entry `key` ("Exif.Image.WhitePoint") the file held; none when
  // it held no such entry.
  static std::vector<double> exifNumbers(const foundation::Value& properties, const char* key);
  static std::vector<foundation::Data> extendedXmp(const foundation::Value& properties);

private:
  static bool describesSourcePixels(const Exiv2::Exifdatum& datum);
  static const foundation::Data* block(const foundation::Value& properties, const char* name);
};

} // namespace imageio
