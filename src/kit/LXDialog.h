#pragma once

#include "kit/LXDialogButton.h"
#include "kit/LXView.h"

#include "platform/appkit/TextField.h"
#include "platform/appkit/ViewController.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <string>

class QObject;

namespace kit {

class LXDialog;

// Both operations are optional.
class LXDialogDelegate {
public:
  virtual ~LXDialogDelegate() = default;
  // Cancel, the close button or the Escape key.
  virtual void destructiveButtonClickInDialog(LXDialog&) {}
  // The affirmative button or the Return key.
  virtual void okButtonClickInDialog(LXDialog&) {}
};

// The modal question and progress panel laid over a view of an existing window. While any
// dialog is shown in the process, the main window's interactions are blocked.
//
// Use: create for one question, set the size, button title and delegate, show once, add
// content with addSubview (absolute frames in the centre panel), hide when the delegate
// hears a click or the work ends. The dialog never hides itself on a click.
class LXDialog : public appkit::ViewController {
public:
  enum Style : unsigned {
    StyleCloseOnly = 0, // dark backdrop, close button
    StylePlain = 1,     // notification panel, no buttons
    StyleQuestion = 2,  // message line, Cancel and a done button, window dimmed
    StyleMessage = 3    // message block, Cancel and Ok, window dimmed
  };
  static constexpr const char* kCloseImage = "dialog_close";
  static constexpr appkit::Size kQuestionSize{500, 245};
  static constexpr appkit::Size kMessageSize{350, 200};

  explicit LXDialog(unsigned style);
  ~LXDialog() override;

  unsigned style() const { return style_; }
  // Zero means the style's default; set before showing.
  appkit::Size dialogSize() const { return dialogSize_; }
  void setDialogSize(appkit::Size size) { dialogSize_ = size; }
  LXView* dialogCenterView();
  LXDialogDelegate* delegate() const { return delegate_; }
  void setDelegate(LXDialogDelegate* delegate) { delegate_ = delegate; }
  const std::string& dialogDoneButtonTitle() const { return dialogDoneButtonTitle_; }
  void setDialogDoneButtonTitle(std::string title) { dialogDoneButtonTitle_ = std::move(title); }

  // Created on first use.
  LXDialogButton* okButton();
  LXDialogButton* destrurctiveButton();
  appkit::Control* closeButton();
  appkit::TextField* messageTextField();

  void showInView(appkit::View& host, const std::string& message);
  bool isShown() const { return shown_; }
  void setMessageText(const std::string& text);
  // Adds content to the centre panel, in its coordinates.
  void addSubview(appkit::View* view);
  // Fades out, then removes.
  void hideDialog();
  void hideDialogWithoutAnimation();
  void setDisableControls(bool disable);
  // Escape presses the close button too (it only fires Cancel otherwise); for panels that
  // hold nothing the user typed.
  void setClosesOnEscape(bool closes) { closesOnEscape_ = closes; }

  void destructiveButtonClick();
  void okButtonClick();

  // Dialogs shown and not yet removed, process-wide.
  static int countOfDialogs();
  // What blocks and unblocks the main window's interactions (its controller sets it).
  static void setInteractionsBlocker(std::function<void(bool disabled)> blocker);

protected:
  std::unique_ptr<appkit::View> loadView() override;
  void viewDidLoad() override;

private:
  LXDialogButton* makeButton(void (LXDialog::*click)(), const char* keyEquivalent);
  void layoutForStyle(appkit::View& host, const std::string& message, appkit::Size size);
  void dimHostWindow(appkit::View& host);
  void watchKeyEquivalents();
  bool handleKeyEquivalent(const std::string& characters);

  unsigned style_;
  appkit::Size dialogSize_{0, 0};
  LXView* dialogCenterView_ = nullptr;
  LXDialogDelegate* delegate_ = nullptr;
  QPointer<LXDialogButton> okButton_;
  QPointer<LXDialogButton> destructiveButton_;
  QPointer<appkit::Control> closeButton_;
  QPointer<appkit::TextField> messageTextField_;
  std::string dialogDoneButtonTitle_;
  bool shown_ = false;
  bool closesOnEscape_ = false;
  std::unique_ptr<QObject> keyWatcher_;
};

} // namespace kit
