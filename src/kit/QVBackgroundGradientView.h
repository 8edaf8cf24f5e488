#pragma once

#include "platform/appkit/View.h"

namespace kit {

// Darkens its edges with four soft gradients that clear a fifth of the size past the
// centre, so that they overlap in the middle.
class QVBackgroundGradientView : public appkit::View {
public:
  explicit QVBackgroundGradientView(const appkit::Rect& frame = {});

  void viewDidEndLiveResize() { setNeedsDisplay(); }
  void drawRect(const appkit::Rect& dirtyRect, appkit::GraphicsContext& context) override;
};

} // namespace kit
