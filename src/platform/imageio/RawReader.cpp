/*
 * Reads camera raw bytes through LibRaw and yields image properties and 16-bit pixels. Each entry
 * point opens the bytes afresh with openRaw, so no LibRaw state outlives a call. open puts
 * TIFF-structured data through two checks of its own before LibRaw parses it, then appends one
 * ImageInfo. decode reads that entry to choose its size, so open has to succeed first. Both set
 * the user flip to 0, which keeps the reported size and the developed pixels in the same unrotated
 * frame.
 */
#include "platform/imageio/RawReader.h"

#include "platform/imageio/ImageIOError.h"
#include "platform/imageio/SizeLimits.h"
#include "platform/imageio/TiffHandle.h"
#include "platform/imageio/TiffPieces.h"
#include "platform/imageio/TiffStructure.h"

#include <libraw/libraw.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

namespace imageio {
namespace {

// LibRaw's flip code (bit 0 mirror, bit 1 upside down, bit 2 transpose) as an
// EXIF orientation.
int orientationForFlip(int flip) {
  // Flip 6 (transpose and upside down) gives orientation 6, flip 5 gives 8 and flip 3 gives 3. The
  // mask keeps the index within the eight entries whatever LibRaw reports.
  static const int table[8] = {1, 2, 4, 3, 5, 8, 6, 7};
  return table[flip & 7];
}

// Filled through the callback while LibRaw reads. Callers declare it before the LibRaw object, so
// it is still alive when that object is destroyed.
struct DataErrors {
  bool seen = false;
};

void onDataError(void* user, const char*, const int) {
  static_cast<DataErrors*>(user)->seen = true;
}

// The object comes back even when opening fails, so callers look at `status` before using what it
// parsed. LibRaw reads from `data` in place: the bytes must outlive the returned object.
std::unique_ptr<LibRaw> openRaw(const foundation::Data& data, DataErrors* errors, int* status) {
  auto raw = std::make_unique<LibRaw>(0);
  raw->set_dataerror_handler(onDataError, errors);
  *status = raw->open_buffer(const_cast<uint8_t*>(data.data()), data.size());
  return raw;
}

// The size is tested first so that memcmp never reads past a shorter buffer. Raw files with any
// other signature skip the TIFF checks in open and go straight to LibRaw.
bool isTiffStructured(const foundation::Data& data) {
  return data.size() >= 4 &&
         (std::memcmp(data.data(), "II*\0", 4) == 0 || std::memcmp(data.data(), "MM\0*", 4) == 0);
}

// Directories beyond these are no part of a camera's file.
constexpr int kMaxRawDirectories = 64;

// The tag defaults to 0, so a directory that doesn't carry it counts as a main image too; previews
// and masks set a bit and are passed over.
bool isMainImage(TIFF* tif) {
  uint32_t kind = 0;
  TIFFGetFieldDefaulted(tif, TIFFTAG_SUBFILETYPE, &kind);
  return kind == 0;
}

// LibRaw passes over a JPEG tile that is no JPEG stream without a word, and leaves its place
// black: the main image's pieces are looked at first, in every directory and sub-directory.
bool mainImagePiecesHoldJpegs(const foundation::Data& data) {
  auto tiff = TiffHandle::openMemory(data, nullptr);
  if (!tiff) return true; // LibRaw judges the file
  TIFF* tif = tiff->get();
  // Gathered during the walk and visited after it: moving the handle to a sub-directory would make
  // TIFFReadDirectory continue from there instead of along the main chain.
  std::vector<uint64_t> subDirectories;
  int directories = 0;
  do {
    if (isMainImage(tif) && !TiffPieces::jpegPiecesHoldFrames(tif, data)) return false;
    uint16_t count = 0;
    uint64_t* offsets = nullptr;
    // The offsets belong to libtiff and last only as long as the current directory, hence the copy
    // before the loop moves on.
    if (TIFFGetField(tif, TIFFTAG_SUBIFD, &count, &offsets) && offsets)
      subDirectories.insert(subDirectories.end(), offsets, offsets + count);
  } while (++directories < kMaxRawDirectories && TIFFReadDirectory(tif));
  // Sub-directories of all the main directories share this one limit. One that cannot be read is
  // skipped, not counted as damage.
  for (size_t i = 0; i < subDirectories.size() && i < size_t(kMaxRawDirectories); ++i)
    if (TIFFSetSubDirectory(tif, subDirectories[i]) && isMainImage(tif) &&
        !TiffPieces::jpegPiecesHoldFrames(tif, data))
      return false;
  return true;
}

// Gives an empty string for a missing (zero or negative) time, which makes addCameraTags leave the
// date out. The text is in the machine's local time zone and takes 19 characters for a four-digit
// year.
std::string exifDate(time_t timestamp) {
  if (timestamp <= 0) return {};
  std::tm parts{};
  localtime_r(&timestamp, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y:%m:%d %H:%M:%S", &parts);
  return text;
}

// LibRaw leaves what it does not know at zero or empty. Such values are not stored, so a missing
// key means unknown and no reader sees an exposure of 0.
void addCameraTags(const LibRaw& raw, ImageInfo& info) {
  const auto& id = raw.imgdata.idata;
  const auto& other = raw.imgdata.other;
  if (id.make[0]) info.tiff["Make"] = std::string(id.make);
  if (id.model[0]) info.tiff["Model"] = std::string(id.model);
  if (other.iso_speed > 0) info.exif["ISOSpeedRatings"] = foundation::Array{int(other.iso_speed)};
  if (other.shutter > 0) info.exif["ExposureTime"] = double(other.shutter);
  if (other.aperture > 0) info.exif["FNumber"] = double(other.aperture);
  if (other.focal_len > 0) info.exif["FocalLength"] = double(other.focal_len);
  const std::string date = exifDate(other.timestamp);
  if (!date.empty()) info.exif["DateTimeOriginal"] = date;
}

} // namespace

// Parses without unpacking any pixels. A successful open is not enough: the camera maker must have
// been identified as well.
bool RawReader::recognises(const foundation::Data& data) {
  DataErrors errors;
  int status = 0;
  auto raw = openRaw(data, &errors, &status);
  return status == LIBRAW_SUCCESS && raw->imgdata.idata.make[0] != 0;
}

int64_t RawReader::rawPixelCount(const foundation::Data& data) {
  DataErrors errors;
  int status = 0;
  auto raw = openRaw(data, &errors, &status);
  if (status != LIBRAW_SUCCESS) return 0;
  // Widened before multiplying: 60000 by 50000 is 3,000,000,000, more than a 32-bit int holds.
  return int64_t(raw->imgdata.sizes.raw_width) * raw->imgdata.sizes.raw_height;
}

bool RawReader::open(foundation::Error* error) {
  std::string problem;
  if (isTiffStructured(bytes()) && !TiffStructure::isComplete(bytes(), &problem)) {
    setError(error, kImageIOErrorCorruptData,
             "The camera raw file is damaged or incomplete (" + problem + ").");
    return false;
  }
  // Runs only once the structure has been found complete, as it follows the directories and their
  // offsets.
  if (isTiffStructured(bytes()) && !mainImagePiecesHoldJpegs(bytes())) {
    setError(error, kImageIOErrorCorruptData,
             "The camera raw file is damaged or incomplete (its image data is not the JPEG "
             "data it claims to be).");
    return false;
  }
  DataErrors errors;
  int status = 0;
  auto raw = openRaw(bytes(), &errors, &status);
  if (status != LIBRAW_SUCCESS) {
    setError(error, kImageIOErrorCorruptData,
             std::string("The camera raw file cannot be read (") + libraw_strerror(status) + ").");
    return false;
  }
  // Must be read before the next two lines: recomputing the sizes with user_flip 0 replaces
  // LibRaw's flip, and the orientation below would be lost.
  const int fileFlip = raw->imgdata.sizes.flip;
  raw->imgdata.params.user_flip = 0;
  raw->adjust_sizes_info_only();
  ImageInfo info;
  info.width = raw->imgdata.sizes.iwidth;
  info.height = raw->imgdata.sizes.iheight;
  // The raw frame is checked as well as the visible image, since it may be larger by the sensor's
  // borders and LibRaw needs memory for all of it.
  if (!checkImageSize(info.width, info.height, error) ||
      !checkImageSize(raw->imgdata.sizes.raw_width, raw->imgdata.sizes.raw_height, error))
    return false;
  info.depth = 16;
  // The raw samples, LibRaw's four-channel working image and its developed copy.
  info.workingBytesPerPixel = 2 + 8 + 6;
  info.model = ColorModel::RGB;
  info.orientation = orientationForFlip(fileFlip);
  info.tiff["Orientation"] = *info.orientation;
  addCameraTags(*raw, info);
  infos_.push_back(std::move(info));
  return true;
}

bool RawReader::decode(size_t index, const DecodeRequest& request, DecodedImage& out,
                       foundation::Error* error) const {
  const ImageInfo& i = info(index);
  DataErrors errors;
  int status = 0;
  auto raw = openRaw(bytes(), &errors, &status);
  auto& params = raw->imgdata.params;
  params.user_flip = 0;
  params.output_bps = 16;
  params.output_color = 1; // sRGB
  // The power and the slope of the linear toe of the sRGB curve, to go with the sRGB primaries
  // chosen above.
  params.gamm[0] = 1 / 2.4;
  params.gamm[1] = 12.92;
  params.no_auto_bright = 1;
  params.use_camera_wb = 1;
  // Half size is used only if it still covers the request. For 6000 by 4000, a request of 2000
  // develops at half size (3000 is enough), while one of 3500 develops in full.
  params.half_size =
      request.maxPixelSize > 0 && std::max(i.width, i.height) / 2 >= request.maxPixelSize;
  // `status` still holds the result of openRaw here, so a failed open falls through to the error
  // below.
  if (status == LIBRAW_SUCCESS) status = raw->unpack();
  // Damage reported to the callback during unpacking need not show in the status, so it is tested
  // before the costly development and again afterwards.
  if (status == LIBRAW_SUCCESS && !errors.seen) status = raw->dcraw_process();
  if (status != LIBRAW_SUCCESS || errors.seen) {
    setError(error, kImageIOErrorCorruptData,
             std::string("The camera raw image is damaged and cannot be shown (") +
                 (errors.seen ? "the data is damaged or cut short" : libraw_strerror(status)) +
                 ").");
    return false;
  }
  // This block is separate from the LibRaw object and has to be released with dcraw_clear_mem on
  // every path below.
  libraw_processed_image_t* image = raw->dcraw_make_mem_image(&status);
  if (!image || image->type != LIBRAW_IMAGE_BITMAP || image->bits != 16 ||
      (image->colors != 3 && image->colors != 1)) {
    if (image) LibRaw::dcraw_clear_mem(image);
    setError(error, kImageIOErrorCorruptData, "The camera raw image could not be developed.");
    return false;
  }
  // Taken from the developed image and not from info(), whose size is the full one even when
  // half_size was set.
  out.width = image->width;
  out.height = image->height;
  out.bitsPerSample = 16;
  out.model = image->colors == 3 ? ColorModel::RGB : ColorModel::Gray;
  out.hasAlpha = false;
  // The size comparison keeps the copy from reading past LibRaw's block. The outcome is kept in a
  // flag so the block is freed once, before success and failure part.
  const bool sized = out.allocate() && out.pixels.size() <= image->data_size;
  if (sized) std::memcpy(out.pixels.data(), image->data, out.pixels.size());
  LibRaw::dcraw_clear_mem(image);
  if (!sized) {
    out.pixels.clear();
    setError(error, kImageIOErrorImageTooLarge, "There is not enough memory for the image.");
    return false;
  }
  return true;
}

} // namespace imageio
