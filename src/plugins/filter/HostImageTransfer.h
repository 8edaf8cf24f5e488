#pragma once

#include "plugins/filter/HostImage.h"

#include <optional>
#include <vector>

namespace quorvel {

// Reads the filter rectangle from the host, tile by tile and plane by plane. Pixels outside
// the selection stay 0. An RGB document with a fourth plane keeps that plane aside in
// `alpha` (host samples, unchanged). May set the result code (bad parameters, cancel, or
// the host's own error).
std::optional<HostImage> CreateImage(std::vector<uint8_t>* alpha);

// Makes the returned picture fit the document: converts it from its own colour profile to
// the document's and, when the application changed its size, scales it to the filter
// rectangle so the write-back never reads past it.
void FitReturnedImage(ReturnedImage& image, int32_t width, int32_t height,
                      const std::vector<uint8_t>& documentProfile);

// Writes the picture into the host's planes, inside the selection unless the parameters
// say to ignore it, and puts the kept fourth plane back unchanged.
void UpdateImage(const ReturnedImage& image, const std::vector<uint8_t>& alpha);

} // namespace quorvel
