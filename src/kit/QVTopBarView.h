#pragma once

#include "kit/QVBackgroundView.h"

#include <QObject>

#include <functional>
#include <vector>

namespace kit {

// The main window's top bar: a background view made from its own interface builder.
class QVTopBarView : public QVBackgroundView {
public:
  static constexpr const char* kInterfaceName = "QVTopBarView";
  // Builds the interface's top-level objects for an owner (connecting its outlets).
  using InterfaceBuilder = std::function<std::vector<QObject*>(void* owner)>;

  explicit QVTopBarView(const appkit::Rect& frame = {});

  // The builder of the "QVTopBarView" interface; the main window registers it.
  static void setInterfaceBuilder(InterfaceBuilder builder);
  // Builds the interface for `owner` and answers its first top-level object that is a top
  // bar (the caller owns it), or null; the other top-level objects are discarded.
  static QVTopBarView* topBarViewWithOwner(void* owner);
};

} // namespace kit
