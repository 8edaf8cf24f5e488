/*
 * Turns setter calls into a model change and a timed run on the shared AnimationDriver. The
 * setters only wrap their value; animate() decides whether to set, run or do both. Duration,
 * timing function and open groups come from the current AnimationContext.
 */
#include "platform/appkit/ViewAnimator.h"

#include "platform/appkit/AnimationContext.h"
#include "platform/appkit/AnimationDriver.h"

namespace appkit {

void ViewAnimator::setAlphaValue(double alpha) {
  animate(ViewProperty::Alpha, alpha);
}

void ViewAnimator::setFrame(const Rect& frame) {
  animate(ViewProperty::Frame, frame);
}

void ViewAnimator::setFrameOrigin(Point origin) {
  // The size comes from the model, not the screen, so a resize still being shown keeps its target
  // size.
  animate(ViewProperty::Frame, Rect(origin, view_.frame().size));
}

void ViewAnimator::setFrameSize(Size size) {
  animate(ViewProperty::Frame, Rect(view_.frame().origin, size));
}

void ViewAnimator::setBoundsOrigin(Point origin) {
  animate(ViewProperty::BoundsOrigin, origin);
}

void ViewAnimator::setTextColor(const Color& color) {
  animate(ViewProperty::TextColor, color);
}

void ViewAnimator::animate(ViewProperty property, const AnimationValue& to) {
  // Read before the model changes: a fade from 0 to 1 caught at 0.4 restarts from 0.4.
  const AnimationValue from = view_.presentationValue(property);
  // An empty value means the view lacks this property, so nothing is set.
  if (std::holds_alternative<std::monostate>(from)) return;
  const AnimationContext& context = AnimationContext::currentContext();
  const bool animates = context.duration() > 0 && from != to;
  if (property == ViewProperty::BoundsOrigin && animates) {
    // The model itself travels: stop any earlier scroll where it is, then step from there.
    AnimationDriver::shared().cancelViewAnimation(&view_, property);
  } else {
    view_.setAnimatableValue(property, to);
  }
  if (!animates) return;
  AnimationDriver::shared().animateView(view_, property, from, to, context.duration(),
                                        context.timingFunction(), AnimationContext::openGroups());
}

} // namespace appkit
