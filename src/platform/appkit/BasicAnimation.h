#pragma once

#include "platform/appkit/Animation.h"

namespace appkit {

// Moves one key path (see LayerPresentation) from `fromValue` to `toValue`. A missing
// from-value starts at what is on screen when the animation is added; a missing to-value
// ends at the layer's model value.
class BasicAnimation : public Animation {
public:
  explicit BasicAnimation(std::string keyPath = {}) : keyPath_(std::move(keyPath)) {}
  static std::shared_ptr<BasicAnimation> animationWithKeyPath(std::string keyPath) {
    return std::make_shared<BasicAnimation>(std::move(keyPath));
  }

  const std::string& keyPath() const { return keyPath_; }
  const AnimationValue& fromValue() const { return from_; }
  void setFromValue(AnimationValue value) { from_ = std::move(value); }
  const AnimationValue& toValue() const { return to_; }
  void setToValue(AnimationValue value) { to_ = std::move(value); }

  std::shared_ptr<Animation> copy() const override;
  void resolveStartValues(const LayerPresentation& shown) override;
  void apply(double elapsed, const LayerPresentation& model,
             LayerPresentation& values) const override;

private:
  std::string keyPath_;
  AnimationValue from_;
  AnimationValue to_;
  AnimationValue resolvedFrom_;
};

} // namespace appkit
