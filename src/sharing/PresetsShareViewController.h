#pragma once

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

// The panel of the browser's "Share Preset" dialog: it writes the preset as a shared preset
// file (its own private temporary file), uploads it to the preset FTP account on a worker
// with progress, and shows the Preset Code the file is stored under, ready to be copied to
// the clipboard. A failed upload says so in the panel. Closing the panel stops the upload.
// Main thread only.
class PresetsShareViewController : public appkit::ViewController, public QVCURLHandleDelegate {
public:
  static constexpr appkit::Size kViewSize{380, 310};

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

  // Puts the Preset Code on the clipboard (the button is enabled once there is one).
  void buttonClipboardClick();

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
};
