#pragma once

#include "platform/graphics/NSImage.h"

#include <memory>

// The photo as the effect strip's cells show it under their thumbnails. Every cell draws
// it, and drawing a bitmap first converts all of its pixels for the screen: for a large
// photo that held the main thread for seconds after each new photo, undo or redo. The
// cells get a copy a few hundred pixels across instead, with the photo's size in points.
class StripPicture {
public:
  using ImagePtr = std::shared_ptr<const graphics::NSImage>;

  // The stand-in for `photo`: `photo` itself when it is small already or its pixels cannot
  // be averaged. The last one made is kept while its photo lives. Main thread only.
  static ImagePtr of(const ImagePtr& photo);

  // Pixels along the stand-in's longer side, at least.
  static constexpr double kLongSide = 512;
};
