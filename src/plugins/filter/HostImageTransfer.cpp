/*
 * Moves pixels between the host's tiled, one-plane-at-a-time buffers and whole images in memory.
 * Reading and writing follow the same cycle: set the rectangles, select a plane, let the host
 * advance, check what it delivered, then copy. Between the two, the returned picture is checked
 * for size and converted to the document's colour profile. The host's record is shared by all
 * these steps, and its buffers are looked at only after a successful advance. A transfer that
 * stops early has already set the result code.
 */
#include "plugins/filter/HostImageTransfer.h"

#include "plugins/filter/PluginAlert.h"
#include "plugins/filter/PluginGlobals.h"
#include "plugins/filter/RectAccess.h"

#include <lcms2.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

namespace quorvel {

namespace {

// 1.0 in 16.16 fixed point, so input and mask are asked for at full size.
constexpr FilterFixed kRateOne = 0x10000;
// A filter area larger than this is not read into memory at once.
constexpr uint64_t kMaxFilterPixels = 400ull * 1000 * 1000;

// The filter rectangle in document coordinates with sizes derived from it; `bytes` counts the
// bytes of one sample, not of a pixel.
struct Geometry {
  FilterRect32 filter;
  int32_t width, height, planes, bytes;
};

// Column and row count from the corner of the mask's rectangle. Any non-zero value selects the
// pixel fully: 1 counts the same as 255, with no blending.
bool selected(const FilterRecord& record, int32_t column, int32_t row) {
  const auto* mask = static_cast<const uint8_t*>(record.maskData);
  return mask[size_t(column) + size_t(row) * size_t(record.maskRowBytes)] != 0;
}

// Sets the cancel code itself, so callers only have to return.
bool abortRequested() {
  FilterRecord* record = globals().record;
  if (record->abortProc && record->abortProc()) {
    setResult(filterErrUserCanceled);
    return true;
  }
  return false;
}

// With the low and high plane equal, the buffers hold a single plane, which is why the copy loops
// step by one sample per pixel.
void selectPlane(FilterRecord& record, int16_t plane) {
  record.inLoPlane = record.inHiPlane = plane;
  record.outLoPlane = record.outHiPlane = plane;
}

// The rectangles and planes must be set before this call, and the data pointers and row sizes read
// after it, since the host fills them in for the new request.
bool advance(FilterRecord& record) {
  if (const FilterResult error = record.advanceState(); error != 0) {
    setResult(error);
    return false;
  }
  return true;
}

// Copies one plane of the host's current in rectangle into the interleaved image.
void readTilePlane(const FilterRecord& record, const Geometry& g, int16_t plane, HostImage& image,
                   std::vector<uint8_t>* alpha) {
  const FilterRect32 in = GetInRect();
  const bool masked = record.haveMask && record.maskData;
  for (int32_t x = in.left; x < in.right; ++x) {
    for (int32_t y = in.top; y < in.bottom; ++y) {
      // Skipped pixels keep the zeros that CreateImage filled in.
      if (masked && !selected(record, x - in.left, y - in.top)) continue;
      const uint8_t* source = static_cast<const uint8_t*>(record.inData) +
                              size_t(y - in.top) * size_t(record.inRowBytes) +
                              size_t(x - in.left) * size_t(g.bytes);
      // Document coordinates become an index into the whole image. With the filter at left 10, top
      // 20 and width 100, the point (12, 21) is pixel 102; its plane 1 in a 3-plane, 16-bit image
      // starts at byte (102 * 3 + 1) * 2 = 614.
      const size_t pixel = size_t(y - g.filter.top) * size_t(g.width) + size_t(x - g.filter.left);
      uint8_t* destination = &image.samples[(pixel * size_t(g.planes) + size_t(plane)) * g.bytes];
      if (g.bytes == 2) {
        // Copied through a local because neither byte pointer is promised to be aligned for 16
        // bits. A host value of 16384 becomes 32768.
        uint16_t host;
        std::memcpy(&host, source, 2);
        const uint16_t full = hostToFull16(host);
        std::memcpy(destination, &full, 2);
      } else {
        std::memcpy(destination, source, size_t(g.bytes));
      }
      // The fourth plane is kept in the host's own scale, not the widened one, so that it can be
      // written back bit for bit.
      if (alpha && !alpha->empty() && plane == 3)
        std::memcpy(&(*alpha)[pixel * size_t(g.bytes)], source, size_t(g.bytes));
    }
  }
}

// An empty result means there is no usable profile, and convertProfile then leaves the colours
// alone.
std::vector<uint8_t> documentProfile(const FilterRecord& record) {
  if (!record.canUseICCProfiles || !record.iCCprofileData || record.iCCprofileSize <= 0) return {};
  const auto* bytes = static_cast<const uint8_t*>(record.iCCprofileData);
  return {bytes, bytes + record.iCCprofileSize};
}

struct ProfileCloser {
  void operator()(void* profile) const { cmsCloseProfile(profile); }
};

// Converts in place, which works because source and target share one pixel layout. A picture
// without a profile is taken as sRGB. If a profile cannot be opened or no transform can be made,
// the pixels and their profile stay as they were.
void convertProfile(ReturnedImage& image, const std::vector<uint8_t>& target) {
  if (target.empty() || image.iccProfile == target) return;
  std::unique_ptr<void, ProfileCloser> from(
      image.iccProfile.empty() ? cmsCreate_sRGBProfile()
                               : cmsOpenProfileFromMem(image.iccProfile.data(),
                                                       cmsUInt32Number(image.iccProfile.size())));
  std::unique_ptr<void, ProfileCloser> to(
      cmsOpenProfileFromMem(target.data(), cmsUInt32Number(target.size())));
  if (!from || !to) return;
  cmsHTRANSFORM transform =
      cmsCreateTransform(from.get(), TYPE_RGB_16, to.get(), TYPE_RGB_16, INTENT_PERCEPTUAL, 0);
  if (!transform) return;
  cmsDoTransform(transform, image.rgb.data(), image.rgb.data(),
                 cmsUInt32Number(size_t(image.width) * image.height));
  cmsDeleteTransform(transform);
  // The stored profile must follow the pixels; a second call with the same target then returns at
  // once.
  image.iccProfile = target;
}

bool sameRect(const FilterRect32& a, const FilterRect32& b) {
  return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}

// Whether the host handed over the whole rectangle asked for; when it did not, the
// transfer ends with an error rather than with rows that were never there.
bool delivered(const FilterRect32& asked, const FilterRect32& given, const void* data) {
  // The pointer is tested as well as the rectangle, as a matching rectangle alone does not prove
  // there is data.
  if (data && sameRect(asked, given)) return true;
  logLine("the host handed over %dx%d pixels of the %dx%d asked for",
          data ? given.right - given.left : 0, data ? given.bottom - given.top : 0,
          asked.right - asked.left, asked.bottom - asked.top);
  setResult(filterErrMemFull);
  return false;
}

// The write-back's tile side: the host's output tile, at most the side Prepare budgets for.
int32_t writeTileSide(int32_t hostSide) {
  // A host tile of 1024 is cut to 256, one of 128 is kept, and 0 or less falls back to 256.
  return hostSide > 0 ? std::min(hostSide, kTileSide) : kTileSide;
}

void writeTilePlane(const FilterRecord& record, const ReturnedImage& image,
                    const std::vector<uint8_t>& alpha, const FilterRect32& filter,
                    const FilterRect32& tile, int16_t plane, bool masked) {
  const int32_t bytes = record.depth / 8;
  // UpdateImage gets as far as plane 3 only when `alpha` holds data, so the lookup below has
  // something to read.
  const bool keptPlane = plane == 3;
  for (int32_t y = tile.top; y < tile.bottom; ++y) {
    uint8_t* destination =
        static_cast<uint8_t*>(record.outData) + size_t(y - tile.top) * size_t(record.outRowBytes);
    // The pointer advances in the loop header, so the `continue` statements below still move on to
    // the next pixel.
    for (int32_t x = tile.left; x < tile.right; ++x, destination += bytes) {
      if (masked && !selected(record, x - tile.left, y - tile.top)) continue;
      const size_t pixel = size_t(y - filter.top) * size_t(image.width) + size_t(x - filter.left);
      if (keptPlane) {
        std::memcpy(destination, &alpha[pixel * size_t(bytes)], size_t(bytes));
        continue;
      }
      const uint16_t full = image.rgb[pixel * 3 + size_t(plane)];
      if (bytes == 1) {
        *destination = fullTo8(full);
      } else {
        // The inverse of the scaling done on reading: 65535 becomes 32768, and 32768 becomes
        // 16384.
        const uint16_t host = fullToHost16(full);
        std::memcpy(destination, &host, 2);
      }
    }
  }
}

} // namespace

// `alpha` must not be null; it is emptied once the checks on mode and size have passed. Every
// empty return comes after a result code has been set, and a partly read image is dropped.
std::optional<HostImage> CreateImage(std::vector<uint8_t>* alpha) {
  FilterRecord& record = *globals().record;
  Geometry g{GetFilterRect(), 0, 0, record.planes, record.depth / 8};
  g.width = g.filter.right - g.filter.left;
  g.height = g.filter.bottom - g.filter.top;
  const bool rgbMode =
      record.imageMode == filterModeRGBColor || record.imageMode == filterModeRGB48;
  if (!rgbMode || g.planes < 3 || (g.bytes != 1 && g.bytes != 2)) {
    logLine("only 8- and 16-bit RGB documents can be handed over (mode %d, depth %d)",
            int(record.imageMode), int(record.depth));
    setResult(filterErrBadParameters);
    return {};
  }
  // The product is taken in 64 bits so that large sides cannot overflow. An area of 20000 x 20000
  // is exactly at the limit and still passes.
  if (g.width <= 0 || g.height <= 0 || uint64_t(g.width) * g.height > kMaxFilterPixels) {
    setResult(filterErrBadParameters);
    return {};
  }
  HostImage image;
  image.width = g.width;
  image.height = g.height;
  image.planes = g.planes;
  image.bitsPerSample = g.bytes * 8;
  image.iccProfile = documentProfile(record);
  // The resolution is 16.16 fixed point: 19660800 / 65536 gives 300 dpi.
  image.dpiX = float(record.imageHRes) / 65536.f;
  image.dpiY = float(record.imageVRes) / 65536.f;
  image.samples.assign(size_t(g.width) * g.height * g.planes * g.bytes, 0);
  alpha->clear();
  // Only a document of exactly four planes fills `alpha`; with five it stays empty and UpdateImage
  // writes just the three colour planes.
  if (g.planes == 4) alpha->assign(size_t(g.width) * g.height * g.bytes, 0);

  const int32_t tileH = record.outTileHeight;
  const int32_t tileW = record.outTileWidth;
  if (tileH <= 0 || tileW <= 0) {
    setResult(filterErrBadParameters);
    return {};
  }
  // Rounds up so that a partial last tile is counted: a height of 1000 with tiles of 256 gives
  // 1255 / 256 = 4 rows, the last one clamped to 232 lines.
  const int32_t rows = (g.height + tileH - 1) / tileH;
  const int32_t columns = (g.width + tileW - 1) / tileW;
  record.inputRate = record.maskRate = kRateOne;
  int32_t done = 0;
  for (int32_t i = 0; i < rows; ++i) {
    for (int32_t j = 0; j < columns; ++j) {
      const int32_t top = g.filter.top + i * tileH;
      const int32_t left = g.filter.left + j * tileW;
      const int32_t bottom = std::min(top + tileH, g.filter.bottom);
      const int32_t right = std::min(left + tileW, g.filter.right);
      SetInRect(top, left, bottom, right);
      // The mask must cover the same rectangle as the input, because both are indexed with the
      // same offsets.
      if (record.haveMask) SetMaskRect(top, left, bottom, right);
      for (int16_t p = 0; p < g.planes; ++p) {
        selectPlane(record, p);
        if (!advance(record)) return {};
        if (!delivered({top, left, bottom, right}, GetInRect(), record.inData)) return {};
        readTilePlane(record, g, p, image, alpha);
      }
      // Progress counts whole tiles, after all their planes have been read.
      if (record.progressProc) record.progressProc(++done, rows * columns);
      if (abortRequested()) return {};
    }
  }
  return image;
}

bool FitReturnedImage(ReturnedImage& image, int32_t width, int32_t height,
                      const std::vector<uint8_t>& profile, bool mayShowDialog) {
  // The size is settled before any colour work, since UpdateImage indexes the picture by filter
  // coordinates and needs the two to match.
  if (image.width != width || image.height != height) {
    const std::string message =
        "The edited image is " + std::to_string(image.width) + " x " +
        std::to_string(image.height) + " pixels, but a filter cannot change the size of the " +
        std::to_string(width) + " x " + std::to_string(height) +
        " pixel area. Crop or resize the document itself; it was left unchanged.";
    // A message the user has seen ends as a cancel; an unseen one is reported to the host as an
    // error.
    setResult(ShowPluginAlert(message, mayShowDialog) ? filterErrUserCanceled
                                                      : filterErrBadParameters);
    return false;
  }
  convertProfile(image, profile);
  return true;
}

// Expects a picture of exactly the filter's size, as FitReturnedImage checks, and `alpha` as
// CreateImage left it for the same document.
void UpdateImage(const ReturnedImage& image, const std::vector<uint8_t>& alpha) {
  FilterRecord& record = *globals().record;
  const FilterRect32 filter = GetFilterRect();
  // Without locked parameters the selection is respected.
  const bool ignoreSelection = globals().params && globals().params->ignoreSelection;
  const bool masked = !ignoreSelection && record.haveMask && record.maskData;
  // Planes past the colour ones, other than the kept fourth plane, are left as they are.
  const int16_t planes = int16_t(std::min<int32_t>(record.planes, alpha.empty() ? 3 : 4));
  const int32_t tileH = writeTileSide(record.outTileHeight);
  const int32_t tileW = writeTileSide(record.outTileWidth);
  const int32_t rows = (filter.bottom - filter.top + tileH - 1) / tileH;
  const int32_t columns = (filter.right - filter.left + tileW - 1) / tileW;
  record.inputRate = record.maskRate = kRateOne;
  // An empty input rectangle: the write-back needs only the output buffer and perhaps the mask.
  SetInRect(0, 0, 0, 0);
  if (record.haveMask && !masked) SetMaskRect(0, 0, 0, 0);
  int32_t done = 0;
  for (int32_t i = 0; i < rows; ++i) {
    for (int32_t j = 0; j < columns; ++j) {
      const FilterRect32 tile{filter.top + i * tileH, filter.left + j * tileW,
                              std::min(filter.top + (i + 1) * tileH, filter.bottom),
                              std::min(filter.left + (j + 1) * tileW, filter.right)};
      SetOutRect(tile.top, tile.left, tile.bottom, tile.right);
      if (masked) SetMaskRect(tile.top, tile.left, tile.bottom, tile.right);
      for (int16_t p = 0; p < planes; ++p) {
        selectPlane(record, p);
        if (!advance(record)) return;
        if (!delivered(tile, GetOutRect(), record.outData)) return;
        // The tile is compared with itself on purpose: only the mask pointer is being tested here,
        // as it may change with each advance.
        if (masked && !delivered(tile, tile, record.maskData)) return;
        writeTilePlane(record, image, alpha, filter, tile, p, masked);
      }
      if (record.progressProc) record.progressProc(++done, rows * columns);
      if (abortRequested()) return;
    }
  }
}

} // namespace quorvel
