/*
 * Plays a change of one value: resolveStartValues fixes the start from what is shown, and each
 * apply then writes the blend for its elapsed time into `values`.
 */
#include "platform/appkit/BasicAnimation.h"

namespace appkit {

std::shared_ptr<Animation> BasicAnimation::copy() const {
  return std::make_shared<BasicAnimation>(*this);
}

void BasicAnimation::resolveStartValues(const LayerPresentation& shown) {
  resolvedFrom_ =
      std::holds_alternative<std::monostate>(from_) ? shown.valueForKeyPath(keyPath_) : from_;
}

void BasicAnimation::apply(double elapsed, const LayerPresentation& model,
                           LayerPresentation& values) const {
  // Looked up on each call, so a missing to-value follows later changes of the model.
  const AnimationValue to =
      std::holds_alternative<std::monostate>(to_) ? model.valueForKeyPath(keyPath_) : to_;
  // With no start resolved, both ends are the target value.
  const AnimationValue& from =
      std::holds_alternative<std::monostate>(resolvedFrom_) ? to : resolvedFrom_;
  values.setValueForKeyPath(keyPath_, interpolate(from, to, progress(elapsed, duration_)));
}

} // namespace appkit
