#pragma once

#include "platform/graphics/NSImage.h"

#include <memory>

namespace app {

// The adjustments panel's tab pictures ("adjusters_on", "levels_off", ...). Each comes from
// the bundle when it has it; otherwise our own drawing is registered under that name.
class SuperFilterTabIcons {
public:
  enum Tab { Adjust, Levels, Sharpen, Shadows };

  static const char* imageName(Tab tab, bool on);
  static std::shared_ptr<graphics::NSImage> image(Tab tab, bool on);
};

} // namespace app
