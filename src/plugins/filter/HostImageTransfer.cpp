#include "plugins/filter/HostImageTransfer.h"

#include "plugins/filter/PluginGlobals.h"
#include "plugins/filter/RectAccess.h"

#include <lcms2.h>

#include <cstring>
#include <memory>

namespace quorvel {

namespace {

constexpr FilterFixed kRateOne = 0x10000;
// A filter area larger than this is not read into memory at once.
constexpr uint64_t kMaxFilterPixels = 400ull * 1000 * 1000;

struct Geometry {
  FilterRect32 filter;
  int32_t width, height, planes, bytes;
};

bool selected(const FilterRecord& record, int32_t column, int32_t row) {
  const auto* mask = static_cast<const uint8_t*>(record.maskData);
  return mask[size_t(column) + size_t(row) * size_t(record.maskRowBytes)] != 0;
}

bool abortRequested() {
  FilterRecord* record = globals().record;
  if (record->abortProc && record->abortProc()) {
    setResult(filterErrUserCanceled);
    return true;
  }
  return false;
}

void selectPlane(FilterRecord& record, int16_t plane) {
  record.inLoPlane = record.inHiPlane = plane;
  record.outLoPlane = record.outHiPlane = plane;
}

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
      if (masked && !selected(record, x - in.left, y - in.top)) continue;
      const uint8_t* source = static_cast<const uint8_t*>(record.inData) +
                              size_t(y - in.top) * size_t(record.inRowBytes) +
                              size_t(x - in.left) * size_t(g.bytes);
      const size_t pixel = size_t(y - g.filter.top) * size_t(g.width) + size_t(x - g.filter.left);
      uint8_t* destination = &image.samples[(pixel * size_t(g.planes) + size_t(plane)) * g.bytes];
      if (g.bytes == 2) {
        uint16_t host;
        std::memcpy(&host, source, 2);
        const uint16_t full = hostToFull16(host);
        std::memcpy(destination, &full, 2);
      } else {
        std::memcpy(destination, source, size_t(g.bytes));
      }
      if (alpha && !alpha->empty() && plane == 3)
        std::memcpy(&(*alpha)[pixel * size_t(g.bytes)], source, size_t(g.bytes));
    }
  }
}

std::vector<uint8_t> documentProfile(const FilterRecord& record) {
  if (!record.canUseICCProfiles || !record.iCCprofileData || record.iCCprofileSize <= 0) return {};
  const auto* bytes = static_cast<const uint8_t*>(record.iCCprofileData);
  return {bytes, bytes + record.iCCprofileSize};
}

struct ProfileCloser {
  void operator()(void* profile) const { cmsCloseProfile(profile); }
};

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
  image.iccProfile = target;
}

