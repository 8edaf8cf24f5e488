/*
 * Keeps the open transactions on a stack, where begin pushes a frame and commit pops it. Setters
 * write to the top frame and do nothing when the stack is empty, while getters search from the top
 * down and fall back to a default. Animations can join the completion groups of the open frames,
 * and commit closes the group of the frame it pops.
 */
#include "platform/appkit/Transaction.h"

namespace appkit {
namespace {

struct Frame {
  std::optional<double> duration;
  std::optional<TimingFunction> timing;
  std::optional<bool> disableActions;
  std::shared_ptr<CompletionGroup> group = std::make_shared<CompletionGroup>();
};

std::vector<Frame>& frames() {
  static std::vector<Frame> stack;
  return stack;
}

template <typename T, typename Member> std::optional<T> lookup(Member member) {
  const auto& stack = frames();
  // The test is on whether a value was set, not on the value itself, so an inner disableActions of
  // false overrides an outer true.
  for (auto it = stack.rbegin(); it != stack.rend(); ++it)
    if ((*it).*member) return *((*it).*member);
  return std::nullopt;
}

} // namespace

void Transaction::begin() {
  frames().emplace_back();
}

void Transaction::commit() {
  if (frames().empty()) return;
  std::shared_ptr<CompletionGroup> group = frames().back().group;
  // Popped before the group is closed, so anything close sets off sees the enclosing transaction
  // as the current one. The local pointer keeps the group alive past the pop.
  frames().pop_back();
  group->close();
}

double Transaction::animationDuration() {
  return lookup<double>(&Frame::duration).value_or(0.25);
}

void Transaction::setAnimationDuration(double seconds) {
  if (!frames().empty()) frames().back().duration = seconds;
}

TimingFunction Transaction::animationTimingFunction() {
  return explicitTimingFunction().value_or(TimingFunction(TimingFunction::Name::Default));
}

std::optional<TimingFunction> Transaction::explicitTimingFunction() {
  return lookup<TimingFunction>(&Frame::timing);
}

void Transaction::setAnimationTimingFunction(const TimingFunction& timing) {
  if (!frames().empty()) frames().back().timing = timing;
}

bool Transaction::disableActions() {
  return lookup<bool>(&Frame::disableActions).value_or(false);
}

void Transaction::setDisableActions(bool disable) {
  if (!frames().empty()) frames().back().disableActions = disable;
}

void Transaction::setCompletionBlock(std::function<void()> block) {
  if (!frames().empty()) frames().back().group->setHandler(std::move(block));
}

bool Transaction::isOpen() {
  return !frames().empty();
}

bool Transaction::implicitAnimationsEnabled() {
  return isOpen() && !disableActions() && animationDuration() > 0;
}

std::vector<std::shared_ptr<CompletionGroup>> Transaction::openGroups() {
  std::vector<std::shared_ptr<CompletionGroup>> groups;
  for (const Frame& frame : frames())
    groups.push_back(frame.group);
  return groups;
}

} // namespace appkit
