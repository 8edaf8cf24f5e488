/*
 * Refuses close requests by ignoring the event, which keeps Qt from hiding the window.
 */
#include "plugins/filter/WaitingWindow.h"

#include <QCloseEvent>

namespace quorvel {

void WaitingWindow::closeEvent(QCloseEvent* event) {
  event->ignore();
}

} // namespace quorvel
