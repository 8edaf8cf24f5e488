/*
 * Decides from sizes alone whether an image may be opened and how large it is decoded.
 * checkImageSize bounds the dimensions by fixed limits and by the machine's memory. The file
 * checks then weigh the bytes an image would need against the bytes the file has, and workingSize
 * picks the reduced size for large images.
 */
#include "platform/imageio/SizeLimits.h"

#include "platform/imageio/ImageIOError.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>

#include <unistd.h>

namespace imageio {
namespace {

// Decoded samples, the packed image, the editor's redrawn copy and its reduction
// together come to about this many bytes per pixel of a 16-bit photo.
constexpr int64_t kOpeningBytesPerPixel = 40;
// Even a machine with little memory is allowed images of the full working size.
constexpr int64_t kLeastPixelLimit = kWorkingImagePixels;

std::atomic<int64_t> workingPixelsForTesting{0};

std::string sizeText(int64_t width, int64_t height) {
  return std::to_string(width) + " by " + std::to_string(height) + " pixels";
}

void refuseAsTooSmall(int64_t width, int64_t height, size_t fileBytes, foundation::Error* error) {
  setError(error, kImageIOErrorCorruptData,
           "The file is damaged: its " + std::to_string(fileBytes) +
               " bytes cannot hold an image of " + sizeText(width, height) + ".");
}

} // namespace

int64_t maxImagePixels() {
  // Worked out on the first call and kept. With 8 GiB of memory, 8,589,934,592 / 40 allows about
  // 214 million pixels; 1 GiB would give about 27 million and is raised to the lower bound.
  static const int64_t limit = [] {
    const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return kMaxImagePixels;
    const int64_t fits = int64_t(pages) * pageSize / kOpeningBytesPerPixel;
    return std::clamp(fits, kLeastPixelLimit, kMaxImagePixels);
  }();
  return limit;
}

int64_t workingImagePixels() {
  const int64_t pixels = workingPixelsForTesting.load(std::memory_order_relaxed);
  return pixels > 0 ? pixels : kWorkingImagePixels;
}

void setWorkingImagePixelsForTesting(int64_t pixels) {
  workingPixelsForTesting.store(pixels, std::memory_order_relaxed);
}

bool workingSize(int64_t width, int64_t height, int* workingWidth, int* workingHeight) {
  *workingWidth = int(width);
  *workingHeight = int(height);
  const int64_t limit = workingImagePixels();
  if (width <= 0 || height <= 0 || width * height <= limit) return false;
  const double longSide = double(std::max(width, height));
  const double shortSide = double(std::min(width, height));
  // For 12000 by 8000 and a limit of 40 million, √(1.5 × 40,000,000) is 7745.97, so the long side
  // is 7744 and the short one 5163, just under the limit. The 1 taken off leaves room for rounding
  // the short side.
  const int side = int(std::floor(std::sqrt(longSide / shortSide * double(limit)))) - 1;
  // At least 1, so a very thin image does not lose its short side.
  const int other = std::max(1, int(std::lround(shortSide * side / longSide)));
  *workingWidth = width >= height ? side : other;
  *workingHeight = width >= height ? other : side;
  return true;
}

bool checkImageSize(int64_t width, int64_t height, foundation::Error* error) {
  if (width <= 0 || height <= 0) {
    setError(error, kImageIOErrorCorruptData,
             "The image has no pixels (" + std::to_string(width) + " by " + std::to_string(height) +
                 ").");
    return false;
  }
  // The sides are tested first, which keeps the product within 10,000,000,000 and clear of
  // overflow.
  if (width > kMaxImageSide || height > kMaxImageSide || width * height > maxImagePixels()) {
    setError(error, kImageIOErrorImageTooLarge,
             "The image is too large to open (" + sizeText(width, height) + ").");
    return false;
  }
  return true;
}

int64_t fileAllowance(size_t fileBytes) {
  // The two meet at 12,288 bytes (48 MiB / 4096): smaller files get the flat allowance, larger
  // ones 4096 bytes for each of their own.
  return std::max(kSmallFileAllowance, int64_t(fileBytes) * kWorkingBytesPerFileByte);
}

bool checkFileCanHold(int64_t width, int64_t height, int64_t bytesPerPixel, size_t fileBytes,
                      foundation::Error* error) {
  // Comes first because the product below relies on bounded sides.
  if (!checkImageSize(width, height, error)) return false;
  return checkFileCanHoldBytes(width, height, width * height * std::max<int64_t>(bytesPerPixel, 1),
                               fileBytes, error);
}

bool checkFileCanHoldBytes(int64_t width, int64_t height, int64_t heldBytes, size_t fileBytes,
                           foundation::Error* error) {
  if (heldBytes <= fileAllowance(fileBytes)) return true;
  refuseAsTooSmall(width, height, fileBytes, error);
  return false;
}

bool checkFileCanBearDecoding(int64_t width, int64_t height, int64_t decodedBytesPerPixel,
                              int storedBitsPerSample, size_t fileBytes, foundation::Error* error) {
  // Multiplies without bounds of its own, so the size should have passed checkImageSize.
  const int64_t decodedBytes = width * height * std::max<int64_t>(decodedBytesPerPixel, 1);
  if (decodedBytes <= kFreelyDecodedBytes) return true;
  const int64_t perFileByte = kDecodedBytesPerFileByte * (storedBitsPerSample < 8 ? 4 : 1);
  // 200 million RGB pixels of 8 bits decode to 600,000,000 bytes, beyond the free share, so the
  // file needs 3,125,000 bytes, or a quarter of that below 8 bits a sample.
  if (decodedBytes / perFileByte <= int64_t(fileBytes)) return true;
  refuseAsTooSmall(width, height, fileBytes, error);
  return false;
}

} // namespace imageio
