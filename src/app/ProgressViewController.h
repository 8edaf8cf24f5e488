#pragma once

#include "kit/LXDialogButton.h"
#include "kit/LXProgressBar.h"
#include "platform/appkit/TextField.h"
#include "platform/appkit/ViewController.h"

#include <QPointer>

#include <string>

// Hears the end of the work a progress panel shows: `isCanceled` is true when the user
// pressed Cancel, false when the owner reported the work finished.
class ProgressViewControllerControllerDelegate {
public:
  virtual ~ProgressViewControllerControllerDelegate() = default;
  virtual void modalViewControllerDidFinish(appkit::ViewController& controller,
                                            bool isCanceled) = 0;
};

// The content of a progress dialog: a title, a bar from 0 to 100 with its "42 %" text, and
// a Cancel button. It reports exactly one end to its delegate (not owned): Cancel, or the
// owner's processFinish, whichever comes first.
class ProgressViewController : public appkit::ViewController {
public:
  static constexpr double kWidth = 360;
  static constexpr double kHeight = 130;

  ProgressViewController() = default;

  ProgressViewControllerControllerDelegate* delegate() const { return delegate_; }
  void setDelegate(ProgressViewControllerControllerDelegate* delegate) { delegate_ = delegate; }

  const std::string& title() const { return title_; }
  void setTitle(const std::string& title);
  int progress() const { return progress_; }
  void updateProgress(int percent);
  // The owner's work is done: the delegate hears a finish unless Cancel came first.
  void processFinish();
  void cancelButtonClick();
  bool isFinished() const { return finished_; }

  appkit::TextField* titleTextField() const { return titleTextField_; }
  appkit::TextField* progressTextField() const { return progressTextField_; }
  kit::LXProgressBar* progressIndicator() const { return progressIndicator_; }
  kit::LXDialogButton* cancelButton() const { return cancelButton_; }

protected:
  std::unique_ptr<appkit::View> loadView() override;
  void viewDidLoad() override;

private:
  void finish(bool canceled);

  ProgressViewControllerControllerDelegate* delegate_ = nullptr;
  std::string title_;
  int progress_ = 0;
  bool finished_ = false;
  QPointer<appkit::TextField> titleTextField_;
  QPointer<appkit::TextField> progressTextField_;
  QPointer<kit::LXProgressBar> progressIndicator_;
  QPointer<kit::LXDialogButton> cancelButton_;
};
