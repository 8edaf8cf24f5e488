#pragma once

#include "platform/appkit/Window.h"

#include <memory>

namespace kit {

// The skinned window: it can be dimmed under an in-window dialog, and keeps the "top_bar"
// pattern for its title area.
class LXWindow : public appkit::Window {
public:
  static constexpr const char* kTopBarImage = "top_bar";

  explicit LXWindow(const appkit::Rect& contentRect,
                    unsigned styleMask = Titled | Closable | Miniaturizable | Resizable);

  void dim() { setDimmed(true); }
  void undim() { setDimmed(false); }

  void setPatternImage(std::shared_ptr<graphics::NSImage> image);

private:
  std::shared_ptr<graphics::NSImage> patternImage_;
};

} // namespace kit
