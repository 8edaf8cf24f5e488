#pragma once

#include "platform/graphics/NSImage.h"

#include <cstdint>
#include <vector>

namespace sharing {

// The upload form of a picture for every service panel.
class NSDataQVExtesions {
public:
  // The JPEG bytes of the picture's best bitmap at full quality; empty without a bitmap or
  // when it cannot be encoded.
  static std::vector<uint8_t> dataFromNSImage(const graphics::NSImage& image);
};

} // namespace sharing
