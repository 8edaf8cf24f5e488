#pragma once

#include "plugins/filter/HostImage.h"

#include <optional>
#include <vector>

namespace quorvel {

// The largest tile side the plug-in asks the host for; Prepare declares the space for it.
constexpr int32_t kTileSide = 256;

// Reads the filter rectangle from the host, tile by tile and plane by plane. Pixels outside
// the selection stay 0. An RGB document with a fourth plane keeps that plane aside in
// `alpha` (host samples, unchanged). May set the result code (bad parameters, cancel, or
// the host's own error).
std::optional<HostImage> CreateImage(std::vector<uint8_t>* alpha);

// Makes the returned picture fit the document: converts it from its own colour profile to
// the document's. A filter keeps the document's size: a picture of another size (cropped,
// or reduced and not edited) is refused with a message (shown when `mayShowDialog`) and
// the result code set, and the document stays as it is.
bool FitReturnedImage(ReturnedImage& image, int32_t width, int32_t height,
                      const std::vector<uint8_t>& documentProfile, bool mayShowDialog);

// Writes the picture into the host's planes, inside the selection unless the parameters
// say to ignore it, and puts the kept fourth plane back unchanged. Asks for one tile of
// one plane at a time, within the space declared in Prepare; rows the host does not hand
// over end the write-back with an error.
void UpdateImage(const ReturnedImage& image, const std::vector<uint8_t>& alpha);

} // namespace quorvel
