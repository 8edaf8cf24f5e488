/*
 * Keeps a tree of layers with model values, drawn contents and running animations. A setter
 * changes the model at once and may add an implicit animation; presentationLayer then computes the
 * values to show by applying the running animations to a copy of the model. Changes end in
 * changed(), which alerts the host at the root of the tree. Superlayers own their sublayers, and
 * the link upwards is a plain pointer cleared on removal or destruction. Animations end by being
 * replaced, removed or advanced past their duration; their delegates and completion groups are
 * told only after running_ is up to date.
 */
#include "platform/appkit/Layer.h"

#include "platform/appkit/AnimationDriver.h"
#include "platform/appkit/Autoresizing.h"
#include "platform/appkit/BasicAnimation.h"
#include "platform/appkit/GraphicsContext.h"
#include "platform/appkit/LayerBacking.h"
#include "platform/appkit/Transaction.h"
#include "platform/foundation/MainThread.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace appkit {

Layer::Layer() = default;

Layer::~Layer() {
  // Gives back the groups retained in addAnimation, which would otherwise stay held. Delegates are
  // not told.
  for (Running& running : running_)
    for (auto& group : running.groups)
      group->release();
  // Others may still own a sublayer, so its pointer to this layer must not outlive it.
  for (auto& sublayer : sublayers_)
    sublayer->superlayer_ = nullptr;
}

// ---- model changes --------------------------------------------------------------------------

template <typename Assign> void Layer::change(const char* keyPath, Assign assign) {
  // Only layers inside a tree animate implicitly; a root or detached layer takes its new value at
  // once.
  const bool animate = superlayer_ && Transaction::implicitAnimationsEnabled();
  // Must be read before the assignment. Starting from the shown value avoids a jump: if a fade
  // from 1 to 0 shows 0.5 when opacity is set back to 1, the new animation runs from 0.5 to 1.
  const AnimationValue shownBefore =
      animate ? presentationLayer().valueForKeyPath(keyPath) : AnimationValue{};
  const AnimationValue modelBefore = model_.valueForKeyPath(keyPath);
  assign();
  // Setting an equal value starts nothing. The key path doubles as the key, so a new implicit
  // animation replaces the running one for the same property.
  if (animate && model_.valueForKeyPath(keyPath) != modelBefore) {
    BasicAnimation implicit(keyPath);
    implicit.setFromValue(shownBefore);
    implicit.setDuration(Transaction::animationDuration());
    implicit.setTimingFunction(Transaction::animationTimingFunction());
    addAnimation(implicit, keyPath);
  }
  changed();
}

// Only the root's host is asked to redraw; in a tree without a host this does nothing.
void Layer::changed() {
  const Layer* root = this;
  while (root->superlayer_)
    root = root->superlayer_;
  if (root->host_) root->host_->layerTreeNeedsDisplay();
}

void Layer::setBounds(const Rect& bounds) {
  const Size oldSize = model_.bounds.size;
  change("bounds", [&] { model_.bounds = bounds; });
  // Runs after the assignment because resizeSublayers reads the new size from the model. Moving
  // only the bounds' origin leaves sublayers alone.
  if (oldSize != bounds.size) resizeSublayers(oldSize);
}

void Layer::setPosition(Point position) {
  change("position", [&] { model_.position = position; });
}

void Layer::setAnchorPoint(Point anchorPoint) {
  change("anchorPoint", [&] { model_.anchorPoint = anchorPoint; });
}

void Layer::setFrame(const Rect& frame) {
  const Rect f = frame.standardized();
  // The bounds' origin is kept. A frame of (10, 20, 100, 50) with anchor (0.5, 0.5) gives position
  // (60, 45). Size and position animate under separate keys.
  setBounds(Rect(model_.bounds.origin, f.size));
  setPosition(
      {f.minX() + model_.anchorPoint.x * f.width(), f.minY() + model_.anchorPoint.y * f.height()});
}

void Layer::setAffineTransform(const AffineTransform& transform) {
  change("transform", [&] { model_.transform = transform; });
}

