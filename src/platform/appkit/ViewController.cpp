/*
 * Holds a lazily loaded view through a QPointer, so a view destroyed elsewhere reads as null and
 * is loaded again.
 */
#include "platform/appkit/ViewController.h"

namespace appkit {

ViewController::~ViewController() {
  delete view_.data();
}

View* ViewController::view() {
  if (!view_) {
    setView(loadView());
    if (view_) viewDidLoad();
  }
  return view_.data();
}

void ViewController::setView(std::unique_ptr<View> view) {
  if (view && view.get() == view_.data()) {
    // Already owned here, so the parameter must not delete it.
    view.release();
    return;
  }
  delete view_.data();
  view_ = view.release();
}

std::unique_ptr<View> ViewController::loadView() {
  return std::make_unique<View>();
}

} // namespace appkit
