#pragma once

#include "plugins/filter/HostImage.h"

#include <optional>
#include <string>

namespace quorvel {

// Writes the first three planes of `image` as an RGB TIFF (8 or 16 bits) with its
// resolution and colour profile, as a new 0600 file.
bool writeHostImageTiff(const std::string& path, const HostImage& image);
// Reads an 8- or 16-bit TIFF (RGB or grey, with or without alpha) into 16-bit RGB.
std::optional<ReturnedImage> readReturnedTiff(const std::string& path);

} // namespace quorvel