void Layer::setZPosition(double z) {
  change("zPosition", [&] { model_.zPosition = z; });
}

void Layer::setOpacity(double opacity) {
  // Clamping inside the assignment lets change compare the stored values: 1.5 on an opaque layer
  // is no change.
  change("opacity", [&] { model_.opacity = std::clamp(opacity, 0.0, 1.0); });
}

void Layer::setHidden(bool hidden) {
  // Not part of the animated model, so it takes effect without a transition.
  hidden_ = hidden;
  changed();
}

void Layer::setContents(graphics::ImageRef contents) {
  contents_ = std::move(contents);
  changed();
}

void Layer::setContentsScale(double scale) {
  // Also turns away NaN. Only a layer with a delegate needs drawing again at the new scale.
  if (!(scale > 0) || scale == contentsScale_) return;
  contentsScale_ = scale;
  if (delegate_) setNeedsDisplay();
}

void Layer::setMasksToBounds(bool masks) {
  masksToBounds_ = masks;
  changed();
}

void Layer::setCornerRadius(double radius) {
  change("cornerRadius", [&] { model_.cornerRadius = std::max(0.0, radius); });
}

void Layer::setBorderWidth(double width) {
  borderWidth_ = std::max(0.0, width);
  changed();
}

void Layer::setBorderColor(const Color& color) {
  borderColor_ = color;
  changed();
}

void Layer::setBackgroundColor(std::optional<Color> color) {
  change("backgroundColor", [&] { model_.backgroundColor = color; });
}

void Layer::setShadowColor(const Color& color) {
  shadowColor_ = color;
  changed();
}

void Layer::setShadowOpacity(double opacity) {
  shadowOpacity_ = std::clamp(opacity, 0.0, 1.0);
  changed();
}

void Layer::setShadowOffset(Size offset) {
  shadowOffset_ = offset;
  changed();
}

void Layer::setShadowRadius(double radius) {
  shadowRadius_ = std::max(0.0, radius);
  changed();
}

void Layer::resizeSublayers(Size oldSize) {
  // Goes through a copy, so the loop stays valid if the list changes meanwhile. Each setFrame
  // resizes that sublayer's own sublayers in turn.
  for (const auto& sublayer : std::vector<std::shared_ptr<Layer>>(sublayers_)) {
    if (sublayer->autoresizingMask_ == 0) continue;
    sublayer->setFrame(autoresizedFrame(sublayer->frame(), oldSize, model_.bounds.size,
                                        sublayer->autoresizingMask_));
  }
}

// ---- drawn contents -------------------------------------------------------------------------

void Layer::setDelegate(LayerDelegate* delegate) {
  delegate_ = delegate;
}

void Layer::setNeedsDisplay() {
  needsDisplay_ = true;
  changed();
}

void Layer::displayIfNeeded() {
  if (needsDisplay_) display();
}

void Layer::display() {
  // Cleared before drawing, so a setNeedsDisplay made while drawing is kept for the next round.
  needsDisplay_ = false;
  const Size size = model_.bounds.size;
  // Rounds up to cover a partial pixel: 10.2 points at scale 2 need 21 pixels.
  const int width = int(std::ceil(size.width * contentsScale_));
  const int height = int(std::ceil(size.height * contentsScale_));
  if (width <= 0 || height <= 0 || width > graphics::kMaxImageSide ||
      height > graphics::kMaxImageSide) {
    // With no pixels to draw or too many, the old drawing is dropped rather than kept at a stale
    // size.
    backing_.reset();
    changed();
    return;
  }
  auto backing = std::make_unique<LayerBacking>();
  backing->image = QImage(width, height, QImage::Format_ARGB32_Premultiplied);
  backing->image.fill(Qt::transparent);
  backing->size = size;
  {
    QPainter painter(&backing->image);
    // After this scale the painter counts in points, which is why the context gets the height in
    // points. The translation then puts the bounds' origin in the bottom-left corner.
    painter.scale(contentsScale_, contentsScale_);
    GraphicsContext context(painter, size.height);
    context.translate(-model_.bounds.origin.x, -model_.bounds.origin.y);
    context.clipToRect(model_.bounds);
    drawInContext(context);
  }
  // The previous drawing stays in place until the new one is complete.
  backing_ = std::move(backing);
  changed();
}

