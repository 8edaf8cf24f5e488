/*
 * Makes synthetic pictures, compares decoded ones sample by sample, and moves images and raw bytes
 * to and from disk for the image tests. Comparisons go through pixelAt, which brings a pixel of
 * either image to the same 16-bit form, so images of different layouts can be set against each
 * other. save and load wrap ImageDestination and ImageSource and report errors as test failures,
 * so a test can chain makeTestImage, save, load and a comparison. The helpers share no state,
 * except that capAddressSpaceGrowth changes a limit of the whole process.
 */
#include "ImageIOTestSupport.h"

#include "platform/imageio/ImageDestination.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/StraightPixels.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace imageio_test {

using graphics::PixelLayout;

Rgba16 pixelAt(const graphics::Image& image, int x, int y) {
  const imageio::Sample16 s = imageio::storedPixel16(image, x, y);
  return {s.r, s.g, s.b, s.a};
}

graphics::ImageRef makeTestImage(int width, int height, PixelLayout layout) {
  const int bpp = graphics::bytesPerPixel(layout);
  std::vector<uint8_t> pixels(size_t(width) * height * bpp);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* p = pixels.data() + (size_t(y) * width + x) * bpp;
      // The ramp ends at full value: with width 48, x = 47 gives 47 * 255 / 47 = 255. The max
      // keeps a picture one pixel wide from dividing by zero.
      const uint32_t r = (x * 255) / std::max(1, width - 1);
      const uint32_t g = (y * 255) / std::max(1, height - 1);
      const uint32_t b = (x * 7 + y * 13) % 256;
      if (layout == PixelLayout::RGBX8) {
        p[0] = uint8_t(r), p[1] = uint8_t(g), p[2] = uint8_t(b), p[3] = 255;
      } else if (layout == PixelLayout::RGBA8) {
        // Alpha runs from 40 to 255, so it is never zero. Colours are multiplied by it before
        // storing: r = 255 with a = 40 is stored as 40.
        const uint32_t a = 40 + (x * 3 + y * 5) % 216;
        p[0] = uint8_t(r * a / 255), p[1] = uint8_t(g * a / 255), p[2] = uint8_t(b * a / 255);
        p[3] = uint8_t(a);
      } else if (layout == PixelLayout::RGBA16) {
        // Alpha is full, so the colours count as premultiplied just as they stand.
        uint16_t s[4] = {uint16_t(r * 257 + (x % 200)), uint16_t(g * 257 + (y % 200)),
                         uint16_t((b * 257 + x * 31 + y * 17) % 65536), 65535};
        std::memcpy(p, s, sizeof s);
      }
    }
  return graphics::Image::create(width, height, layout, size_t(width) * bpp, std::move(pixels));
}

graphics::ImageRef makeImageFromColors(int width, int height, const std::vector<uint32_t>& rgb) {
  std::vector<uint8_t> pixels(size_t(width) * height * 4);
  // Surplus colours are ignored. Where the list is too short the remaining pixels stay all zero,
  // their fourth byte included.
  for (size_t i = 0; i < rgb.size() && i < size_t(width) * height; ++i) {
    pixels[4 * i] = uint8_t(rgb[i] >> 16);
    pixels[4 * i + 1] = uint8_t(rgb[i] >> 8);
    pixels[4 * i + 2] = uint8_t(rgb[i]);
    pixels[4 * i + 3] = 255;
  }
  return graphics::Image::create(width, height, PixelLayout::RGBX8, size_t(width) * 4,
                                 std::move(pixels));
}

namespace {

// Visits only the area both images share, so a difference in size goes unnoticed here; callers
// that care must compare the sizes themselves. Dividing by 257 turns 16-bit differences into 8-bit
// steps: 514 becomes 2.
template <typename F> void forEachSample(const graphics::Image& a, const graphics::Image& b, F f) {
  for (int y = 0; y < std::min(a.height(), b.height()); ++y)
    for (int x = 0; x < std::min(a.width(), b.width()); ++x) {
      const Rgba16 p = pixelAt(a, x, y), q = pixelAt(b, x, y);
      f(std::abs(double(p.r) - q.r) / 257);
      f(std::abs(double(p.g) - q.g) / 257);
      f(std::abs(double(p.b) - q.b) / 257);
      f(std::abs(double(p.a) - q.a) / 257);
    }
}

} // namespace

double maxDifference8(const graphics::Image& a, const graphics::Image& b) {
  double most = 0;
  forEachSample(a, b, [&](double d) { most = std::max(most, d); });
  return most;
}

double meanDifference8(const graphics::Image& a, const graphics::Image& b) {
  double total = 0;
  size_t n = 0;
  forEachSample(a, b, [&](double d) { total += d, ++n; });
  // Images with no common area give no samples, and the mean is then 0 instead of a division by
  // zero.
  return n ? total / n : 0;
}

bool identical(const graphics::Image& a, const graphics::Image& b) {
  // Equal sizes are settled first, because the loops below take their bounds from `a` alone and
  // read `b` at the same places.
  if (a.width() != b.width() || a.height() != b.height()) return false;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if (!(pixelAt(a, x, y) == pixelAt(b, x, y))) return false;
  return true;
}

std::vector<uint8_t> readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // Stream-buffer iterators take each byte as it is, whitespace included. A file that cannot be
  // opened gives an empty vector, not a failure.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

void save(const graphics::ImageRef& image, const std::string& path, const std::string& type,
          const foundation::Value& properties) {
  // A failed ASSERT returns from this function only; the calling test goes on, so it has to check
  // what it needs afterwards.
  ASSERT_TRUE(image);
  foundation::Error error;
  auto destination = imageio::ImageDestination::createWithPath(path, type, &error);
  ASSERT_TRUE(destination) << error.message;
  destination->addImage(image, properties);
  ASSERT_TRUE(destination->finalize(&error)) << type << ": " << error.message;
}

graphics::ImageRef load(const std::string& path, foundation::Value* properties, std::string* type) {
  foundation::Error error;
  auto source = imageio::ImageSource::createWithPath(path, &error);
  // EXPECT is used since ASSERT cannot return from a function with a result; callers get null and
  // must check it.
  EXPECT_TRUE(source) << path << ": " << error.message;
  if (!source) return nullptr;
  // Both outputs are filled before the pixels are decoded, so they are set even when the decode
  // then fails.
  if (properties) *properties = source->propertiesAtIndex(0);
  if (type) *type = source->type();
  auto image = source->imageAtIndex(0, &error);
  EXPECT_TRUE(image) << path << ": " << error.message;
  return image;
}

std::vector<std::string> folderListing(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  // The directory iterator promises no order; sorting lets tests compare with a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

void capAddressSpaceGrowth(uint64_t bytes) {
  long pages = 0;
  // The first number in statm is the total virtual size in pages: 50000 pages of 4096 bytes are
  // 204800000 bytes.
  std::ifstream("/proc/self/statm") >> pages;
  const rlim_t now = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE));
  // The hard limit comes down with the soft one, and an unprivileged process cannot raise it
  // again.
  const rlimit limit = {now + rlim_t(bytes), now + rlim_t(bytes)};
  setrlimit(RLIMIT_AS, &limit);
}

} // namespace imageio_test
