#pragma once

#include "platform/foundation/Error.h"

#include <cstdint>

namespace imageio {

// Images larger than this are refused before any pixel memory is allocated: a
// damaged or hostile header must not make us allocate gigabytes.
inline constexpr int64_t kMaxImageSide = 100000;
inline constexpr int64_t kMaxImagePixels = 500000000;

// True when width × height is a sane image size; otherwise fills `error`.
bool checkImageSize(int64_t width, int64_t height, foundation::Error* error);

} // namespace imageio
