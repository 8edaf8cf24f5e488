#pragma once

#include "sharing/QVFacebookViewControllerDataSource.h"
#include "sharing/QVFacebookViewControllerDelegate.h"
#include "sharing/QVTwitterViewControllerDataSource.h"
#include "sharing/QVTwitterViewControllerDelegate.h"

#include "kit/LXDialog.h"
#include "kit/LXDialogButton.h"
#include "kit/LXProgressBar.h"
#include "platform/appkit/TextField.h"
#include "platform/appkit/ViewController.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Value.h"
#include "sharing/QVCURLHandleDelegate.h"

#include <QPointer>

#include <memory>
#include <string>

class CustomPreset;

namespace foundation {
class Thread;
}
namespace sharing {
class QVFacebookViewController;
class QVTwitterViewController;
} // namespace sharing

// The panel of the browser's "Share Preset" dialog: it writes the preset as a shared preset
// file (its own private temporary file), uploads it to the preset FTP account on a worker
// with progress, and shows the Preset Code the file is stored under. The code is then passed
// on by e-mail, as a tweet, as a Facebook wall post or through the clipboard; the Twitter and
// Facebook panels open in a larger dialog of their own (the service area) with Back, Upload
// and Log Out. A failed upload says so in the panel. Closing the panel stops the upload.
// Main thread only.
class PresetsShareViewController : public appkit::ViewController,
                                   public QVCURLHandleDelegate,
                                   public kit::LXDialogDelegate,
                                   public sharing::QVTwitterViewControllerDelegate,
                                   public sharing::QVTwitterViewControllerDataSource,
                                   public sharing::QVFacebookViewControllerDelegate,
                                   public sharing::QVFacebookViewControllerDataSource {
public:
  static constexpr appkit::Size kViewSize{380, 310};
  static constexpr appkit::Size kServiceAreaSize{650, 650};
  static constexpr const char* kEmailSubject = "Lumiscope Mac Preset Code";
  static constexpr const char* kServiceAreaMessage = "Share Preset";

  // The e-mail's body for `code`.
  static std::string emailBodyForCode(const std::string& code);
  static std::string iPhoneStorePage();

  explicit PresetsShareViewController(std::shared_ptr<CustomPreset> preset);
  ~PresetsShareViewController() override;

  const std::shared_ptr<CustomPreset>& preset() const { return preset_; }
  const foundation::Value& presetDictionary() const { return presetDictionary_; }
  // The file being uploaded; empty once the upload has ended (or when it could not be made).
  const std::string& presetFilePath() const { return presetFilePath_; }
  bool isUploading() const;

  appkit::TextField* presetNameTextField() const { return presetNameTextField_; }
  appkit::TextField* presetCodeTextField() const { return presetCodeTextField_; }
  appkit::TextField* statusTextField() const { return statusTextField_; }
  kit::LXProgressBar* progressBar() const { return progressBar_; }
  kit::LXDialogButton* clipboardButton() const { return clipboardButton_; }
  kit::LXDialogButton* emailButton() const { return emailButton_; }
  kit::LXDialogButton* twitterButton() const { return twitterButton_; }
  kit::LXDialogButton* facebookButton() const { return facebookButton_; }

  // ---- passing the code on (the buttons are enabled once there is a code) --------------------
  void buttonClipboardClick();
  void buttonEmailClick();
  void buttonTwitterClick();
  void buttonFacebookClick();

  // ---- the service area ----------------------------------------------------------------------
  kit::LXDialog* serviceDialog() const { return ownDialog_.get(); }
  appkit::View* secondView() const { return secondView_; }
  kit::LXDialogButton* buttonBack() const { return buttonBack_; }
  kit::LXDialogButton* buttonUpload() const { return buttonUpload_; }
  kit::LXDialogButton* buttonLogOut() const { return buttonLogOut_; }
  sharing::QVTwitterViewController* twitterViewController() const {
    return twitterViewController_.get();
  }
  sharing::QVFacebookViewController* facebookViewController() const {
    return facebookViewController_.get();
  }
  void buttonBackClick();
  void buttonUploadClick();
  void buttonLogOutClick();
  void destructiveButtonClickInDialog(kit::LXDialog& dialog) override;

  // ---- the panels' delegate and data source --------------------------------------------------
  void qvTwitterViewControllerWantsRelease(sharing::QVTwitterViewController& panel) override;
  void qvTwitterControllerDidChangePassword(sharing::QVTwitterViewController&) override {
    updateControls();
  }
  void qvFacebookViewControllerWantsRelease(sharing::QVFacebookViewController& panel) override;
  void qvFacebookControllerDidChangeAccessToken(sharing::QVFacebookViewController&) override {
    updateControls();
  }
  std::string presetCodePrefixToPostOnTwitter() override;
  std::string presetCodeToPostOnTwitter() override { return presetCode(); }
  std::string presetCodePrefixToPostOnFacebook() override;
  std::string presetCodeToPostOnFacebook() override { return presetCode(); }
  std::string appLinkToPostOnFacebook() override;
  std::string appLinkNameToPostOnFacebook() override;
  // Back, Upload and Log Out follow the open panel.
  void updateControls() override;

  void qvCurlHandleUploadSucceededWithCRC32(const std::string& presetCode) override;
  void qvCurlHandleUploadFailedWithErrorString(const std::string& error) override;

protected:
  std::unique_ptr<appkit::View> loadView() override;
  void viewDidLoad() override;

private:
  void writePresetFile();
  void startUpload();
  void endUpload();
  void showStatus(const std::string& key);
  std::string presetCode() const;
  void enablePassingOn(bool enabled);
  void showServiceArea();
  appkit::View* serviceAreaHost();
  void placePanelView(appkit::ViewController& panel);
  void releaseTwitterPanel();
  void releaseFacebookPanel();

  std::shared_ptr<CustomPreset> preset_;
  foundation::Value presetDictionary_;
  std::string presetFilePath_;
  std::unique_ptr<foundation::Thread> upload_;
  foundation::ObserverToken progressObserver_;

  QPointer<appkit::TextField> presetNameTextField_;
  QPointer<appkit::TextField> presetCodeTextField_;
  QPointer<appkit::TextField> statusTextField_;
  QPointer<kit::LXProgressBar> progressBar_;
  QPointer<kit::LXDialogButton> clipboardButton_;
  QPointer<kit::LXDialogButton> emailButton_;
  QPointer<kit::LXDialogButton> twitterButton_;
  QPointer<kit::LXDialogButton> facebookButton_;

  std::shared_ptr<sharing::QVTwitterViewController> twitterViewController_;
  std::shared_ptr<sharing::QVFacebookViewController> facebookViewController_;
  std::unique_ptr<kit::LXDialog> ownDialog_;
  QPointer<appkit::View> secondView_;
  QPointer<kit::LXDialogButton> buttonBack_;
  QPointer<kit::LXDialogButton> buttonUpload_;
  QPointer<kit::LXDialogButton> buttonLogOut_;
};
