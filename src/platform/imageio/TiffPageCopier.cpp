/*
 * Appends pages of a TIFF held in memory to a TIFF file by moving tags and raw strip or tile
 * bytes. appendPages turns a failure, exceptions included, into one error that names the page;
 * copyPages walks the source directories in order; copyPage sets a page's tags, writes its data,
 * then ends its directory. Both libtiff handles carry state: getters and raw reads act on the
 * directory the source stands at, setters and raw writes on the one being built in the target, so
 * that order must hold.
 */
#include "platform/imageio/TiffPageCopier.h"

#include "platform/imageio/ImageIOError.h"
#include "platform/imageio/TiffHandle.h"

#include <exception>
#include <string>
#include <vector>

namespace imageio {
namespace {

// T must be the exact type libtiff stores for the tag: TIFFGetField is variadic and writes through
// the pointer unchecked, so a wrong width would overrun the value or half fill it. A tag the
// source lacks stays unset in the target.
template <typename T> void copyField(TIFF* from, TIFF* to, ttag_t tag) {
  T value{};
  if (TIFFGetField(from, tag, &value)) TIFFSetField(to, tag, value);
}

// The getter writes a float through the pointer, but a float handed to variable arguments travels
// as a double, so reading and setting use different types.
void copyFloat(TIFF* from, TIFF* to, ttag_t tag) {
  float value = 0;
  if (TIFFGetField(from, tag, &value)) TIFFSetField(to, tag, double(value));
}

void copyPair(TIFF* from, TIFF* to, ttag_t tag) {
  uint16_t first = 0, second = 0;
  if (TIFFGetField(from, tag, &first, &second)) TIFFSetField(to, tag, first, second);
}

// Tags stored as a count and a block of bytes or numbers.
template <typename Count, typename Item> void copyCounted(TIFF* from, TIFF* to, ttag_t tag) {
  // Count must have the width libtiff uses for the tag: 16 bits for ExtraSamples, 32 for profiles
  // and other byte blocks. The items belong to the source handle and are not freed here.
  Count count = 0;
  Item* items = nullptr;
  if (TIFFGetField(from, tag, &count, &items) && items && count > 0)
    TIFFSetField(to, tag, count, items);
}

void copyFloats(TIFF* from, TIFF* to, ttag_t tag) {
  float* values = nullptr;
  if (TIFFGetField(from, tag, &values) && values) TIFFSetField(to, tag, values);
}

void copyColorMap(TIFF* from, TIFF* to) {
  // libtiff takes the length of the three arrays from BitsPerSample (8 bits give 256 entries
  // each), so the target must have that tag before this runs.
  uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
  if (TIFFGetField(from, TIFFTAG_COLORMAP, &red, &green, &blue) && red && green && blue)
    TIFFSetField(to, TIFFTAG_COLORMAP, red, green, blue);
}

bool isFloating(TIFFDataType type) {
  return type == TIFF_FLOAT || type == TIFF_DOUBLE || type == TIFF_RATIONAL ||
         type == TIFF_SRATIONAL;
}

// A single number, read and set as libtiff keeps it.
void copyScalar(TIFF* from, TIFF* to, const TIFFField* field) {
  const uint32_t tag = TIFFFieldTag(field);
  switch (TIFFFieldSetGetSize(field)) {
  case 1:
    copyField<uint8_t>(from, to, tag);
    break;
  case 2:
    copyField<uint16_t>(from, to, tag);
    break;
  case 4:
    // The size alone does not settle the type: a RATIONAL kept in four bytes is a float in memory,
    // and setting it as an integer would pass its bit pattern as a number.
    if (isFloating(TIFFFieldDataType(field)))
      copyFloat(from, to, tag);
    else
      copyField<uint32_t>(from, to, tag);
    break;
  case 8:
    if (isFloating(TIFFFieldDataType(field)))
      copyField<double>(from, to, tag);
    else
      copyField<uint64_t>(from, to, tag);
    break;
  default:
    break;
  }
}

// A tag libtiff does not know is made known to the target as the source read it: a
// counted block of its type.
bool knownToTarget(TIFF* to, const TIFFField* field) {
  if (TIFFFieldWithTag(to, TIFFFieldTag(field))) return true;
  // Static because libtiff may keep the pointer for as long as the target is open.
  static char name[] = "KeptTag";
  // The last 1 before the name makes the setter expect a count ahead of the pointer, and
  // TIFF_VARIABLE2 makes that count 32 bits wide, which is what the four-byte case of
  // copyCustomTag sends.
  TIFFFieldInfo info{TIFFFieldTag(field),
                     TIFF_VARIABLE2,
                     TIFF_VARIABLE2,
                     TIFFFieldDataType(field),
                     FIELD_CUSTOM,
                     1,
                     1,
                     name};
  // TIFFMergeFieldInfo returns 0 on success.
  return TIFFMergeFieldInfo(to, &info, 1) == 0;
}

// A tag outside libtiff's own directory fields (colorimetry, text, profiles, private
// tags), as stored. Tags that point at other directories of the source are left out: the
// offsets would mean nothing in the target.
void copyCustomTag(TIFF* from, TIFF* to, uint32_t tag) {
  const TIFFField* field = TIFFFieldWithTag(from, tag);
  if (!field) return;
  const TIFFDataType type = TIFFFieldDataType(field);
  if (type == TIFF_IFD || type == TIFF_IFD8 || !knownToTarget(to, field)) return;
  void* items = nullptr;
  // The size of the count decides how many arguments the getter fills and how wide the first is. A
  // field without a count falls through to the code below the switch.
  switch (TIFFFieldSetGetCountSize(field)) {
  case 2: {
    uint16_t count = 0;
    if (TIFFGetField(from, tag, &count, &items) && items) TIFFSetField(to, tag, count, items);
    return;
  }
  case 4: {
    uint32_t count = 0;
    if (TIFFGetField(from, tag, &count, &items) && items) TIFFSetField(to, tag, count, items);
    return;
  }
  default:
    break;
  }
  // What is left has no count argument. A lone number is returned by value and needs a variable of
  // its own size; text and arrays of fixed length are returned as a pointer, text even where one
  // item is declared.
  if (type != TIFF_ASCII && TIFFFieldReadCount(field) == 1) {
    copyScalar(from, to, field);
    return;
  }
  if (TIFFGetField(from, tag, &items) && items) TIFFSetField(to, tag, items);
}

} // namespace

bool TiffPageCopier::appendPages(const foundation::Data& source, int firstPage,
                                 const std::string& target, foundation::Error* error) {
  // Passed by reference and advanced by copyPages, so it still names the failing page when an
  // exception cuts the copy short. It counts from 0 and the message from 1: a failure at index 2
  // is reported as page 3.
  int page = firstPage;
  std::string problem;
  bool copied = false;
  try {
    copied = copyPages(source, page, target, &problem);
  } catch (const std::exception& failure) {
    problem = failure.what();
  }
  if (!copied)
    setError(error, kImageIOErrorWriteFailed,
             "The other pages of the TIFF file could not be kept (page " +
                 std::to_string(page + 1) + ": " + (problem.empty() ? "unknown error" : problem) +
                 ").");
  return copied;
}

bool TiffPageCopier::copyPages(const foundation::Data& source, int& page, const std::string& target,
                               std::string* problem) {
  auto from = TiffHandle::openMemory(source, problem);
  if (!from) return false;
  // Every page is walked to once, from the one before it: going to each page from the
  // first would cost minutes for a file of many thousands.
  const int pages = int(TIFFNumberOfDirectories(from->get()));
  // Nothing to keep counts as success, and the target is not opened: a source of one page with
  // firstPage 1 ends here.
  if (page >= pages) return true;
  auto to = TiffHandle::appendFile(target, problem);
  if (!to) return false;
  bool copied = TIFFSetDirectory(from->get(), tdir_t(page));
  while (copied) {
    copied = copyPage(from->get(), to->get(), source.size(), problem);
    // Leaving before the increment keeps the index on the last page copied; raising it before
    // TIFFReadDirectory makes a failed read count against the page it was heading for. With 3
    // pages from index 1, pages 1 and 2 are copied and the loop ends at 2.
    if (!copied || page + 1 == pages) break;
    ++page;
    copied = TIFFReadDirectory(from->get());
  }
  // copyData explains some failures itself; for the rest libtiff's last message is used, the
  // source's first, unless that is the "unknown error" it gives when it has none.
  if (!copied && problem->empty())
    *problem = from->lastError() != "unknown error" ? from->lastError() : to->lastError();
  // close stands first in the test so that it runs after a failed copy too. Its own failure is
  // reported only if the copy had succeeded, so it cannot hide the earlier reason.
  if (!to->close() && copied) {
    *problem = to->lastError();
    return false;
  }
  return copied;
}

bool TiffPageCopier::copyPage(TIFF* from, TIFF* to, uint64_t sourceSize, std::string* problem) {
  // Tags go first because libtiff derives the number and size of the target's strips or tiles from
  // them. TIFFWriteDirectory then ends the page and leaves an empty directory for the next one.
  copyTags(from, to);
  return copyData(from, to, sourceSize, problem) && TIFFWriteDirectory(to);
}

void TiffPageCopier::copyTags(TIFF* from, TIFF* to) {
  // The lists are grouped by the type libtiff keeps in memory, so a tag moved to another list
  // would be read at the wrong width. Offsets and byte counts are not among them: libtiff records
  // new ones as the data is written.
  for (ttag_t tag :
       {TIFFTAG_SUBFILETYPE, TIFFTAG_IMAGEWIDTH, TIFFTAG_IMAGELENGTH, TIFFTAG_ROWSPERSTRIP,
        TIFFTAG_TILEWIDTH, TIFFTAG_TILELENGTH, TIFFTAG_GROUP3OPTIONS, TIFFTAG_GROUP4OPTIONS})
    copyField<uint32_t>(from, to, tag);
  for (ttag_t tag :
       {TIFFTAG_BITSPERSAMPLE, TIFFTAG_SAMPLESPERPIXEL, TIFFTAG_COMPRESSION, TIFFTAG_PHOTOMETRIC,
        TIFFTAG_FILLORDER, TIFFTAG_ORIENTATION, TIFFTAG_PLANARCONFIG, TIFFTAG_PREDICTOR,
        TIFFTAG_RESOLUTIONUNIT, TIFFTAG_SAMPLEFORMAT, TIFFTAG_INKSET, TIFFTAG_THRESHHOLDING,
        TIFFTAG_YCBCRPOSITIONING})
    copyField<uint16_t>(from, to, tag);
  for (ttag_t tag :
       {TIFFTAG_XRESOLUTION, TIFFTAG_YRESOLUTION, TIFFTAG_XPOSITION, TIFFTAG_YPOSITION})
    copyFloat(from, to, tag);
  for (ttag_t tag : {TIFFTAG_DOCUMENTNAME, TIFFTAG_IMAGEDESCRIPTION, TIFFTAG_MAKE, TIFFTAG_MODEL,
                     TIFFTAG_SOFTWARE, TIFFTAG_DATETIME, TIFFTAG_ARTIST, TIFFTAG_HOSTCOMPUTER,
                     TIFFTAG_PAGENAME, TIFFTAG_COPYRIGHT})
    copyField<const char*>(from, to, tag);
  copyPair(from, to, TIFFTAG_PAGENUMBER);
  copyPair(from, to, TIFFTAG_YCBCRSUBSAMPLING);
  // libtiff checks this count against SamplesPerPixel, which therefore has to be set already.
  copyCounted<uint16_t, uint16_t>(from, to, TIFFTAG_EXTRASAMPLES);
  for (ttag_t tag : {TIFFTAG_ICCPROFILE, TIFFTAG_JPEGTABLES, TIFFTAG_XMLPACKET, TIFFTAG_PHOTOSHOP})
    copyCounted<uint32_t, void>(from, to, tag);
  copyFloats(from, to, TIFFTAG_REFERENCEBLACKWHITE);
  copyFloats(from, to, TIFFTAG_YCBCRCOEFFICIENTS);
  copyColorMap(from, to);
  for (ttag_t tag : {TIFFTAG_MINSAMPLEVALUE, TIFFTAG_MAXSAMPLEVALUE})
    copyField<uint16_t>(from, to, tag);
  copyPair(from, to, TIFFTAG_HALFTONEHINTS);
  // The list may name tags already copied above, such as a profile; setting them again stores the
  // same value.
  const int custom = TIFFGetTagListCount(from);
  for (int i = 0; i < custom; ++i)
    copyCustomTag(from, to, TIFFGetTagListEntry(from, i));
}

bool TiffPageCopier::copyData(TIFF* from, TIFF* to, uint64_t sourceSize, std::string* problem) {
  // With the same dimensions and piece sizes in both files, piece i of the source is piece i of
  // the target, so one index serves reading and writing.
  const bool tiled = TIFFIsTiled(from);
  const uint32_t pieces = tiled ? TIFFNumberOfTiles(from) : TIFFNumberOfStrips(from);
  uint64_t *offsets = nullptr, *counts = nullptr;
  if (!TIFFGetField(from, tiled ? TIFFTAG_TILEOFFSETS : TIFFTAG_STRIPOFFSETS, &offsets) ||
      !TIFFGetField(from, tiled ? TIFFTAG_TILEBYTECOUNTS : TIFFTAG_STRIPBYTECOUNTS, &counts) ||
      !offsets || !counts) {
    *problem = "the page does not say where its image data is";
    return false;
  }
  // The counts come from the file: weighed against its size before anything is
  // allocated for them.
  for (uint32_t i = 0; i < pieces; ++i)
    if (counts[i] > sourceSize || offsets[i] > sourceSize - counts[i]) {
      *problem = "its image data (" + std::to_string(counts[i]) + " bytes at " +
                 std::to_string(offsets[i]) + ") lies beyond the end of the file";
      // The test subtracts the count from the file size instead of adding it to the offset, as a
      // sum of two forged 64-bit numbers could wrap round. In a file of 1000 bytes, 200 bytes at
      // 900 are refused because 900 > 800.
      return false;
    }
  std::vector<uint8_t> buffer;
  for (uint32_t i = 0; i < pieces; ++i) {
    // One buffer serves all pieces and keeps the capacity of the largest so far.
    buffer.resize(size_t(counts[i]));
    const tmsize_t read = tiled ? TIFFReadRawTile(from, i, buffer.data(), tmsize_t(buffer.size()))
                                : TIFFReadRawStrip(from, i, buffer.data(), tmsize_t(buffer.size()));
    // The problem text stays empty here and below, which tells copyPages to take libtiff's
    // message.
    if (read < 0) return false;
    const tmsize_t written = tiled ? TIFFWriteRawTile(to, i, buffer.data(), read)
                                   : TIFFWriteRawStrip(to, i, buffer.data(), read);
    if (written != read) return false;
  }
  return true;
}

} // namespace imageio
