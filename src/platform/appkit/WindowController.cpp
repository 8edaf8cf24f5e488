/*
 * Hands out a window that is built on the first request, while closing acts only on one that
 * already exists.
 */
#include "platform/appkit/WindowController.h"

namespace appkit {

WindowController::~WindowController() = default;

Window* WindowController::window() {
  if (!window_) {
    window_ = loadWindow();
    // Runs with window_ already set, so the hook may call window() without loading again.
    if (window_) windowDidLoad();
  }
  return window_.get();
}

void WindowController::setWindow(std::unique_ptr<Window> window) {
  window_ = std::move(window);
}

void WindowController::showWindow() {
  if (Window* w = window()) w->makeKeyAndOrderFront();
}

void WindowController::close() {
  if (window_) window_->close();
}

} // namespace appkit
