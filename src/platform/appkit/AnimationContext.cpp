/*
 * Keeps a stack of animation settings, one entry for each open grouping, with the innermost at the
 * back. A grouping's completion group is created on begin and closed on end, so each begin needs
 * its matching end. With the stack empty, callers get default settings without a completion group.
 */
#include "platform/appkit/AnimationContext.h"

#include <deque>

namespace appkit {
namespace {

// A deque keeps references to its other elements valid while nested groupings push and pop at the
// end, so the context passed to `changes` survives them.
std::deque<AnimationContext>& stack() {
  static std::deque<AnimationContext> contexts;
  return contexts;
}

// Reset on each call, so settings made outside a grouping do not carry over to the next caller.
AnimationContext& outsideContext() {
  static AnimationContext context;
  context = AnimationContext();
  return context;
}

} // namespace

void AnimationContext::beginGrouping() {
  AnimationContext context;
  context.group_ = std::make_shared<CompletionGroup>();
  stack().push_back(std::move(context));
}

void AnimationContext::endGrouping() {
  if (stack().empty()) return;
  std::shared_ptr<CompletionGroup> group = stack().back().group_;
  // Popped before closing, so code run by the close already sees the enclosing grouping as
  // current.
  stack().pop_back();
  if (group) group->close();
}

AnimationContext& AnimationContext::currentContext() {
  return stack().empty() ? outsideContext() : stack().back();
}

void AnimationContext::runAnimationGroup(const std::function<void(AnimationContext&)>& changes,
                                         std::function<void()> completionHandler) {
  beginGrouping();
  AnimationContext& context = currentContext();
  if (completionHandler) context.setCompletionHandler(std::move(completionHandler));
  if (changes) changes(context);
  endGrouping();
}

void AnimationContext::setCompletionHandler(std::function<void()> handler) {
  if (group_) group_->setHandler(std::move(handler));
}

std::vector<std::shared_ptr<CompletionGroup>> AnimationContext::openGroups() {
  std::vector<std::shared_ptr<CompletionGroup>> groups;
  for (const AnimationContext& context : stack())
    if (context.group_) groups.push_back(context.group_);
  return groups;
}

} // namespace appkit
