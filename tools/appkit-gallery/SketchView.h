#pragma once

#include "platform/appkit/View.h"

#include <functional>

// A view that draws with a function: the gallery's canvas for each sample.
class SketchView : public appkit::View {
public:
  using Draw = std::function<void(appkit::GraphicsContext&, const appkit::Rect& bounds)>;

  SketchView(const appkit::Rect& frame, Draw draw, bool flipped = false)
      : View(frame), draw_(std::move(draw)), flipped_(flipped) {}

  bool isFlipped() const override { return flipped_; }
  void drawRect(const appkit::Rect&, appkit::GraphicsContext& context) override {
    if (draw_) draw_(context, bounds());
  }

private:
  Draw draw_;
  bool flipped_;
};
