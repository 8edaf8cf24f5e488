#include "app/QuillframeViewController.h"

#include "app/LXDocumentController.h"
#include "app/camera/QVCameraBrowserWindowController.h"
#include "platform/appkit/Application.h"

namespace {

// Hands the camera import window's file to the main window.
class CameraImportDelegate : public kit::QVWindowControllerDelegate {
public:
  explicit CameraImportDelegate(QuillframeViewController& owner) : owner_(owner) {}
  void openImageWithUrl(const std::string& url, appkit::WindowController* controller) override {
    owner_.openImageWithUrl(url, controller);
  }

private:
  QuillframeViewController& owner_;
};

} // namespace

// The import window is made once and kept; closing it only hides it.
void QuillframeViewController::importItemClick() {
  if (!_importWindowController) {
    importDelegate_ = std::make_unique<CameraImportDelegate>(*this);
    _importWindowController = std::make_unique<app::QVCameraBrowserWindowController>();
    _importWindowController->setDelegate(importDelegate_.get());
  }
  _importWindowController->beginBrowsing();
  if (appkit::Window* window = _importWindowController->window()) {
    if (!window->isVisible()) centreOverWindow(*window);
    appkit::Application::sharedApplication().runModalForWindow(*window);
  }
}

void QuillframeViewController::openImageWithUrl(const std::string& path,
                                                appkit::WindowController* controller) {
  if (!controller || controller != _importWindowController.get()) return;
  // Pictures arriving while the save question of an earlier one is up: the newest opens
  // once it is answered, the others stay reachable in Open Recent.
  if (_savedURL && currentAlert()) {
    LXDocumentController::sharedDocumentController().noteNewRecentDocumentURL(*_savedURL);
    _savedURL = path;
    return;
  }
  openWithSavingCurrentImageURL(path);
}

void QuillframeViewController::closeModalWindows() {
  if (_importWindowController && _importWindowController->isWindowLoaded() &&
      _importWindowController->window()->isVisible())
    _importWindowController->window()->performClose();
}
