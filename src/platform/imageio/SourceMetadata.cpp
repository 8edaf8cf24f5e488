/*
 * Packs an opened image's metadata into a dictionary of blocks and reads those blocks back.
 * capture() builds the dictionary, and the other capture functions add keys to that same `blocks`
 * value. The readers find it in the image properties under kImagePropertySourceMetadata and give
 * an empty result when it is missing. EXIF entries about the source's pixels are dropped both when
 * capturing and when restoring. The restore functions decode into a local object and move it out
 * only on success, so a false return leaves the caller's metadata as it was.
 */
#include "platform/imageio/SourceMetadata.h"

#include "platform/imageio/ImageSource.h"

#include <algorithm>
#include <iterator>
#include <set>

namespace imageio {
namespace {

// IFD0 tags that lay out the pixels or carry other blocks of the source file.
const std::set<uint16_t>& imageStructureTags() {
  // Built on the first call and shared by later ones, as describesSourcePixels() may look here for
  // each EXIF entry.
  static const std::set<uint16_t> tags = {
      0x00FE, 0x00FF, 0x0100, 0x0101, 0x0102, 0x0103, 0x0106, 0x0107, 0x0108, 0x0109,
      0x010A, 0x0111, 0x0115, 0x0116, 0x0117, 0x0118, 0x0119, 0x011C, 0x0122, 0x0123,
      0x0124, 0x0125, 0x013D, 0x0140, 0x0142, 0x0143, 0x0144, 0x0145, 0x014A, 0x0152,
      0x0153, 0x0154, 0x0155, 0x0200, 0x0201, 0x0202, 0x0203, 0x0205, 0x0206, 0x0207,
      0x0208, 0x0209, 0x0212, 0x02BC, 0x83BB, 0x8649, 0x8773, 0x935C};
  return tags;
}

// Digital negative tags: a TIFF that carried them would pass for a raw file.
bool isRawDevelopmentTag(uint16_t tag) {
  return tag >= 0xC612 && tag <= 0xCFFF;
}

bool isGroupOfOtherImages(const std::string& group) {
  // rfind(x, 0) == 0 is a prefix test, so "SubImage1" and "SubThumb1" match. "Image" itself, five
  // characters long, is the main directory and must not match; "Image2" to "Image9" do.
  return group == "Thumbnail" || group.rfind("SubImage", 0) == 0 ||
         group.rfind("SubThumb", 0) == 0 ||
         (group.rfind("Image", 0) == 0 && group.size() == 6 && group[5] >= '2' && group[5] <= '9');
}

foundation::Data dataOf(const uint8_t* bytes, size_t size) {
  return foundation::Data(bytes, bytes + size);
}

} // namespace

namespace {

// Drops separators so that differently written times compare: "07:08:09+00:00" becomes
// "0708090000".
std::string digitsOf(const std::string& text) {
  std::string digits;
  for (char c : text)
    if (c >= '0' && c <= '9') digits += c;
  return digits;
}

// The text of the first IIM record `record`:`dataset` in `file` whose digits are
// those of `value` (a stored time may lack the zone Exiv2 adds), or "".
std::string storedIimText(const foundation::Data& file, uint16_t record, uint16_t dataset,
                          const Exiv2::Value& value) {
  const std::string wanted = digitsOf(value.toString());
  // Tries every byte offset as the start of a record instead of walking the structure, so `file`
  // may be a bare IPTC block or a larger file. The header takes 5 bytes: the 0x1C marker, record,
  // dataset and a two-byte length, high byte first.
  for (size_t i = 0; i + 5 <= file.size(); ++i) {
    if (file[i] != 0x1C || file[i + 1] != record || file[i + 2] != dataset) continue;
    const size_t length = size_t(file[i + 3]) << 8 | file[i + 4];
    // Date and time texts run from "070809" (6) to "07:08:09+00:00" (14). The last test keeps the
    // text within the data.
    if (length < 6 || length > 16 || i + 5 + length > file.size()) continue;
    const std::string text(file.begin() + long(i) + 5, file.begin() + long(i + 5 + length));
    if (text.find_first_not_of("0123456789+-:") != std::string::npos) continue;
    // A prefix is enough: the stored "070809" begins the wanted "0708090000", whose last four
    // digits are the added zone.
    if (wanted.rfind(digitsOf(text), 0) == 0) return text;
  }
  return {};
}

} // namespace

void SourceMetadata::keepStoredDateTimeText(Exiv2::IptcData& iptc, const foundation::Data& file) {
  // A datum whose text is not found keeps the value Exiv2 gave it.
  for (Exiv2::Iptcdatum& datum : iptc) {
    if (datum.typeId() != Exiv2::date && datum.typeId() != Exiv2::time) continue;
    const std::string text = storedIimText(file, datum.record(), datum.tag(), datum.value());
    if (text.empty()) continue;
    // A plain string value is written out as it stands, where a date or time value would be
    // formatted anew. setValue() clones it, so a local object will do.
    const Exiv2::StringValue stored(text);
    datum.setValue(&stored);
  }
}

// The tag lists count only in the "Image" group, because the same number can mean something else
// in another group, such as a maker note. Groups of other images go whole, whatever the tag.
bool SourceMetadata::describesSourcePixels(const Exiv2::Exifdatum& datum) {
  const std::string group = datum.groupName();
  if (isGroupOfOtherImages(group)) return true;
  if (group != "Image") return false;
  return imageStructureTags().count(datum.tag()) > 0 || isRawDevelopmentTag(datum.tag());
}

// `exif` is taken by value, so the erasing below leaves the caller's entries alone.
foundation::Value SourceMetadata::capture(Exiv2::ExifData exif, Exiv2::ByteOrder order,
                                          const Exiv2::IptcData& iptc,
                                          const std::string& xmpPacket) {
  foundation::Value blocks;
  // erase() returns the entry after the erased one, so the loop steps forward itself only past
  // entries it keeps.
  for (auto it = exif.begin(); it != exif.end();)
    it = describesSourcePixels(*it) ? exif.erase(it) : std::next(it);
  if (!exif.empty()) {
    Exiv2::Blob blob;
    // Any order but big-endian, an invalid one included, is encoded as little-endian, so the block
    // has a definite order for restoreExif() to report.
    Exiv2::ExifParser::encode(blob, order == Exiv2::bigEndian ? order : Exiv2::littleEndian, exif);
    if (!blob.empty()) blocks["Exif"] = dataOf(blob.data(), blob.size());
  }
  if (!iptc.empty()) {
    // `records` owns the encoded bytes and frees them at the end of this scope, hence the copy
    // made by dataOf().
    const Exiv2::DataBuf records = Exiv2::IptcParser::encode(iptc);
    if (records.size_ > 0) blocks["IPTC"] = dataOf(records.pData_, size_t(records.size_));
  }
  if (!xmpPacket.empty())
    blocks["XMP"] = dataOf(reinterpret_cast<const uint8_t*>(xmpPacket.data()), xmpPacket.size());
  return blocks;
}

// A missing dictionary, a missing key, a value of another type and empty data all give nullptr, so
// callers have one case to handle. The pointer leads into `properties` and holds only while that
// value stays unchanged.
const foundation::Data* SourceMetadata::block(const foundation::Value& properties,
                                              const char* name) {
  const foundation::Value* blocks = properties.get(kImagePropertySourceMetadata);
  if (!blocks || !blocks->isDictionary()) return nullptr;
  const foundation::Value* data = blocks->get(name);
  return data && data->isData() && !data->asData()->empty() ? data->asData() : nullptr;
}

// `order` must not be null. It is set only when there is a block.
bool SourceMetadata::restoreExif(const foundation::Value& properties, Exiv2::ExifData& exif,
                                 Exiv2::ByteOrder* order) {
  const foundation::Data* bytes = block(properties, "Exif");
  if (!bytes) return false;
  Exiv2::ExifData decoded;
  *order = Exiv2::ExifParser::decode(decoded, bytes->data(), uint32_t(bytes->size()));
  // Filtered again, so entries about pixels stay out even when the block holds some.
  for (auto it = decoded.begin(); it != decoded.end();)
    it = describesSourcePixels(*it) ? decoded.erase(it) : std::next(it);
  exif = std::move(decoded);
  return true;
}

bool SourceMetadata::restoreIptc(const foundation::Value& properties, Exiv2::IptcData& iptc) {
  const foundation::Data* bytes = block(properties, "IPTC");
  if (!bytes) return false;
  Exiv2::IptcData decoded;
  // A nonzero result means the records could not be decoded, and is treated like a missing block.
  if (Exiv2::IptcParser::decode(decoded, bytes->data(), uint32_t(bytes->size())) != 0) return false;
  // The block itself is searched for the stored texts, since decoding has just put dates and times
  // into Exiv2's form.
  keepStoredDateTimeText(decoded, *bytes);
  iptc = std::move(decoded);
  return true;
}

void SourceMetadata::captureJpegExtras(foundation::Value& blocks, const std::string& comment,
                                       const std::vector<foundation::Data>& extendedXmp) {
  if (!comment.empty()) blocks["Comment"] = comment;
  if (extendedXmp.empty()) return;
  foundation::Array segments;
  // The segments keep the order they were given in, and extendedXmp() returns them in that order.
  for (const foundation::Data& segment : extendedXmp)
    segments.push_back(segment);
  blocks["ExtendedXMP"] = std::move(segments);
}

void SourceMetadata::capturePngTexts(foundation::Value& blocks,
                                     const std::vector<PngTextChunk>& chunks) {
  std::vector<PngTextChunk> kept;
  std::copy_if(chunks.begin(), chunks.end(), std::back_inserter(kept),
               [](const PngTextChunk& chunk) { return !PngTextChunks::isMetadataChunk(chunk); });
  if (!kept.empty()) blocks["PNGText"] = PngTextChunks::toValue(kept);
  // The XMP is written anew, in the kind of chunk and the place the file had it in.
  for (const PngTextChunk& chunk : chunks)
    if (PngTextChunks::keyword(chunk) == kPngXmpKeyword) {
      // Only the type and the place are kept, with an empty payload. The first XMP chunk decides;
      // later ones are ignored.
      blocks["PNGXMPChunk"] = PngTextChunks::toValue({{chunk.type, {}, chunk.afterImageData}});
      break;
    }
}

std::optional<PngTextChunk> SourceMetadata::pngXmpChunk(const foundation::Value& properties) {
  const foundation::Value* blocks = properties.get(kImagePropertySourceMetadata);
  const foundation::Value* kind =
      blocks && blocks->isDictionary() ? blocks->get("PNGXMPChunk") : nullptr;
  const std::vector<PngTextChunk> chunks =
      kind ? PngTextChunks::fromValue(*kind) : std::vector<PngTextChunk>();
  // An absent entry and one that yields no chunks both mean the source had no XMP chunk to
  // imitate.
  if (chunks.empty()) return std::nullopt;
  return chunks.front();
}

std::vector<PngTextChunk> SourceMetadata::pngTexts(const foundation::Value& properties) {
  const foundation::Value* blocks = properties.get(kImagePropertySourceMetadata);
  const foundation::Value* list =
      blocks && blocks->isDictionary() ? blocks->get("PNGText") : nullptr;
  return list ? PngTextChunks::fromValue(*list) : std::vector<PngTextChunk>();
}

void SourceMetadata::capturePhotoshopResources(foundation::Value& blocks,
                                               const foundation::Data& resources) {
  if (!resources.empty()) blocks["Photoshop"] = resources;
}

foundation::Data SourceMetadata::photoshopResources(const foundation::Value& properties) {
  const foundation::Data* bytes = block(properties, "Photoshop");
  // Returns a copy. Empty data stands for no resources, matching the capture, which stores no
  // empty block.
  return bytes ? *bytes : foundation::Data();
}

std::string SourceMetadata::xmpPacket(const foundation::Value& properties) {
  const foundation::Data* bytes = block(properties, "XMP");
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// The comment is stored as a string, which block() would turn down as not being data, so it is
// looked up directly.
std::string SourceMetadata::comment(const foundation::Value& properties) {
  const foundation::Value* blocks = properties.get(kImagePropertySourceMetadata);
  const foundation::Value* text =
      blocks && blocks->isDictionary() ? blocks->get("Comment") : nullptr;
  return text && text->isString() ? *text->asString() : std::string();
}

// Decodes the whole EXIF block on each call. `key` must be a well-formed Exiv2 key, as ExifKey
// throws on others. Tags that describesSourcePixels() drops are never found:
// "Exif.Image.ImageWidth" (0x0100) gives an empty list.
std::vector<double> SourceMetadata::exifNumbers(const foundation::Value& properties,
                                                const char* key) {
  std::vector<double> numbers;
  Exiv2::ExifData exif;
  Exiv2::ByteOrder order = Exiv2::invalidByteOrder;
  if (!restoreExif(properties, exif, &order)) return numbers;
  auto found = exif.findKey(Exiv2::ExifKey(key));
  if (found == exif.end()) return numbers;
  // An entry may hold several values, two for a white point. Each passes through float, so a
  // rational carries single precision only.
  for (long i = 0; i < found->count(); ++i)
    numbers.push_back(double(found->toFloat(i)));
  return numbers;
}

std::vector<foundation::Data> SourceMetadata::extendedXmp(const foundation::Value& properties) {
  std::vector<foundation::Data> segments;
  const foundation::Value* blocks = properties.get(kImagePropertySourceMetadata);
  const foundation::Value* list =
      blocks && blocks->isDictionary() ? blocks->get("ExtendedXMP") : nullptr;
  // Items that are not data are skipped, and a value that is not an array gives no segments.
  if (const foundation::Array* items = list ? list->asArray() : nullptr)
    for (const foundation::Value& item : *items)
      if (const foundation::Data* data = item.asData()) segments.push_back(*data);
  return segments;
}

bool SourceMetadata::restoreXmp(const foundation::Value& properties, Exiv2::XmpData& xmp) {
  const foundation::Data* bytes = block(properties, "XMP");
  if (!bytes) return false;
  Exiv2::XmpData decoded;
  const std::string packet(bytes->begin(), bytes->end());
  // A packet that does not parse gives false and leaves `xmp` untouched; xmpPacket() still returns
  // its bytes.
  if (Exiv2::XmpParser::decode(decoded, packet) != 0) return false;
  xmp = std::move(decoded);
  return true;
}

} // namespace imageio
