#pragma once

#include "platform/graphics/NSImage.h"

#include <memory>

namespace app {

class SuperFilterToolbarViewController;

// The owner of the adjustments panel (the main window controller).
class SuperFilterToolbarViewControllerDelegate {
public:
  virtual ~SuperFilterToolbarViewControllerDelegate() = default;

  // The image whose histogram is shown; null for none.
  virtual std::shared_ptr<const graphics::NSImage> imageForHistogram() = 0;
  virtual void applyButtonDidClick(SuperFilterToolbarViewController& panel) = 0;
  // A control changed; the panel's activeSlider() names it.
  virtual void slidersDidChange(SuperFilterToolbarViewController& panel) = 0;
  // The panel was collapsed or expanded.
  virtual void smallSizeClick(SuperFilterToolbarViewController& panel) = 0;
  virtual void cancelButtonDidClick(SuperFilterToolbarViewController& panel) = 0;
  // Paint a mask for the adjustment.
  virtual void drawButtonDidClick(SuperFilterToolbarViewController& panel) = 0;
  virtual void hideMaskButtonDidClick(SuperFilterToolbarViewController& panel) = 0;
  // Whether comparing with the unedited photo makes sense now.
  virtual void changeEnabledStateForCompareButton(bool enabled) = 0;
};

} // namespace app
