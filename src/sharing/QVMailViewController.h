#pragma once

#include "sharing/QVMailViewControllerDataSource.h"
#include "sharing/QVMailViewControllerDelegate.h"
#include "sharing/SharingServicePanel.h"

#include "kit/LXDialogButton.h"

#include <QPointer>

#include <memory>
#include <string>

namespace sharing {

// The e-mail panel: its Send button opens the desktop's mail composer with a new message
// whose subject and body are set and whose attachment is a JPEG of the picture (with its
// metadata); the user addresses and sends it there. The attachment stays in the private
// temporary folder until the program ends, so the composer can read it whenever it wants.
class QVMailViewController : public SharingServicePanel {
public:
  static constexpr const char* kSubject = "Lumiscope PRO picture";
  static constexpr const char* kBodyKey =
      "Hey there,\nJust made this in Lumiscope PRO for Linux. It\u2019s fantastic!\n";
  static constexpr const char* kMailNotFound = "Mail application not found";

  QVMailViewController();
  ~QVMailViewController() override;

  SharingService service() const override { return SharingService::Mail; }
  QVMailViewControllerDelegate* delegate() const { return delegate_; }
  void setDelegate(QVMailViewControllerDelegate* delegate) { delegate_ = delegate; }
  QVMailViewControllerDataSource* dataSource() const { return dataSource_; }
  void setDataSource(QVMailViewControllerDataSource* dataSource) { dataSource_ = dataSource; }
  void clearDelegates() override;

  // The Send button's action: the message is composed on the next pass of the main loop.
  void sendMailButtonClick();
  kit::LXDialogButton* sendMailButton() const { return sendMailButton_; }

  void cancelRequest() override {}
  void quitController() override;
  void performOperation() override { sendMailButtonClick(); }
  bool canUpload() override { return false; }

  // The body text, localised, with the installation's store page on a line of its own when
  // it names one.
  static std::string messageBody();

protected:
  std::unique_ptr<appkit::View> loadView() override;

private:
  void _delayedSendEmailHandler();
  // False (after telling the user) when the message could not be handed over.
  bool _sendEmail();
  void leaveFullScreenForComposer();

  QVMailViewControllerDelegate* delegate_ = nullptr;
  QVMailViewControllerDataSource* dataSource_ = nullptr;
  QPointer<kit::LXDialogButton> sendMailButton_;
};

} // namespace sharing
