#pragma once

#include "platform/appkit/LayerPresentation.h"
#include "platform/appkit/TimingFunction.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace appkit {

class Animation;

// Told when an animation added to a layer stops: `finished` is false when it was removed
// or replaced before its end. Not owned by the animation: it must outlive it or be cleared.
class AnimationDelegate {
public:
  virtual ~AnimationDelegate() = default;
  virtual void animationDidStop(const Animation& animation, bool finished) {}
};

// What a layer shows of an animation outside its active time.
enum class FillMode { Removed, Forwards, Backwards, Both };

// An animation of layer values. Layers keep a copy of what is added to them.
class Animation {
public:
  virtual ~Animation() = default;
  virtual std::shared_ptr<Animation> copy() const = 0;

  // Seconds; 0 takes the transaction's duration when added.
  double duration() const { return duration_; }
  void setDuration(double seconds) { duration_ = seconds; }
  // Unset: the open transaction's timing function when added, else linear.
  const std::optional<TimingFunction>& timingFunction() const { return timing_; }
  void setTimingFunction(const TimingFunction& timing) { timing_ = timing; }
  FillMode fillMode() const { return fillMode_; }
  void setFillMode(FillMode mode) { fillMode_ = mode; }
  bool isRemovedOnCompletion() const { return removedOnCompletion_; }
  void setRemovedOnCompletion(bool removed) { removedOnCompletion_ = removed; }
  AnimationDelegate* delegate() const { return delegate_; }
  void setDelegate(AnimationDelegate* delegate) { delegate_ = delegate; }

  // ---- for the layer ----
  // Takes missing start values from what is shown now.
  virtual void resolveStartValues(const LayerPresentation& shown) = 0;
  // Writes the values `elapsed` seconds in (clamped to the duration) into `values`;
  // missing end values are the model's.
  virtual void apply(double elapsed, const LayerPresentation& model,
                     LayerPresentation& values) const = 0;

protected:
  // The timed fraction for `elapsed` seconds into `duration`.
  double progress(double elapsed, double duration) const;

  double duration_ = 0;
  std::optional<TimingFunction> timing_;
  FillMode fillMode_ = FillMode::Removed;
  bool removedOnCompletion_ = true;
  AnimationDelegate* delegate_ = nullptr;
};

} // namespace appkit
