#pragma once

#include "platform/appkit/View.h"

namespace appkit {

// Translucent black over whatever lies below; takes every click so nothing below reacts.
class DimmingView : public View {
public:
  explicit DimmingView(const Rect& frame = {}, double darkness = 0.5);

  double darkness() const { return darkness_; }
  void setDarkness(double darkness);

  void drawRect(const Rect& dirtyRect, GraphicsContext& context) override;
  void mouseDown(const Event&) override {}
  void mouseDragged(const Event&) override {}
  void mouseUp(const Event&) override {}
  void rightMouseDown(const Event&) override {}
  void rightMouseUp(const Event&) override {}
  void scrollWheel(const Event&) override {}

private:
  double darkness_;
};

} // namespace appkit
