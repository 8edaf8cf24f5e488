#pragma once

#include "platform/appkit/AnimationValue.h"
#include "platform/appkit/CompletionGroup.h"
#include "platform/appkit/DeferredTarget.h"
#include "platform/appkit/TimingFunction.h"
#include "platform/appkit/View.h"

#include <QPointer>

#include <cstdint>
#include <memory>
#include <vector>

namespace appkit {

class Layer;

// Moves running view animations along and finishes layer animations, about sixty times a
// second on MainThread's clock while anything runs. With a test clock, advancing the clock
// and processing pending main-thread calls moves everything to that moment.
class AnimationDriver : public DeferredTarget {
public:
  static constexpr double kFrameInterval = 1.0 / 60.0;

  static AnimationDriver& shared();

  // Shows `property` of `view` going from `from` to `to`, replacing a running animation of
  // the same property. Each of `groups` waits for it.
  void animateView(View& view, ViewProperty property, AnimationValue from, AnimationValue to,
                   double duration, const TimingFunction& timing,
                   std::vector<std::shared_ptr<CompletionGroup>> groups);
  // Stops it where it is (its groups stop waiting for it).
  void cancelViewAnimation(const View* view, ViewProperty property);
  bool isAnimating(const View* view, ViewProperty property) const;
  // Whether any view or layer animation has yet to end.
  bool isRunning() const { return !views_.empty() || !layers_.empty(); }
  void forgetView(const View* view);

  // Finishes the layer's animations as they come due.
  void watchLayer(const std::shared_ptr<Layer>& layer);

  // Brings everything to the clock's present.
  void tick();

private:
  struct ViewAnimation {
    uint64_t id;
    QPointer<View> view;
    const View* identity;
    ViewProperty property;
    AnimationValue from;
    AnimationValue to;
    double begin;
    double duration;
    TimingFunction timing;
    std::vector<std::shared_ptr<CompletionGroup>> groups;
  };

  AnimationDriver() = default;
  void scheduleTick();
  bool stepView(uint64_t id, double now,
                std::vector<std::shared_ptr<CompletionGroup>>& finishedGroups);

  std::vector<ViewAnimation> views_;
  std::vector<std::weak_ptr<Layer>> layers_;
  uint64_t nextId_ = 1;
  bool tickScheduled_ = false;
  double tickDue_ = 0;
};

} // namespace appkit
