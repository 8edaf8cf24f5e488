#pragma once

#include "platform/appkit/CompletionGroup.h"
#include "platform/appkit/TimingFunction.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace appkit {

// Groups layer changes. Transactions nest; a setting not made in the innermost one is
// taken from the enclosing ones (duration 0.25 s, default timing, actions enabled when
// none sets it). Inside an open transaction with a duration above zero and actions
// enabled, changing an animatable property of a layer that has a superlayer animates it
// from what is on screen (an implicit animation); outside, changes show at once. The
// completion block runs once, on the main loop's next pass after the commit and after
// every animation added inside the transaction (and transactions nested in it) has
// finished or been removed. Main thread only.
class Transaction {
public:
  static void begin();
  // Ignored when no transaction is open.
  static void commit();

  static double animationDuration();
  static void setAnimationDuration(double seconds);
  static TimingFunction animationTimingFunction();
  // The timing function set by an open transaction, if any.
  static std::optional<TimingFunction> explicitTimingFunction();
  static void setAnimationTimingFunction(const TimingFunction& timing);
  static bool disableActions();
  static void setDisableActions(bool disable);
  static void setCompletionBlock(std::function<void()> block);

  static bool isOpen();
  static bool implicitAnimationsEnabled();
  // The completion groups an animation added now belongs to.
  static std::vector<std::shared_ptr<CompletionGroup>> openGroups();
};

} // namespace appkit
