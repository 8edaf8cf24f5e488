#pragma once

#include "platform/appkit/Timer.h"
#include "platform/appkit/View.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kit {

// A drawn progress indicator: twelve fins spinning (indeterminate) or a pie filling
// clockwise from 12 o'clock (determinate). The spin runs on a worker thread of its own,
// or on a main-loop timer when threaded animation is off; it only runs while the view is
// in a window. Main thread only, except for the worker's stepping.
class QVAbstractProgressIndicator : public appkit::View {
public:
  static constexpr int kSpinningStyle = 1;
  static constexpr double kTimerInterval = 0.05;

  explicit QVAbstractProgressIndicator(const appkit::Rect& frame = {});
  ~QVAbstractProgressIndicator() override;

  void startAnimation();
  void stopAnimation();
  bool isAnimating() const { return isAnimating_; }
  // Only the spinning style exists; another style is a programming error.
  void setStyle(int style);

  appkit::Color color() const;
  void setColor(const appkit::Color& color);
  appkit::Color backgroundColor() const { return backColor_; }
  void setBackgroundColor(const appkit::Color& color);
  bool drawsBackground() const { return drawsBackground_; }
  void setDrawsBackground(bool draws);
  bool isIndeterminate() const { return isIndeterminate_; }
  void setIndeterminate(bool indeterminate);
  double doubleValue() const { return currentValue_; }
  // Makes the indicator determinate.
  void setDoubleValue(double value);
  double maxValue() const { return maxValue_; }
  void setMaxValue(double value);
  bool usesThreadedAnimation() const { return usesThreadedAnimation_; }
  void setUsesThreadedAnimation(bool threaded);
  bool isDisplayedWhenStopped() const { return displayedWhenStopped_; }
  void setDisplayedWhenStopped(bool displayed);

  // The leading fin and every fin's colour, as the next drawing will show them.
  int position() const;
  std::vector<appkit::Color> finColors() const;

  void drawRect(const appkit::Rect& dirtyRect, appkit::GraphicsContext& context) override;
  void viewDidMoveToWindow() override;

private:
  void runAnimation();
  void haltAnimation();
  // One step of the spin; safe on the worker thread.
  void animateStep();
  void requestRedisplay();

  const int numFins_ = 12;
  mutable std::mutex finsMutex_; // guards position_, finColors_ and foreColor_
  int position_ = 0;
  std::vector<appkit::Color> finColors_;
  appkit::Color foreColor_ = appkit::Color::black();
  appkit::Color backColor_ = appkit::Color::clear();
  bool isAnimating_ = false;
  bool drawsBackground_ = false;
  std::atomic<bool> displayedWhenStopped_ = true; // read by the worker
  bool usesThreadedAnimation_ = true;
  bool isIndeterminate_ = true;
  double currentValue_ = 0;
  double maxValue_ = 100;
  std::unique_ptr<appkit::Timer> animationTimer_;
  std::jthread animationThread_;
};

} // namespace kit
