/*
 * Runs a table column's spinner: a repeating timer moves the phase of the column's cell on by a
 * twelfth of a turn and redraws the column. When the column's window is about to close, the timer
 * and the column pointer are dropped, after which starting and animating do nothing.
 */
#include "kit/AMProgressIndicatorTableColumnController.h"

#include "platform/appkit/Window.h"

#include <cmath>

namespace kit {

double nextSpinnerPhase(double value) {
  const double next = std::fmod(value + 1.0 / 12, 1.0);
  // 11/12 + 1/12 lands a hair below 1 in floating point: that is a whole turn too.
  return next > 1 - 1e-9 ? 0 : next;
}

AMProgressIndicatorTableColumnController::AMProgressIndicatorTableColumnController(
    TableColumn* column)
    : tableColumn_(column) {
  appkit::Window* window = column ? column->tableWindow() : nullptr;
  if (!window) return;
  windowWillClose_ = foundation::NotificationCenter::defaultCenter().addObserver(
      appkit::kWindowWillCloseNotification, window, [this](const foundation::Notification&) {
        setHeartbeatTimer(nullptr);
        tableColumn_ = nullptr;
      });
}

AMProgressIndicatorTableColumnController::~AMProgressIndicatorTableColumnController() = default;

void AMProgressIndicatorTableColumnController::setHeartbeatTimer(
    std::unique_ptr<appkit::Timer> timer) {
  if (heartbeatTimer_) heartbeatTimer_->invalidate();
  heartbeatTimer_ = std::move(timer);
}

void AMProgressIndicatorTableColumnController::startAnimation() {
  // A second start keeps the running timer. The cell's delay is read only here, so a new delay
  // needs a stop and a start.
  if (heartbeatTimer_ || !tableColumn_) return;
  setHeartbeatTimer(appkit::Timer::scheduledTimer(tableColumn_->dataCell().animationDelay(), true,
                                                  [this](appkit::Timer&) { animate(); }));
}

void AMProgressIndicatorTableColumnController::stopAnimation() {
  setHeartbeatTimer(nullptr);
  // One last step after the timer is gone, which also repaints the column if its window is
  // visible.
  animate();
}

void AMProgressIndicatorTableColumnController::animate() {
  if (!tableColumn_) return;
  appkit::Window* window = tableColumn_->tableWindow();
  // While the window is hidden the timer keeps firing but the phase stands still.
  if (!window || !window->isVisible()) return;
  AMIndeterminateProgressIndicatorCell& cell = tableColumn_->dataCell();
  cell.setDoubleValue(nextSpinnerPhase(cell.doubleValue()));
  tableColumn_->displayColumn();
}

} // namespace kit
