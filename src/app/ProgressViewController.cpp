/*
 * Builds the content of a progress dialog and reports its single end to the delegate. Title and
 * percentage are kept in fields as well as in the views, so both can be set before the view is
 * loaded; viewDidLoad then copies them in. Cancel and processFinish both lead to finish, which
 * lets only the first through.
 */
#include "app/ProgressViewController.h"

#include "platform/services/QVSLocalization.h"

#include <algorithm>

using appkit::Color;
using appkit::Rect;

namespace {

const Color kTextColor{0.93, 0.93, 0.94, 1};

std::string percentText(int percent) {
  return std::to_string(percent) + " %";
}

} // namespace

std::unique_ptr<appkit::View> ProgressViewController::loadView() {
  auto root = std::make_unique<appkit::View>(Rect(0, 0, kWidth, kHeight));
  auto* title = appkit::TextField::labelWithString("", Rect(20, 90, kWidth - 40, 22));
  title->setFont(appkit::Font::fontWithName("Helvetica", 15));
  title->setTextColor(kTextColor);
  title->setAlignment(appkit::TextAlignment::Center);
  title->setObjectName("progressTitle");
  root->addSubview(title);
  titleTextField_ = title;

  // With a width of 360 the bar spans 20 to 280 and the percent text 286 to 340, leaving a margin
  // of 20 on both sides.
  auto* bar = new kit::LXProgressBar(Rect(20, 62, kWidth - 100, 16));
  bar->setMinValue(0);
  bar->setMaxValue(100);
  root->addSubview(bar);
  progressIndicator_ = bar;

  auto* text = appkit::TextField::labelWithString("", Rect(kWidth - 74, 60, 54, 20));
  text->setFont(appkit::Font::fontWithName("Helvetica", 13));
  text->setTextColor(kTextColor);
  text->setAlignment(appkit::TextAlignment::Right);
  text->setObjectName("progressPercent");
  root->addSubview(text);
  progressTextField_ = text;

  auto* cancel = new kit::LXDialogButton(Rect((kWidth - 110) / 2, 14, 110, 31));
  cancel->setTitle(services::QVSLocalization::localizedStringForKey("Cancel"));
  // The escape character, so the Esc key cancels too.
  cancel->setKeyEquivalent("\x1b");
  cancel->setObjectName("progressCancel");
  cancel->setAction([this](appkit::Control&) { cancelButtonClick(); });
  root->addSubview(cancel);
  cancelButton_ = cancel;
  return root;
}

void ProgressViewController::viewDidLoad() {
  titleTextField_->setStringValue(title_);
  updateProgress(progress_);
}

void ProgressViewController::setTitle(const std::string& title) {
  title_ = title;
  if (titleTextField_) titleTextField_->setStringValue(title_);
}

// The value is stored first, so a call made before loading is not lost; the null checks cover that
// case.
void ProgressViewController::updateProgress(int percent) {
  progress_ = percent;
  if (progressIndicator_) progressIndicator_->setDoubleValue(percent);
  if (progressTextField_) progressTextField_->setStringValue(percentText(percent));
}

void ProgressViewController::processFinish() {
  finish(false);
}

void ProgressViewController::cancelButtonClick() {
  finish(true);
}

void ProgressViewController::finish(bool canceled) {
  // One end only: a finish arriving after Cancel (or a second Cancel) is not the user's
  // latest word and must not be reported again.
  if (finished_) return;
  // Set before the delegate is called, so a processFinish or Cancel made from inside that call
  // returns at once.
  finished_ = true;
  if (cancelButton_) cancelButton_->setEnabled(false);
  if (delegate_) delegate_->modalViewControllerDidFinish(*this, canceled);
}
