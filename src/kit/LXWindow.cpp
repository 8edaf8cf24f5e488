/*
 * Loads the top-bar image when the window is created and keeps it through a setter that requests a
 * repaint.
 */
#include "kit/LXWindow.h"

#include "platform/appkit/ImageLibrary.h"

namespace kit {

LXWindow::LXWindow(const appkit::Rect& contentRect, unsigned styleMask)
    : appkit::Window(contentRect, styleMask) {
  setPatternImage(appkit::imageNamed(kTopBarImage));
}

void LXWindow::setPatternImage(std::shared_ptr<graphics::NSImage> image) {
  patternImage_ = std::move(image);
  update();
}

} // namespace kit
