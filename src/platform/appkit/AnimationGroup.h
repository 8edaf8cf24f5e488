#pragma once

#include "platform/appkit/Animation.h"

namespace appkit {

// Runs several animations together over the group's duration; a member without its own
// duration lasts as long as the group, and a member that ends first holds its end value
// while the group runs. The group's fill mode, removal and delegate apply to all.
class AnimationGroup : public Animation {
public:
  AnimationGroup() = default;
  static std::shared_ptr<AnimationGroup> animation() { return std::make_shared<AnimationGroup>(); }

  const std::vector<std::shared_ptr<Animation>>& animations() const { return animations_; }
  void setAnimations(std::vector<std::shared_ptr<Animation>> animations) {
    animations_ = std::move(animations);
  }

  std::shared_ptr<Animation> copy() const override;
  void resolveStartValues(const LayerPresentation& shown) override;
  void apply(double elapsed, const LayerPresentation& model,
             LayerPresentation& values) const override;

private:
  std::vector<std::shared_ptr<Animation>> animations_;
};

} // namespace appkit
