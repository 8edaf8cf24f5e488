#pragma once

#include "sharing/SmugMugUploadViewController.h"

#include "kit/LXDialog.h"

#include <QMetaObject>

#include <memory>
#include <string>

namespace sharing {

// The SmugMug upload window: the upload view in an in-window dialog with a close button over
// the main window. One is open at a time; closing it (or the main window going away, or the
// application quitting) stops its requests and releases it.
class SmugMugUploadWindow : private kit::LXDialogDelegate {
public:
  // Installs the application's road to the window.
  static void install();
  // Opens the window over `host`; while one is open, nothing new opens.
  static void smugMugInWindow(appkit::View& host, std::shared_ptr<const graphics::NSImage> image,
                              const std::string& imageName, const std::string& apiKey,
                              const std::string& apiSecret);
  // The open window, if any.
  static SmugMugUploadWindow* current();
  static void closeCurrent();

  ~SmugMugUploadWindow() override;
  SmugMugUploadViewController& controller() { return *controller_; }
  kit::LXDialog& dialog() { return *dialog_; }

private:
  SmugMugUploadWindow(std::unique_ptr<SmugMugUploadViewController> controller, appkit::View& host);
  void destructiveButtonClickInDialog(kit::LXDialog&) override;

  std::unique_ptr<SmugMugUploadViewController> controller_;
  std::unique_ptr<kit::LXDialog> dialog_;
  QMetaObject::Connection hostGone_;
  QMetaObject::Connection quitting_;
};

} // namespace sharing
