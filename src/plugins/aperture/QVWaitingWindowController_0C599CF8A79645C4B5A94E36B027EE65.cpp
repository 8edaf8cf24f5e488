/*
 * Builds a small titled window with one label, or no window at all when the host has no
 * QApplication, in which case window() gives nullptr.
 */
#include "plugins/aperture/QVWaitingWindowController_0C599CF8A79645C4B5A94E36B027EE65.h"

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

namespace aperture {

std::unique_ptr<QVWaitingWindowController_0C599CF8A79645C4B5A94E36B027EE65>
QVWaitingWindowController_0C599CF8A79645C4B5A94E36B027EE65::controller() {
  return std::unique_ptr<QVWaitingWindowController_0C599CF8A79645C4B5A94E36B027EE65>(
      new QVWaitingWindowController_0C599CF8A79645C4B5A94E36B027EE65);
}

QVWaitingWindowController_0C599CF8A79645C4B5A94E36B027EE65::
    QVWaitingWindowController_0C599CF8A79645C4B5A94E36B027EE65() {
  // A host without a widget interface gets no window.
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
  // The window has no parent and belongs to window_; the layout and label are its children and are
  // deleted with it.
  window_ = std::make_unique<QWidget>();
  auto* layout = new QVBoxLayout(window_.get());
  layout->setContentsMargins(24, 20, 24, 20);
  layout->addWidget(new QLabel("Editing in Lumiscope PB...", window_.get()));
  windowDidLoad();
}

// Defined here because the header only forward-declares QWidget, and deleting window_ needs the
// complete type.
QVWaitingWindowController_0C599CF8A79645C4B5A94E36B027EE65::
    ~QVWaitingWindowController_0C599CF8A79645C4B5A94E36B027EE65() = default;

void QVWaitingWindowController_0C599CF8A79645C4B5A94E36B027EE65::windowDidLoad() {
  // Dereferences window_ unchecked, so it must run after the window is created.
  window_->setWindowTitle(kTitle);
}

} // namespace aperture
