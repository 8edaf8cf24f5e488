#pragma once

#include "platform/graphics/NSImage.h"

#include <functional>
#include <memory>

namespace appkit {
class View;
}
namespace kit {
class QVWindowControllerDelegate;
}

namespace app {

// What the main window asks of the share window. The share window lives in a layer above
// the application, which reaches it only through the factory the program installs.
class ShareWindow {
public:
  // The services the main window's share entries open directly.
  enum class Service { Mail, Twitter, Facebook, Tumblr, Flickr };

  virtual ~ShareWindow() = default;
  virtual appkit::View* shareView() = 0;
  virtual appkit::View* infoTextField() = 0;
  // Presses the service's button, as the user would.
  virtual void pressServiceButton(Service service) = 0;
  // Whether an upload's progress panel is up, and showing it again.
  virtual bool hasUploadProgress() const = 0;
  virtual void showUploadProgress() = 0;
};

// The installed factory of share windows.
class ShareWindowHooks {
public:
  using ImagePtr = std::shared_ptr<const graphics::NSImage>;
  // `delegate` (not owned) answers the picture's properties; it outlives the share window.
  using Factory = std::function<std::unique_ptr<ShareWindow>(
      ImagePtr image, kit::QVWindowControllerDelegate* delegate)>;

  static void setFactory(Factory factory);
  static bool isInstalled();
  // Null when no factory is installed.
  static std::unique_ptr<ShareWindow> makeShareWindow(ImagePtr image,
                                                      kit::QVWindowControllerDelegate* delegate);
};

} // namespace app
