#pragma once

#include "kit/QVWindowControllerDelegate.h"

#include "platform/appkit/WindowController.h"
#include "platform/appkit/WindowDelegate.h"

namespace kit {

// The acknowledgements window. When the user closes it the owner hears, once, that the
// controller may be released; the message comes on the next pass of the main loop, so
// that the owner may destroy the controller (and its window) right away.
class AcknowledgementsWindowController : public appkit::WindowController,
                                         public appkit::WindowDelegate {
public:
  AcknowledgementsWindowController();
  ~AcknowledgementsWindowController() override;

  QVWindowControllerDelegate* delegate() const { return delegate_; }
  void setDelegate(QVWindowControllerDelegate* delegate) { delegate_ = delegate; }

  bool windowShouldClose(appkit::Window& window) override { return true; }
  void windowWillClose(appkit::Window& window) override;

  static const char* acknowledgementsText();

protected:
  std::unique_ptr<appkit::Window> loadWindow() override;

private:
  QVWindowControllerDelegate* delegate_ = nullptr;
  bool releaseRequested_ = false;
};

} // namespace kit
