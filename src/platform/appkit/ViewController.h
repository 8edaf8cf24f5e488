#pragma once

#include "platform/appkit/DeferredTarget.h"
#include "platform/appkit/View.h"

#include <QPointer>

#include <memory>

namespace appkit {

// Owns a view built on first use. Layouts are written as builders:
// a function returning the root view with its outlets, e.g.
//   struct DialogOutlets { std::unique_ptr<View> root; TextField* message; };
// and a subclass's loadView() calls it, keeps the outlets and returns the root.
// Destroying the controller destroys its view, also when the view is in a window.
class ViewController : public DeferredTarget {
public:
  ViewController() = default;
  ~ViewController() override;

  // Loads the view when needed (loadView, then viewDidLoad).
  View* view();
  // Takes the view (the previous one is destroyed unless it is the same).
  void setView(std::unique_ptr<View> view);
  bool isViewLoaded() const { return !view_.isNull(); }

protected:
  // A plain view unless overridden.
  virtual std::unique_ptr<View> loadView();
  virtual void viewDidLoad() {}

private:
  QPointer<View> view_;
};

} // namespace appkit
