#pragma once

#include "engine/ResourceNames.h"
#include "platform/graphics/Image.h"

#include <string>

// Frame thumbnails: the sample photo framed by the frame effect itself, the way a small
// preview renders it, so the browser shows what the frame will do.
class FrameThumbnail {
public:
  // The sample photo, painted once and shared.
  static graphics::ImageRef samplePhoto();
  // The thumbnail of `set`, framed with the pieces already written to `folder` (".jpg"
  // before ".png", as the effect finds them) and laid out as the catalogue's first frame
  // of that set; null when a piece cannot be read or the frame cannot render.
  static graphics::ImageRef render(const ResourceNames::FrameSet& set, const std::string& folder);
};