void Layer::drawInContext(GraphicsContext& context) {
  if (delegate_) delegate_->drawLayer(*this, context);
}

// ---- tree -----------------------------------------------------------------------------------

void Layer::adoptSublayer(const std::shared_ptr<Layer>& layer) {
  layer->superlayer_ = this;
  changed();
}

void Layer::addSublayer(std::shared_ptr<Layer> layer) {
  // The index is past the end and gets clamped after removal, so adding a present sublayer again
  // moves it to the front: a, b, c becomes b, c, a for a.
  insertSublayerAtIndex(std::move(layer), sublayers_.size() + 1);
}

void Layer::insertSublayerAtIndex(std::shared_ptr<Layer> layer, size_t index) {
  if (!layer || layer.get() == this) return;
  // `layer` holds a reference, so leaving its old parent cannot destroy it. The index is clamped
  // afterwards because the removal may have shortened this very list.
  layer->removeFromSuperlayer();
  index = std::min(index, sublayers_.size());
  sublayers_.insert(sublayers_.begin() + std::ptrdiff_t(index), layer);
  adoptSublayer(layer);
}

void Layer::insertSublayerBelow(std::shared_ptr<Layer> layer, const Layer* sibling) {
  if (!layer || layer.get() == this) return;
  layer->removeFromSuperlayer();
  // Searched after the removal, which would invalidate an earlier iterator. An unknown sibling
  // yields the end, placing the layer in front of the others.
  auto it = std::find_if(sublayers_.begin(), sublayers_.end(),
                         [sibling](const auto& l) { return l.get() == sibling; });
  sublayers_.insert(it, layer);
  adoptSublayer(layer);
}

void Layer::insertSublayerAbove(std::shared_ptr<Layer> layer, const Layer* sibling) {
  if (!layer || layer.get() == this) return;
  layer->removeFromSuperlayer();
  auto it = std::find_if(sublayers_.begin(), sublayers_.end(),
                         [sibling](const auto& l) { return l.get() == sibling; });
  // An unknown sibling puts the layer behind all others.
  sublayers_.insert(it == sublayers_.end() ? sublayers_.begin() : it + 1, layer);
  adoptSublayer(layer);
}

void Layer::replaceSublayer(const Layer* old, std::shared_ptr<Layer> replacement) {
  auto it = std::find_if(sublayers_.begin(), sublayers_.end(),
                         [old](const auto& l) { return l.get() == old; });
  // Without a match or a replacement the tree stays as it is.
  if (it == sublayers_.end() || !replacement) return;
  const size_t index = size_t(it - sublayers_.begin());
  std::shared_ptr<Layer> keep = *it;
  keep->removeFromSuperlayer();
  insertSublayerAtIndex(std::move(replacement), index);
}

void Layer::removeFromSuperlayer() {
  Layer* parent = superlayer_;
  if (!parent) return;
  auto it = std::find_if(parent->sublayers_.begin(), parent->sublayers_.end(),
                         [this](const auto& l) { return l.get() == this; });
  // Held until the end of this call: the superlayer may have been the last owner.
  std::shared_ptr<Layer> keep;
  if (it != parent->sublayers_.end()) {
    keep = *it;
    parent->sublayers_.erase(it);
  }
  superlayer_ = nullptr;
  // The parent reports the change, since this layer no longer has a path to the host.
  parent->changed();
}

Layer* Layer::rootLayer() {
  Layer* root = this;
  while (root->superlayer_)
    root = root->superlayer_;
  return root;
}

// ---- coordinates ----------------------------------------------------------------------------

AffineTransform Layer::toRoot() const {
  // Composes from this layer outwards and includes the root's own mapping, so "root space" is the
  // space around the root layer. Model values are used, not the ones animations show.
  AffineTransform transform;
  for (const Layer* l = this; l; l = l->superlayer_)
    transform = transform.concatenated(l->model_.toSuperlayer());
  return transform;
}

