/*
 * Animates and draws a busy spinner or a progress pie. startAnimation() marks the view as
 * animating, and runAnimation() starts a worker thread or a timer once there is a window; both
 * call animateStep(), which fades the fins, moves the leading one and requests a redisplay.
 * drawRect() works from copies of the colours, because the worker may change them meanwhile under
 * finsMutex_. Setting a value switches to the pie and ends the spin.
 */
#include "kit/QVAbstractProgressIndicator.h"

#include "platform/appkit/BezierPath.h"
#include "platform/appkit/GraphicsContext.h"
#include "platform/appkit/Window.h"

#include <QMetaObject>

#include <algorithm>
#include <cassert>
#include <chrono>
#include <condition_variable>
#include <cstdio>

namespace kit {

using appkit::Color;
using appkit::Point;
using appkit::Rect;

namespace {

constexpr double kStoppedFinAlpha = 0.15;
constexpr double kHiddenFloorAlpha = 0.01;
// Applied to each fin's alpha at each step: a fin that led at alpha 1 is down to about 0.17 after
// eleven steps, just above kStoppedFinAlpha, when its turn to lead comes again.
constexpr double kFinFade = 0.85;

Color withAlpha(Color color, double alpha) {
  color.a = alpha;
  return color;
}

} // namespace

QVAbstractProgressIndicator::QVAbstractProgressIndicator(const Rect& frame)
    : View(frame), finColors_(size_t(numFins_), Color::clear()) {}

// The worker uses this object, so it must be joined before any member is destroyed.
QVAbstractProgressIndicator::~QVAbstractProgressIndicator() {
  haltAnimation();
}

void QVAbstractProgressIndicator::setStyle(int style) {
  if (style != kSpinningStyle) {
    std::fprintf(stderr, "QVAbstractProgressIndicator: Non-spinning styles not available.\n");
    assert(false && "Non-spinning styles not available.");
  }
}

void QVAbstractProgressIndicator::startAnimation() {
  if (!isIndeterminate_ || isAnimating_) return;
  // Clears any leftover worker or timer. It also hides the view when that is not displayed while
  // stopped, which is why setHidden(false) has to come later.
  stopAnimation();
  isAnimating_ = true;
  {
    std::lock_guard lock(finsMutex_);
    // The first step counts down from here, so the spin begins with fin 0 leading.
    position_ = 1;
  }
  if (!displayedWhenStopped_) setHidden(false);
  // Without a window the view stays marked as animating, and viewDidMoveToWindow() starts the spin
  // later.
  if (window()) runAnimation();
}

void QVAbstractProgressIndicator::runAnimation() {
  haltAnimation();
  if (usesThreadedAnimation_) {
    // With twelve fins this is 50,000 microseconds, the same pace as kTimerInterval, and one turn
    // takes 0.6 seconds.
    const int pauseMicroseconds = 600'000 / numFins_;
    animationThread_ = std::jthread([this, pauseMicroseconds](std::stop_token stop) {
      std::mutex sleepMutex;
      std::condition_variable_any wake;
      while (!stop.stop_requested()) {
        animateStep();
        std::unique_lock lock(sleepMutex);
        // The predicate is never true, so the wait ends on the timeout or on a stop request, and a
        // spurious wake-up does not speed up the spin.
        wake.wait_for(lock, stop, std::chrono::microseconds(pauseMicroseconds),
                      [] { return false; });
      }
    });
  } else {
    animationTimer_ = appkit::Timer::scheduledTimer(kTimerInterval, true,
                                                    [this](appkit::Timer&) { animateStep(); });
  }
}

// Must not be called with finsMutex_ held: the worker takes that mutex in animateStep(), so the
// join would never return.
void QVAbstractProgressIndicator::haltAnimation() {
  if (animationThread_.joinable()) {
    // The worker sleeps interruptibly, so joining takes no longer than one step.
    animationThread_.request_stop();
    animationThread_.join();
  }
  animationTimer_.reset();
}

void QVAbstractProgressIndicator::stopAnimation() {
  isAnimating_ = false;
  if (!displayedWhenStopped_) setHidden(true);
  haltAnimation();
  setNeedsDisplay();
}

void QVAbstractProgressIndicator::animateStep() {
  {
    std::lock_guard lock(finsMutex_);
    // Counts down and wraps from 0 to 11, against the direction in which drawRect() rotates from
    // fin to fin.
    position_ = position_ == 0 ? numFins_ - 1 : position_ - 1;
    const double floor = displayedWhenStopped_ ? kStoppedFinAlpha : kHiddenFloorAlpha;
    for (Color& fin : finColors_)
      fin.a = std::max(kFinFade * fin.a, floor);
    // Set after the fade, so the leading fin shows the full foreground colour.
    finColors_[size_t(position_)] = foreColor_;
  }
  // Called with the mutex released: on the timer path the redisplay request runs at once, and
  // drawing locks the same non-recursive mutex.
  requestRedisplay();
}

void QVAbstractProgressIndicator::requestRedisplay() {
  // Widgets repaint on the main thread only: the worker hands the redisplay over, and a
  // queued call dies with the view.
  QMetaObject::invokeMethod(
      this, [this] { setNeedsDisplay(); }, Qt::AutoConnection);
}

// Leaving the window ends the animation for good, so a view put back needs a new startAnimation().
// A view started before it had a window begins to spin here.
void QVAbstractProgressIndicator::viewDidMoveToWindow() {
  if (!window()) {
    if (isAnimating_) stopAnimation();
  } else if (isAnimating_) {
    runAnimation();
  }
}

Color QVAbstractProgressIndicator::color() const {
  std::lock_guard lock(finsMutex_);
  return foreColor_;
}

void QVAbstractProgressIndicator::setColor(const Color& color) {
  {
    std::lock_guard lock(finsMutex_);
    foreColor_ = color;
    for (Color& fin : finColors_)
      fin = withAlpha(color, fin.a);
  }
  setNeedsDisplay();
}

void QVAbstractProgressIndicator::setBackgroundColor(const Color& color) {
  backColor_ = color;
  setNeedsDisplay();
}

void QVAbstractProgressIndicator::setDrawsBackground(bool draws) {
  drawsBackground_ = draws;
  setNeedsDisplay();
}

void QVAbstractProgressIndicator::setIndeterminate(bool indeterminate) {
  isIndeterminate_ = indeterminate;
  if (!indeterminate && isAnimating_) stopAnimation();
  setNeedsDisplay();
}

void QVAbstractProgressIndicator::setDoubleValue(double value) {
  if (isIndeterminate_) setIndeterminate(false);
  currentValue_ = value;
  setNeedsDisplay();
}

void QVAbstractProgressIndicator::setMaxValue(double value) {
  maxValue_ = value;
  setNeedsDisplay();
}

void QVAbstractProgressIndicator::setUsesThreadedAnimation(bool threaded) {
  if (threaded == usesThreadedAnimation_) return;
  usesThreadedAnimation_ = threaded;
  if (isAnimating_) {
    // The stop must come first, since startAnimation() returns at once while isAnimating_ is set.
    // It ends the old mechanism whichever it was, as haltAnimation() handles both thread and
    // timer.
    stopAnimation();
    startAnimation();
  }
}

void QVAbstractProgressIndicator::setDisplayedWhenStopped(bool displayed) {
  displayedWhenStopped_ = displayed;
  if (!isAnimating_) setHidden(!displayed);
  setNeedsDisplay();
}

int QVAbstractProgressIndicator::position() const {
  std::lock_guard lock(finsMutex_);
  return position_;
}

std::vector<Color> QVAbstractProgressIndicator::finColors() const {
  std::lock_guard lock(finsMutex_);
  return finColors_;
}

void QVAbstractProgressIndicator::drawRect(const Rect&, appkit::GraphicsContext& context) {
  const Rect area = bounds();
  const double size = std::min(area.width(), area.height());
  if (drawsBackground_) {
    context.setFillColor(backColor_);
    context.fillRect(area);
  }
  context.saveGState();
  context.translate(area.midX(), area.midY());
  const Color foreground = color();

  if (!isIndeterminate_) {
    const double lineWidth = 0.01 * size + 1.0;
    // Dividing by 2.1 instead of 2 leaves a small margin: at size 32 the line is 1.32 wide and the
    // radius about 14.6, so the stroke ends near 15.3 of the 16 available.
    const double radius = (size - lineWidth) / 2.1;
    appkit::BezierPath circle =
        appkit::BezierPath::oval(Rect(-radius, -radius, 2 * radius, 2 * radius));
    circle.setLineWidth(lineWidth);
    context.setColor(foreground);
    context.strokePath(circle);
    // A value of 25 out of 100 gives 0.25, and the arc runs from 90 to 0 degrees, a quarter turn.
    // A maximum of zero counts as no progress.
    const double fraction = maxValue_ != 0 ? currentValue_ / maxValue_ : 0;
    appkit::BezierPath pie;
    pie.moveTo(Point{0, 0});
    pie.appendArc(Point{0, 0}, radius, 90, 90 - 360 * fraction, true);
    pie.closePath();
    context.fillPath(pie);
  } else {
    const std::vector<Color> fins = finColors();
    // One fin, drawn repeatedly under a growing rotation. At size 32 it reaches from 7.5 to 13.5
    // from the centre and is 2.75 wide.
    appkit::BezierPath fin =
        appkit::BezierPath::line(Point{0, 0.234375 * size}, Point{0, 0.421875 * size});
    fin.setLineWidth(0.0859375 * size);
    fin.setLineCap(appkit::LineCap::Round);
    for (int i = 0; i < numFins_; ++i) {
      context.setStrokeColor(isAnimating_ ? fins[size_t(i)]
                                          : withAlpha(foreground, kStoppedFinAlpha));
      context.strokePath(fin);
      context.rotate(2 * M_PI / numFins_);
    }
  }
  context.restoreGState();
}

} // namespace kit
