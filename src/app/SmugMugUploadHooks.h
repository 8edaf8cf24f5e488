#pragma once

#include "platform/graphics/NSImage.h"

#include <functional>
#include <memory>
#include <string>

namespace appkit {
class View;
}

namespace app {

// How the main window reaches the SmugMug upload window, which lives in the sharing layer
// above the application: that layer installs the opener once at start-up. Main thread only.
class SmugMugUploadHooks {
public:
  using ImagePtr = std::shared_ptr<const graphics::NSImage>;
  // Opens the upload window over `window` (the main window's content view) for `image`,
  // suggesting `imageName` as its title, signed with the build's key and secret.
  using Opener =
      std::function<void(appkit::View& window, ImagePtr image, const std::string& imageName,
                         const std::string& apiKey, const std::string& apiSecret)>;

  static void setOpener(Opener opener);
  static bool isInstalled();
  // False when nothing is installed or there is no picture.
  static bool smugMugInWindow(appkit::View& window, ImagePtr image, const std::string& imageName,
                              const std::string& apiKey, const std::string& apiSecret);
};

} // namespace app
