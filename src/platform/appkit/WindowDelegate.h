#pragma once

namespace appkit {

class Window;

// Told of a window's life. Every hook is optional. Not owned by the window.
class WindowDelegate {
public:
  virtual ~WindowDelegate() = default;
  // Asked when the user closes the window; false keeps it open.
  virtual bool windowShouldClose(Window& window) { return true; }
  virtual void windowWillClose(Window& window) {}
  virtual void windowDidResize(Window& window) {}
  virtual void windowDidMove(Window& window) {}
  virtual void windowDidChangeScreen(Window& window) {}
  virtual void windowDidBecomeKey(Window& window) {}
  virtual void windowDidResignKey(Window& window) {}
  virtual void windowDidMiniaturize(Window& window) {}
  virtual void windowDidDeminiaturize(Window& window) {}
};

} // namespace appkit
