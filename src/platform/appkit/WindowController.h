#pragma once

#include "platform/appkit/DeferredTarget.h"
#include "platform/appkit/Window.h"

#include <memory>

namespace appkit {

// Owns a window built on first use (loadWindow, then windowDidLoad); see ViewController
// for how window files become builders.
class WindowController : public DeferredTarget {
public:
  WindowController() = default;
  ~WindowController() override;

  Window* window();
  void setWindow(std::unique_ptr<Window> window);
  bool isWindowLoaded() const { return window_ != nullptr; }
  // Shows the window in front and makes it key.
  void showWindow();
  void close();

protected:
  // Must be overridden to have a window; nullptr by default.
  virtual std::unique_ptr<Window> loadWindow() { return nullptr; }
  virtual void windowDidLoad() {}

private:
  std::unique_ptr<Window> window_;
};

} // namespace appkit
