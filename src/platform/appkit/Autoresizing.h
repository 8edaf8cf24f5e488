#pragma once

#include "platform/appkit/AppKitTypes.h"

namespace appkit {

// The frame a child takes when its parent goes from `oldParentSize` to `newParentSize`:
// the change along each axis is shared among the flexible parts named by `mask` in
// proportion to their current lengths (equally when those lengths give no proportion).
Rect autoresizedFrame(const Rect& frame, Size oldParentSize, Size newParentSize, unsigned mask);

} // namespace appkit
