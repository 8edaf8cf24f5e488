#include "sharing/QVMailViewController.h"

#include "sharing/PanelControls.h"
#include "sharing/QVMailComposer.h"

#include "app/LXDocumentController.h"
#include "app/QuillframeViewController.h"
#include "kit/DeploymentPages.h"
#include "platform/appkit/TextField.h"
#include "platform/foundation/MainThread.h"
#include "platform/services/VAZozuvadAzazi.h"

namespace sharing {

using appkit::Rect;

using namespace panel;

QVMailViewController::QVMailViewController() = default;

QVMailViewController::~QVMailViewController() {
  clearDelegates();
}

void QVMailViewController::clearDelegates() {
  delegate_ = nullptr;
  dataSource_ = nullptr;
}

std::string QVMailViewController::messageBody() {
  std::string body = frameworkText(kBodyKey);
  if (const auto store = kit::DeploymentPages::address(kit::DeploymentPages::Store))
    body += *store + "\n";
  return body;
}

std::unique_ptr<appkit::View> QVMailViewController::loadView() {
  auto root = std::make_unique<appkit::View>(Rect(0, 0, kWidth, kHeight));
  root->setObjectName("mailPanel");
  addLabel(*root, localized("Send by E-mail"), Rect(40, kHeight - 120, kWidth - 80, 30), 20,
           appkit::TextAlignment::Center);
  addLabel(*root, localized("Your mail program opens a new message with the photo attached."),
           Rect(40, kHeight - 160, kWidth - 80, 24), 14, appkit::TextAlignment::Center);

  auto* send = new kit::LXDialogButton(Rect((kWidth - 180) / 2, kHeight - 250, 180, 45));
  send->setButtonSizeType(1);
  send->setTitle(localized("Send"));
  send->setObjectName("sendMailButton");
  send->setAction([this](appkit::Control&) { sendMailButtonClick(); });
  root->addSubview(send);
  sendMailButton_ = send;
  return root;
}

void QVMailViewController::sendMailButtonClick() {
  // After the button's event: the click finishes drawing before the composer starts.
  appkit::performAfter(*this, "sendEmail", 0, [this] { _delayedSendEmailHandler(); });
}

void QVMailViewController::quitController() {
  if (delegate_) delegate_->qvMailViewControllerWantsRelease(*this);
}

void QVMailViewController::_delayedSendEmailHandler() {
  if (!_sendEmail()) return;
  leaveFullScreenForComposer();
}

bool QVMailViewController::_sendEmail() {
  foundation::Error error;
  std::shared_ptr<const graphics::NSImage> image =
      dataSource_ ? dataSource_->imageForMailUpload() : nullptr;
  const foundation::Value properties =
      delegate_ ? delegate_->sharedImageProperties() : foundation::Value();
  auto attachment =
      services::VAZozuvadAzazi::preparedImagePathToExport(&error, image.get(), properties);
  if (!attachment) {
    // A message without its picture is no use: say so rather than open the composer.
    notify(localized("Image cannot be saved"));
    return false;
  }
  QVMailComposer::Message message{kSubject, messageBody(), *attachment};
  // The completion needs nothing of the panel: a failure is told even when it has gone.
  const bool started = QVMailComposer::compose(message, [](bool succeeded) {
    if (!succeeded) notify(frameworkText(kMailNotFound));
  });
  if (!started) notify(frameworkText(kMailNotFound));
  return started;
}

void QVMailViewController::leaveFullScreenForComposer() {
  QuillframeViewController* main =
      LXDocumentController::sharedDocumentController().currentDocumentController();
  if (!main || !main->fullScreen()) return;
  // The composer's window must be seen: close the share window (which releases this panel,
  // so on the next pass) and leave the full-screen presentation. The share window goes
  // first: while it is up the window keeps its size, and leaving full screen resizes it.
  foundation::MainThread::perform([] {
    auto* current = LXDocumentController::sharedDocumentController().currentDocumentController();
    if (!current) return;
    current->closeSharingWindow();
    if (current->fullScreen()) current->enterFullScreenMode();
  });
}

} // namespace sharing
