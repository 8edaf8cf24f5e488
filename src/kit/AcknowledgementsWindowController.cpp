/*
 * Builds a window that shows a fixed credits text and tells a delegate when it has closed. The
 * constructor asks for the window at once, and loadWindow puts a label on a dark panel and makes
 * this controller the window's delegate. Closing then reaches windowWillClose, which hides the
 * window and queues one release message for the owner.
 */
#include "kit/AcknowledgementsWindowController.h"

#include "kit/LXView.h"

#include "platform/appkit/TextField.h"
#include "platform/appkit/Window.h"
#include "platform/services/ServicesBundle.h"

namespace kit {

using appkit::Rect;

AcknowledgementsWindowController::AcknowledgementsWindowController() {
  window();
}

AcknowledgementsWindowController::~AcknowledgementsWindowController() {
  // The check keeps the destructor from asking for a window that was never loaded. The window must
  // not go on pointing at a delegate that is being destroyed.
  if (isWindowLoaded()) window()->setDelegate(nullptr);
  cancelAllPrevious(*this);
}

const char* AcknowledgementsWindowController::acknowledgementsText() {
  return "Lumiscope Pro is built with the help of these open-source projects:\n\n"
         "Qt, the cross-platform application framework\n"
         "libjpeg-turbo, libpng and libtiff for JPEG, PNG and TIFF images\n"
         "OpenJPEG for JPEG 2000 and OpenEXR for high dynamic range images\n"
         "LibRaw for camera raw files and Exiv2 for photo metadata\n"
         "Little CMS for colour management\n"
         "zlib, libcurl, libxml2 and OpenSSL\n\n"
         "Our thanks go to their authors and contributors.";
}

std::unique_ptr<appkit::Window> AcknowledgementsWindowController::loadWindow() {
  auto window = std::make_unique<appkit::Window>(Rect(0, 0, 480, 300),
                                                 appkit::Window::Titled | appkit::Window::Closable);
  window->setTitle(services::qvServicesBundle().localizedStringForKey("Acknowledgements"));
  window->setBackgroundColor(appkit::Color{0.13, 0.135, 0.145, 1});
  auto* panel = new LXView(window->contentView()->bounds());
  panel->setAutoresizingMask(appkit::ViewWidthSizable | appkit::ViewHeightSizable);
  window->contentView()->addSubview(panel);
  auto* text = appkit::TextField::labelWithString(acknowledgementsText(), Rect(24, 20, 432, 260));
  text->setFont(appkit::Font::systemFontOfSize(13));
  text->setTextColor(appkit::Color{0.85, 0.86, 0.88, 1});
  text->setAutoresizingMask(appkit::ViewWidthSizable | appkit::ViewHeightSizable);
  panel->addSubview(text);
  window->setDelegate(this);
  return window;
}

void AcknowledgementsWindowController::windowWillClose(appkit::Window& window) {
  window.orderOut();
  // A second close before the queued message has run adds no second message.
  if (releaseRequested_) return;
  releaseRequested_ = true;
  appkit::performAfter(*this, "release", 0, [this] {
    // The flag is reset before the call because the delegate may destroy this controller in it; no
    // member may be touched afterwards.
    releaseRequested_ = false;
    if (delegate_) delegate_->qvWindowControllerWantsRelease(*this, false);
  });
}

} // namespace kit
