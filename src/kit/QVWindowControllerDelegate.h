#pragma once

#include "platform/foundation/Value.h"

#include <string>

namespace appkit {
class WindowController;
}

namespace kit {

// What secondary windows ask of their owner. Every operation is optional.
class QVWindowControllerDelegate {
public:
  virtual ~QVWindowControllerDelegate() = default;
  virtual foundation::Dictionary sharedImageProperties() { return {}; }
  // The controller's window is done: the owner may destroy the controller.
  virtual void qvWindowControllerWantsRelease(appkit::WindowController& controller,
                                              bool fromModalRepresentation) {}
  virtual void openImageWithUrl(const std::string& url, appkit::WindowController* controller) {}
};

} // namespace kit
