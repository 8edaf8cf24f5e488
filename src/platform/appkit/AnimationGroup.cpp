/*
 * Runs member animations on one shared clock: the group's eased time is passed to each member,
 * which then applies its own duration and timing. Null members are skipped throughout.
 */
#include "platform/appkit/AnimationGroup.h"

#include <algorithm>

namespace appkit {

std::shared_ptr<Animation> AnimationGroup::copy() const {
  // The copy constructor shares the member pointers, so each is replaced with its own copy.
  auto group = std::make_shared<AnimationGroup>(*this);
  for (auto& member : group->animations_)
    if (member) member = member->copy();
  return group;
}

void AnimationGroup::resolveStartValues(const LayerPresentation& shown) {
  for (auto& member : animations_) {
    if (!member) continue;
    if (member->duration() <= 0) member->setDuration(duration_);
    member->resolveStartValues(shown);
  }
}

void AnimationGroup::apply(double elapsed, const LayerPresentation& model,
                           LayerPresentation& values) const {
  // The group's own timing warps the time its members see.
  const double groupTime = progress(elapsed, duration_) * duration_;
  for (const auto& member : animations_) {
    if (!member) continue;
    const double length = member->duration() > 0 ? member->duration() : duration_;
    // In a 2 second group, a member lasting 0.5 gets 0.5 at group time 1.2 and so holds its end
    // value.
    member->apply(std::min(groupTime, length), model, values);
  }
}

} // namespace appkit