void scaleTo(ReturnedImage& image, int32_t width, int32_t height) {
  if (image.width == width && image.height == height) return;
  std::vector<uint16_t> scaled(size_t(width) * height * 3);
  const double sx = double(image.width) / width;
  const double sy = double(image.height) / height;
  for (int32_t y = 0; y < height; ++y) {
    const double fy = std::max(0.0, (y + 0.5) * sy - 0.5);
    const int32_t y0 = std::min(int32_t(fy), image.height - 1);
    const int32_t y1 = std::min(y0 + 1, image.height - 1);
    const double wy = fy - y0;
    for (int32_t x = 0; x < width; ++x) {
      const double fx = std::max(0.0, (x + 0.5) * sx - 0.5);
      const int32_t x0 = std::min(int32_t(fx), image.width - 1);
      const int32_t x1 = std::min(x0 + 1, image.width - 1);
      const double wx = fx - x0;
      for (int c = 0; c < 3; ++c) {
        auto at = [&](int32_t px, int32_t py) {
          return double(image.rgb[(size_t(py) * image.width + px) * 3 + c]);
        };
        const double top = at(x0, y0) * (1 - wx) + at(x1, y0) * wx;
        const double bottom = at(x0, y1) * (1 - wx) + at(x1, y1) * wx;
        scaled[(size_t(y) * width + x) * 3 + c] = uint16_t(top * (1 - wy) + bottom * wy + 0.5);
      }
    }
  }
  image.rgb = std::move(scaled);
  image.width = width;
  image.height = height;
}

} // namespace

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
  image.dpiX = float(record.imageHRes) / 65536.f;
  image.dpiY = float(record.imageVRes) / 65536.f;
  image.samples.assign(size_t(g.width) * g.height * g.planes * g.bytes, 0);
  alpha->clear();
  if (g.planes == 4) alpha->assign(size_t(g.width) * g.height * g.bytes, 0);

  const int32_t tileH = record.outTileHeight;
  const int32_t tileW = record.outTileWidth;
  if (tileH <= 0 || tileW <= 0) {
    setResult(filterErrBadParameters);
    return {};
  }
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
      if (record.haveMask) SetMaskRect(top, left, bottom, right);
      for (int16_t p = 0; p < g.planes; ++p) {
        selectPlane(record, p);
        if (!advance(record)) return {};
        readTilePlane(record, g, p, image, alpha);
      }
      if (record.progressProc) record.progressProc(++done, rows * columns);
      if (abortRequested()) return {};
    }
  }
  return image;
}

void FitReturnedImage(ReturnedImage& image, int32_t width, int32_t height,
                      const std::vector<uint8_t>& profile) {
  convertProfile(image, profile);
  if (image.width != width || image.height != height) {
    logLine("the returned image is %dx%d, the document area %dx%d: scaled to fit", image.width,
            image.height, width, height);
    scaleTo(image, width, height);
  }
}

void UpdateImage(const ReturnedImage& image, const std::vector<uint8_t>& alpha) {
  FilterRecord& record = *globals().record;
  const FilterRect32 filter = GetFilterRect();
  const int32_t width = filter.right - filter.left;
  const int32_t bytes = record.depth / 8;
  const bool ignoreSelection = globals().params && globals().params->ignoreSelection;
  const bool masked = !ignoreSelection && record.maskData;
  record.inputRate = record.maskRate = kRateOne;
  SetInRect(filter.top, filter.left, filter.bottom, filter.right);
  SetOutRect(filter.top, filter.left, filter.bottom, filter.right);
  if (record.haveMask) SetMaskRect(filter.top, filter.left, filter.bottom, filter.right);
  for (int16_t p = 0; p < record.planes; ++p) {
    selectPlane(record, p);
    if (!advance(record)) return;
    const FilterRect32 out = GetOutRect();
    const bool keptPlane = p == 3 && !alpha.empty();
    // Planes past the colour ones, other than the kept fourth plane, are left as they are.
    if (p < 3 || keptPlane) {
      for (int32_t x = out.left; x < out.right; ++x) {
        for (int32_t y = out.top; y < out.bottom; ++y) {
          const int32_t column = x - filter.left;
          const int32_t row = y - filter.top;
          if (column < 0 || row < 0 || column >= image.width || row >= image.height) continue;
          if (masked && !selected(record, column, row)) continue;
          const size_t pixel = size_t(row) * size_t(width) + size_t(column);
          uint8_t* destination = static_cast<uint8_t*>(record.outData) +
                                 size_t(y - out.top) * size_t(record.outRowBytes) +
                                 size_t(x - out.left) * size_t(bytes);
          if (keptPlane) {
            std::memcpy(destination, &alpha[pixel * size_t(bytes)], size_t(bytes));
            continue;
          }
          const uint16_t full = image.rgb[(size_t(row) * image.width + column) * 3 + p];
          if (bytes == 1) {
            *destination = fullTo8(full);
          } else {
            const uint16_t host = fullToHost16(full);
            std::memcpy(destination, &host, 2);
          }
        }
      }
    }
    if (record.progressProc) record.progressProc(p + 1, record.planes);
    if (abortRequested()) return;
  }
}

} // namespace quorvel
