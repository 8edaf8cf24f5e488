#pragma once

#include "kernels/WorkingImage.h"

// What one run of a look reads and where a preview run writes. The run sets it on the
// look before it sends the look's hooks; two looks rendering side by side each read
// their own.
struct RenderContext {
  // The picture the run reads (and, at full size, replaces with its result).
  WorkingImage* image = nullptr;
  bool preview = false;
  bool smallPreview = false;
  // The grid a preview run renders into; at full size no buffer and steps of 1.
  PreviewGrid target;
};
