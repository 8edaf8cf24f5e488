#include "sharing/SmugMugUploadWindow.h"

#include "app/SmugMugUploadHooks.h"
#include "platform/appkit/View.h"
#include "platform/services/QVSLocalization.h"

#include <QCoreApplication>
#include <QObject>
#include <QTimer>

namespace sharing {

namespace {

std::unique_ptr<SmugMugUploadWindow>& openWindow() {
  static std::unique_ptr<SmugMugUploadWindow> window;
  return window;
}

constexpr appkit::Size kDialogMargin{40, 80};

} // namespace

void SmugMugUploadWindow::install() {
  app::SmugMugUploadHooks::setOpener(&SmugMugUploadWindow::smugMugInWindow);
}

SmugMugUploadWindow* SmugMugUploadWindow::current() {
  return openWindow().get();
}

void SmugMugUploadWindow::smugMugInWindow(appkit::View& host,
                                          std::shared_ptr<const graphics::NSImage> image,
                                          const std::string& imageName, const std::string& apiKey,
                                          const std::string& apiSecret) {
  if (openWindow() || !image) return;
  auto controller =
      std::make_unique<SmugMugUploadViewController>(std::move(image), imageName, apiKey, apiSecret);
  openWindow().reset(new SmugMugUploadWindow(std::move(controller), host));
}

SmugMugUploadWindow::SmugMugUploadWindow(std::unique_ptr<SmugMugUploadViewController> controller,
                                         appkit::View& host)
    : controller_(std::move(controller)),
      dialog_(std::make_unique<kit::LXDialog>(kit::LXDialog::StyleCloseOnly)) {
  appkit::View* content = controller_->view();
  const appkit::Size size = content->frame().size;
  dialog_->setDelegate(this);
  dialog_->setDialogSize({size.width + kDialogMargin.width, size.height + kDialogMargin.height});
  dialog_->showInView(host, services::QVSLocalization::localizedStringForKey("SmugMug"));
  dialog_->addSubview(content);
  content->setFrameOrigin({kDialogMargin.width / 2, kDialogMargin.height / 4});
  // The close button stays above the content.
  dialog_->addSubview(dialog_->closeButton());
  // A main window that goes away takes the upload window with it.
  hostGone_ = QObject::connect(&host, &QObject::destroyed, [] { openWindow().reset(); });
  // Quitting ends the main loop, and the application and its widgets go soon after: the
  // window goes first, while what it stands on still exists, not at the process's end.
  quitting_ = QObject::connect(qApp, &QCoreApplication::aboutToQuit, [] { openWindow().reset(); });
}

SmugMugUploadWindow::~SmugMugUploadWindow() {
  QObject::disconnect(hostGone_);
  QObject::disconnect(quitting_);
  dialog_->setDelegate(nullptr);
  dialog_->hideDialogWithoutAnimation();
}

void SmugMugUploadWindow::closeCurrent() {
  // The dialog's close button may be the caller: the window goes on the next pass.
  std::shared_ptr<SmugMugUploadWindow> closing = std::move(openWindow());
  if (!closing) return;
  closing->controller().buttonCancelClick();
  QObject::disconnect(closing->hostGone_);
  QObject::disconnect(closing->quitting_);
  closing->dialog_->setDelegate(nullptr);
  closing->dialog_->hideDialogWithoutAnimation();
  QTimer::singleShot(0, qApp, [closing] {});
}

void SmugMugUploadWindow::destructiveButtonClickInDialog(kit::LXDialog&) {
  closeCurrent();
}

} // namespace sharing
