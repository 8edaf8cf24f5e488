#pragma once

#include "platform/appkit/CompletionGroup.h"
#include "platform/appkit/TimingFunction.h"

#include <functional>
#include <memory>
#include <vector>

namespace appkit {

// Settings for changes made through views' animators: duration (0.25 s unless set),
// timing and a completion handler that runs once every animation started inside the
// grouping (and groupings nested in it) has finished. Outside any grouping the animator
// uses the defaults and reports no completion. Main thread only.
class AnimationContext {
public:
  static void beginGrouping();
  // Ignored when no grouping is open.
  static void endGrouping();
  static AnimationContext& currentContext();
  // beginGrouping, `changes` with the new context, endGrouping.
  static void runAnimationGroup(const std::function<void(AnimationContext&)>& changes,
                                std::function<void()> completionHandler = {});

  double duration() const { return duration_; }
  void setDuration(double seconds) { duration_ = seconds; }
  const TimingFunction& timingFunction() const { return timing_; }
  void setTimingFunction(const TimingFunction& timing) { timing_ = timing; }
  void setCompletionHandler(std::function<void()> handler);

  // The completion groups an animation started now belongs to, innermost last.
  static std::vector<std::shared_ptr<CompletionGroup>> openGroups();

private:
  double duration_ = 0.25;
  TimingFunction timing_{TimingFunction::Name::EaseInEaseOut};
  std::shared_ptr<CompletionGroup> group_;
};

} // namespace appkit
