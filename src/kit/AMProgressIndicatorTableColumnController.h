#pragma once

#include "kit/AMIndeterminateProgressIndicatorCell.h"

#include "platform/appkit/Timer.h"
#include "platform/foundation/NotificationCenter.h"

#include <memory>

namespace appkit {
class Window;
}

namespace kit {

// Animates a table column of spinners: one timer advances the column's shared spinner
// cell by a twelfth of a turn and redisplays the column, so every row spins together.
class AMProgressIndicatorTableColumnController {
public:
  // What the controller needs of the column; not owned.
  class TableColumn {
  public:
    virtual ~TableColumn() = default;
    virtual AMIndeterminateProgressIndicatorCell& dataCell() = 0;
    // The window of the column's table, or nullptr.
    virtual appkit::Window* tableWindow() const = 0;
    // Redisplays the column's rectangle.
    virtual void displayColumn() = 0;
  };

  explicit AMProgressIndicatorTableColumnController(TableColumn* column);
  ~AMProgressIndicatorTableColumnController();

  TableColumn* tableColumn() const { return tableColumn_; }
  void startAnimation();
  // Stops the timer and runs one last tick.
  void stopAnimation();
  appkit::Timer* heartbeatTimer() const { return heartbeatTimer_.get(); }
  // Replacing the timer invalidates the old one.
  void setHeartbeatTimer(std::unique_ptr<appkit::Timer> timer);
  // One tick: advances the spinners while the table's window is visible.
  void animate();

private:
  TableColumn* tableColumn_;
  std::unique_ptr<appkit::Timer> heartbeatTimer_;
  foundation::ObserverToken windowWillClose_;
};

// The next phase of a spinner: a twelfth of a turn on, wrapping at a whole turn.
double nextSpinnerPhase(double value);

} // namespace kit
