/*
 * Steps view animations and layers from one repeating tick on the main thread. Starting an
 * animation or watching a layer schedules the tick, and each tick schedules the next while work
 * remains. View values are computed here, whereas a layer advances its own animations and reports
 * whether it still needs ticks. Completion groups are retained when a view animation starts and
 * released when it ends, is cancelled or loses its view. A release can run outside code, so it
 * comes after the lists have been updated.
 */
#include "platform/appkit/AnimationDriver.h"

#include "platform/appkit/Layer.h"
#include "platform/foundation/MainThread.h"

#include <algorithm>

namespace appkit {

using foundation::MainThread;

AnimationDriver& AnimationDriver::shared() {
  // Never destroyed: views and layers may go away during static destruction.
  static AnimationDriver* driver = new AnimationDriver;
  return *driver;
}

void AnimationDriver::animateView(View& view, ViewProperty property, AnimationValue from,
                                  AnimationValue to, double duration, const TimingFunction& timing,
                                  std::vector<std::shared_ptr<CompletionGroup>> groups) {
  cancelViewAnimation(&view, property);
  for (auto& group : groups)
    group->retain();
  views_.push_back(ViewAnimation{nextId_++, &view, &view, property, from, std::move(to),
                                 MainThread::now(), duration, timing, std::move(groups)});
  // Shows the start value at once instead of leaving the old one up until the first tick.
  view.setPresentationValue(property, from);
  scheduleTick();
}

void AnimationDriver::cancelViewAnimation(const View* view, ViewProperty property) {
  auto it = std::find_if(views_.begin(), views_.end(), [&](const ViewAnimation& a) {
    return a.identity == view && a.property == property;
  });
  if (it == views_.end()) return;
  // The groups are moved out before the erase destroys the record, and released last because a
  // completion handler may start or cancel animations and so change `views_`.
  auto groups = std::move(it->groups);
  views_.erase(it);
  for (auto& group : groups)
    group->release();
}

bool AnimationDriver::isAnimating(const View* view, ViewProperty property) const {
  return std::any_of(views_.begin(), views_.end(), [&](const ViewAnimation& a) {
    return a.identity == view && a.property == property;
  });
}

void AnimationDriver::forgetView(const View* view) {
  std::vector<std::shared_ptr<CompletionGroup>> groups;
  // Matches on the raw `identity` pointer, which is only compared and never dereferenced, so
  // records are found even after the QPointer has been cleared by the view's destruction.
  std::erase_if(views_, [&](ViewAnimation& a) {
    if (a.identity != view) return false;
    for (auto& group : a.groups)
      groups.push_back(group);
    return true;
  });
  for (auto& group : groups)
    group->release();
}

void AnimationDriver::watchLayer(const std::shared_ptr<Layer>& layer) {
  if (!layer) return;
  for (const auto& watched : layers_)
    if (watched.lock() == layer) {
      scheduleTick();
      return;
    }
  layers_.push_back(layer);
  scheduleTick();
}

void AnimationDriver::scheduleTick() {
  const double now = MainThread::now();
  // A pending tick far ahead means the clock was set back (a test clock): schedule anew.
  if (tickScheduled_ && tickDue_ <= now + kFrameInterval) return;
  cancelPrevious(*this, "tick");
  tickScheduled_ = true;
  tickDue_ = now + kFrameInterval;
  performAfter(*this, "tick", kFrameInterval, [this] { tick(); });
}

// One step of one view animation, looked up again by id because earlier steps may have
// run code that cancelled or replaced it. True when it finished.
bool AnimationDriver::stepView(uint64_t id, double now,
                               std::vector<std::shared_ptr<CompletionGroup>>& finishedGroups) {
  auto it = std::find_if(views_.begin(), views_.end(),
                         [id](const ViewAnimation& a) { return a.id == id; });
  if (it == views_.end()) return false;
  // The view is gone: there is nothing to show, but the groups must still be released or their
  // handlers would wait forever.
  if (!it->view) {
    for (auto& group : it->groups)
      finishedGroups.push_back(group);
    views_.erase(it);
    return true;
  }
  // Begun at 10 with a duration of 0.25, an animation is at 0.4 when the clock reads 10.1.
  const double t = it->duration > 0 ? (now - it->begin) / it->duration : 1.0;
  QPointer<View> view = it->view;
  const ViewProperty property = it->property;
  if (t >= 1) {
    // Copied out because the erase destroys the record. The end value is set exactly, without
    // going through the timing function.
    AnimationValue to = it->to;
    for (auto& group : it->groups)
      finishedGroups.push_back(group);
    views_.erase(it);
    view->setPresentationValue(property, to);
    return true;
  }
  const AnimationValue value = interpolate(it->from, it->to, it->timing.apply(t));
  view->setPresentationValue(property, value);
  return false;
}

void AnimationDriver::tick() {
  // Cleared first, so that code run during this tick can schedule the next one.
  tickScheduled_ = false;
  const double now = MainThread::now();

  // Works from a snapshot of ids, since setting a value may add or remove entries in `views_`.
  // Animations started meanwhile wait for the next tick.
  std::vector<uint64_t> ids;
  for (const ViewAnimation& animation : views_)
    ids.push_back(animation.id);
  std::vector<std::shared_ptr<CompletionGroup>> finishedGroups;
  for (uint64_t id : ids)
    stepView(id, now, finishedGroups);

  // Strong references keep the layers alive while they advance, keep the raw pointers in `idle`
  // valid, and leave `layers_` free to change during the loop.
  std::vector<std::shared_ptr<Layer>> layers;
  std::erase_if(layers_, [&](const std::weak_ptr<Layer>& weak) {
    std::shared_ptr<Layer> layer = weak.lock();
    if (!layer) return true;
    layers.push_back(std::move(layer));
    return false;
  });
  std::vector<const Layer*> idle;
  for (const auto& layer : layers)
    if (!layer->advanceAnimations(now)) idle.push_back(layer.get());
  std::erase_if(layers_, [&](const std::weak_ptr<Layer>& weak) {
    std::shared_ptr<Layer> layer = weak.lock();
    return !layer || std::find(idle.begin(), idle.end(), layer.get()) != idle.end();
  });

  // Released once everything has moved to `now`, so handlers see the whole tick's result. What
  // they start is counted by the check below.
  for (auto& group : finishedGroups)
    group->release();
  if (!views_.empty() || !layers_.empty()) scheduleTick();
}

} // namespace appkit
