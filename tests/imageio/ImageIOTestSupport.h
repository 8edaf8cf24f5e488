#pragma once

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/Image.h"

#include <cstdint>
#include <string>
#include <vector>

namespace imageio_test {

// A pixel read from any layout as premultiplied 16-bit R, G, B, A (8-bit values
// widened by 257, so 8-bit images compare exactly).
struct Rgba16 {
  uint32_t r, g, b, a;
  bool operator==(const Rgba16&) const = default;
};
Rgba16 pixelAt(const graphics::Image& image, int x, int y);

// Deterministic test pictures: colour ramps with every pixel different. `layout`
// RGBX8, RGBA8 (premultiplied, alpha varying across the picture) or RGBA16 (with
// values that are not multiples of 257, so 8-bit storage would show).
graphics::ImageRef makeTestImage(int width, int height, graphics::PixelLayout layout);
// An image of exactly these RGB colours (8 bits, opaque), row by row.
graphics::ImageRef makeImageFromColors(int width, int height, const std::vector<uint32_t>& rgb);

// The largest difference of any sample, in 8-bit steps (16-bit values divided by 257).
double maxDifference8(const graphics::Image& a, const graphics::Image& b);
double meanDifference8(const graphics::Image& a, const graphics::Image& b);
bool identical(const graphics::Image& a, const graphics::Image& b);

std::vector<uint8_t> readBytes(const std::string& path);
void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes);

// Writes with ImageDestination; fails the test on an error.
void save(const graphics::ImageRef& image, const std::string& path, const std::string& type,
          const foundation::Value& properties = {});
// Reads image 0 with ImageSource; fails the test on an error.
graphics::ImageRef load(const std::string& path, foundation::Value* properties = nullptr,
                        std::string* type = nullptr);

// The names of the files in a folder (to see that nothing was left behind).
std::vector<std::string> folderListing(const std::string& folder);

// In a child process: lets the address space grow by at most `bytes` beyond what it holds
// now, so that a reader that asks for more fails instead of taking the machine's memory.
void capAddressSpaceGrowth(uint64_t bytes);

} // namespace imageio_test