Point Layer::convertPointToLayer(Point point, const Layer* layer) const {
  const Point inRootSpace = toRoot().apply(point);
  // Without a target layer the result stays in root space. Both layers must be in the same tree
  // for the result to mean anything.
  return layer ? layer->toRoot().inverted().apply(inRootSpace) : inRootSpace;
}

Point Layer::convertPointFromLayer(Point point, const Layer* layer) const {
  const Point inRootSpace = layer ? layer->toRoot().apply(point) : point;
  return toRoot().inverted().apply(inRootSpace);
}

Rect Layer::convertRectToLayer(const Rect& rect, const Layer* layer) const {
  const AffineTransform toRootSpace = toRoot();
  // Joins both steps first, so the rectangle is mapped once, with no intermediate rectangle in
  // root space.
  const AffineTransform map =
      layer ? toRootSpace.concatenated(layer->toRoot().inverted()) : toRootSpace;
  return map.apply(rect);
}

Rect Layer::convertRectFromLayer(const Rect& rect, const Layer* layer) const {
  const AffineTransform fromSpace = layer ? layer->toRoot() : AffineTransform();
  return fromSpace.concatenated(toRoot().inverted()).apply(rect);
}

bool Layer::containsPoint(Point point) const {
  return model_.bounds.contains(point);
}

// `point` is in the superlayer's space. Sublayers are asked before this layer, and one outside
// these bounds can still be hit unless masksToBounds_ is set.
Layer* Layer::hitTest(Point point) {
  if (hidden_) return nullptr;
  const AffineTransform toSuper = model_.toSuperlayer();
  // A layer flattened by a zero scale has no way back to local coordinates and cannot be hit.
  if (!toSuper.isInvertible()) return nullptr;
  const Point local = toSuper.inverted().apply(point);
  const bool inside = containsPoint(local);
  if (masksToBounds_ && !inside) return nullptr;
  std::vector<Layer*> ordered;
  for (const auto& sublayer : sublayers_)
    ordered.push_back(sublayer.get());
  // A stable sort keeps list order for equal z, and the walk from the back meets the topmost
  // first: a at z 1, b and c at 0 are tried as a, c, b.
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const Layer* a, const Layer* b) { return a->zPosition() < b->zPosition(); });
  for (auto it = ordered.rbegin(); it != ordered.rend(); ++it)
    if (Layer* hit = (*it)->hitTest(local)) return hit;
  return inside ? this : nullptr;
}

// ---- animations -----------------------------------------------------------------------------

Layer::Stopped Layer::takeRunning(std::vector<Running>::iterator it, bool finished) {
  // Only collects what must be reported, as a callback here could change running_ in mid-update.
  // The erase invalidates iterators and references into it.
  Stopped stopped{it->animation, std::move(it->groups), finished};
  const bool alreadyReported = it->finished;
  running_.erase(it);
  // An animation held after its end has been reported already, so its delegate must not hear of it
  // twice.
  if (alreadyReported) stopped.animation = nullptr;
  return stopped;
}

void Layer::notifyStopped(std::vector<Stopped>& stopped) {
  // Delegates hear first, then the groups are released. Callers do this last, since a delegate may
  // add or remove animations.
  for (Stopped& s : stopped)
    if (s.animation && s.animation->delegate())
      s.animation->delegate()->animationDidStop(*s.animation, s.finished);
  for (Stopped& s : stopped)
    for (auto& group : s.groups)
      group->release();
}

