#pragma once

#include "platform/appkit/Window.h"

namespace kit {

// A borderless, see-through window that still takes keyboard focus.
class QVTitleBarLessWindow : public appkit::Window {
public:
  explicit QVTitleBarLessWindow(const appkit::Rect& contentRect);
  bool canBecomeKeyWindow() const { return true; }
};

} // namespace kit
