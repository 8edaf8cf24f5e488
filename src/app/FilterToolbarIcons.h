#pragma once

#include "platform/graphics/NSImage.h"

#include <memory>

namespace app {

// The effect parameter panel's pictures. Each comes from the bundle under its name when
// the bundle has it; otherwise our own drawing is registered under that name, so that
// later look-ups (and other views) find the same picture.
class FilterToolbarIcons {
public:
  static constexpr const char* kApply = "apply";
  static constexpr const char* kCrosshair = "filter_toolbar_crosshair";
  static constexpr const char* kDrawMask = "filter_toolbar_draw";
  static constexpr const char* kHideMask = "filter_toolbar_hide_mask";
  static constexpr const char* kHideMaskOn = "filter_toolbar_hide_mask_on";
  static constexpr const char* kRemoveFrame = "filter_toolbar_remove_frame";

  static std::shared_ptr<graphics::NSImage> apply();
  static std::shared_ptr<graphics::NSImage> crosshair();
  static std::shared_ptr<graphics::NSImage> drawMask();
  static std::shared_ptr<graphics::NSImage> hideMask(bool on);
  static std::shared_ptr<graphics::NSImage> removeFrame();
  // The collapse arrow turned by `degrees` (0 points up: the panel can collapse).
  static std::shared_ptr<graphics::NSImage> smallSizeArrow(double degrees);
};

} // namespace app
