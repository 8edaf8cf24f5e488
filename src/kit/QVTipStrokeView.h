#pragma once

#include "platform/appkit/View.h"

namespace kit {

// A decorative rule of the tips window: a page dot at the left, then a dotted stroke to
// the right edge, tiled from the right end.
class QVTipStrokeView : public appkit::View {
public:
  static constexpr const char* kDotImage = "paging";
  static constexpr const char* kStrokeImage = "Shtrih";

  explicit QVTipStrokeView(const appkit::Rect& frame = {}) : View(frame) {}

  // Where the dot and the stroke go in `bounds`, for images of the given sizes.
  static appkit::Rect dotRect(const appkit::Rect& bounds, appkit::Size dotSize);
  static appkit::Rect strokeRect(const appkit::Rect& bounds, appkit::Size dotSize,
                                 appkit::Size strokeSize, double backingScaleFactor);

  void drawRect(const appkit::Rect& dirtyRect, appkit::GraphicsContext& context) override;
};

} // namespace kit
