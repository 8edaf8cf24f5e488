#pragma once

#include "platform/appkit/AnimationValue.h"
#include "platform/appkit/View.h"

namespace appkit {

// The animating stand-in for a view (`view.animator()`): each setter changes the model at
// once and shows the change over the current AnimationContext's duration, starting from
// what is on screen now. With a zero duration (or no change) it is the plain setter.
class ViewAnimator {
public:
  explicit ViewAnimator(View& view) : view_(view) {}

  void setAlphaValue(double alpha);
  void setFrame(const Rect& frame);
  void setFrameOrigin(Point origin);
  void setFrameSize(Size size);
  // Moves the bounds origin step by step (as a clip view scrolls), posting a bounds change
  // at every step.
  void setBoundsOrigin(Point origin);
  // For views with a text colour (text fields); others ignore it.
  void setTextColor(const Color& color);

private:
  void animate(ViewProperty property, const AnimationValue& to);

  View& view_;
};

} // namespace appkit