void Layer::addAnimation(const Animation& animation, const std::string& key) {
  // The copy shields the running animation from later changes to the caller's object. Missing
  // duration and timing come from the transaction.
  std::shared_ptr<Animation> added = animation.copy();
  if (added->duration() <= 0) added->setDuration(Transaction::animationDuration());
  if (!added->timingFunction())
    if (auto timing = Transaction::explicitTimingFunction()) added->setTimingFunction(*timing);
  // Has to come before the old animation under this key is taken out, so the new one can start
  // from what is shown now.
  added->resolveStartValues(presentationLayer());

  std::vector<Stopped> stopped;
  // Animations with an empty key replace nothing and run side by side.
  if (!key.empty()) {
    auto it = std::find_if(running_.begin(), running_.end(),
                           [&](const Running& r) { return r.key == key; });
    if (it != running_.end()) stopped.push_back(takeRunning(it, false));
  }
  std::vector<std::shared_ptr<CompletionGroup>> groups = Transaction::openGroups();
  // Retained before the replaced animation's groups are released below, so a group shared by both
  // stays held throughout.
  for (auto& group : groups)
    group->retain();
  running_.push_back(
      Running{key, std::move(added), foundation::MainThread::now(), false, std::move(groups)});
  // A layer that no shared_ptr owns yields nothing here and is not watched by the driver.
  if (std::shared_ptr<Layer> self = weak_from_this().lock())
    AnimationDriver::shared().watchLayer(self);
  changed();
  notifyStopped(stopped);
}

void Layer::removeAnimationForKey(const std::string& key) {
  auto it = std::find_if(running_.begin(), running_.end(),
                         [&](const Running& r) { return r.key == key; });
  if (it == running_.end()) return;
  std::vector<Stopped> stopped{takeRunning(it, false)};
  changed();
  notifyStopped(stopped);
}

void Layer::removeAllAnimations() {
  std::vector<Stopped> stopped;
  // Empties the list completely before any delegate is called.
  while (!running_.empty())
    stopped.push_back(takeRunning(running_.begin(), false));
  changed();
  notifyStopped(stopped);
}

std::shared_ptr<const Animation> Layer::animationForKey(const std::string& key) const {
  for (const Running& running : running_)
    if (!key.empty() && running.key == key) return running.animation;
  return nullptr;
}

std::vector<std::string> Layer::animationKeys() const {
  std::vector<std::string> keys;
  for (const Running& running : running_)
    if (!running.key.empty()) keys.push_back(running.key);
  return keys;
}

bool Layer::hasRunningAnimations() const {
  return std::any_of(running_.begin(), running_.end(),
                     [](const Running& r) { return !r.finished; });
}

LayerPresentation Layer::presentationLayer() const {
  if (running_.empty()) return model_;
  const double now = foundation::MainThread::now();
  // Animations apply in the order they were added, so for the same property a later one overrides
  // an earlier one.
  LayerPresentation values = model_;
  for (const Running& running : running_) {
    const Animation& animation = *running.animation;
    double elapsed = now - running.begin;
    if (elapsed >= animation.duration()) {
      const bool holds =
          !animation.isRemovedOnCompletion() &&
          (animation.fillMode() == FillMode::Forwards || animation.fillMode() == FillMode::Both);
      // An animation past its end that does not hold is skipped, so the model value shows even
      // before advanceAnimations removes it. One that holds is evaluated at its full duration.
      if (!holds) continue;
      elapsed = animation.duration();
    }
    animation.apply(std::max(0.0, elapsed), model_, values);
  }
  return values;
}

bool Layer::advanceAnimations(double now) {
  std::vector<Stopped> stopped;
  // The index moves on only when the entry stays, because an erase brings the next one to the same
  // place.
  for (size_t i = 0; i < running_.size();) {
    Running& running = running_[i];
    if (running.finished || now - running.begin < running.animation->duration()) {
      ++i;
      continue;
    }
    if (running.animation->isRemovedOnCompletion()) {
      stopped.push_back(takeRunning(running_.begin() + std::ptrdiff_t(i), true));
    } else {
      // The entry stays to hold its final value, but it no longer counts as running, and its
      // groups go out now so that completions need not wait for its removal.
      running.finished = true;
      stopped.push_back(Stopped{running.animation, std::move(running.groups), true});
      running.groups.clear();
      ++i;
    }
  }
  changed();
  notifyStopped(stopped);
  // Asked after the callbacks, so animations started by a delegate count too.
  return hasRunningAnimations();
}

} // namespace appkit
