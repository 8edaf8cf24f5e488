#pragma once

#include <memory>

class QWidget;

namespace aperture {

// The small window the photo manager shows while the application edits the version.
class QVWaitingWindowController_0C599CF8A79645C4B5A94E36B027EE65 {
public:
  static constexpr const char* kTitle = "Lumiscope PB";

  static std::unique_ptr<QVWaitingWindowController_0C599CF8A79645C4B5A94E36B027EE65> controller();
  ~QVWaitingWindowController_0C599CF8A79645C4B5A94E36B027EE65();

  // nullptr when the host runs no widget interface.
  QWidget* window() const { return window_.get(); }

private:
  QVWaitingWindowController_0C599CF8A79645C4B5A94E36B027EE65();
  void windowDidLoad();

  std::unique_ptr<QWidget> window_;
};

} // namespace aperture
