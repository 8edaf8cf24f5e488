/*
 * Lets the user edit three settings through two pop-ups and a check box that mirror the user
 * defaults. loadWindow builds the controls, windowDidLoad fills them from the stored values and
 * then connects their signals, and from there each change goes through storeString or storeBool.
 * Closing the window hides it and posts a delayed release message to the delegate, which the
 * destructor cancels if it is still waiting. The control pointers are null until loadWindow has
 * run, so updateControlsFromDefaults must not be called before that.
 */
#include "app/PreferencesWindowController.h"

#include "platform/appkit/View.h"
#include "platform/appkit/Window.h"
#include "platform/foundation/UserDefaults.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QSignalBlocker>

namespace app {

namespace {

using foundation::UserDefaults;

// Items keep the order of `titles`, so an item's index is also its index in the vector; the
// handlers in windowDidLoad rely on this.
QComboBox* makePopUp(const std::vector<std::string>& titles, QWidget* parent) {
  auto* popUp = new QComboBox(parent);
  for (const std::string& title : titles)
    popUp->addItem(QString::fromStdString(title));
  return popUp;
}

// The offered value equal to `stored` without regard to case, else the default's index.
int indexOfStoredValue(const std::vector<std::string>& offered, const std::string& stored,
                       const std::string& fallback) {
  const QString wanted = QString::fromStdString(stored);
  // A stored "high" matches "High", index 2 of the preview qualities.
  for (size_t i = 0; i < offered.size(); ++i)
    if (QString::fromStdString(offered[i]).compare(wanted, Qt::CaseInsensitive) == 0) return int(i);
  // Reached for an empty or unknown value: a stored "Medium" with the fallback "High" gives 2. The
  // match is exact here.
  for (size_t i = 0; i < offered.size(); ++i)
    if (offered[i] == fallback) return int(i);
  return 0;
}

} // namespace

// The texts are both shown and stored, so renaming an entry makes values already stored under the
// old text fall back to the default.
const std::vector<std::string>& PreferencesWindowController::previewQualities() {
  static const std::vector<std::string> values{"Low", "Normal", "High"};
  return values;
}

const std::vector<std::string>& PreferencesWindowController::doubleClickActions() {
  static const std::vector<std::string> values{"Hide Bottom Menu", "Image Fit to Screen"};
  return values;
}

PreferencesWindowController::PreferencesWindowController() {
  window();
}

PreferencesWindowController::~PreferencesWindowController() {
  // The check keeps a window from being asked for during destruction if none was loaded. Clearing
  // the delegate stops the window from calling an object that is going away.
  if (isWindowLoaded()) window()->setDelegate(nullptr);
  cancelAllPrevious(*this);
}

std::unique_ptr<appkit::Window> PreferencesWindowController::loadWindow() {
  auto window = std::make_unique<appkit::Window>(appkit::Rect(0, 0, 480, 140),
                                                 appkit::Window::Titled | appkit::Window::Closable);
  window->setTitle("Preferences");
  window->center();
  auto* form = new QFormLayout(window->contentView());
  form->setContentsMargins(20, 20, 20, 20);
  form->setVerticalSpacing(12);
  previewQualityPopUp_ = makePopUp(previewQualities(), window->contentView());
  doubleClickActionPopUp_ = makePopUp(doubleClickActions(), window->contentView());
  autohideBottomPannelCheckBox_ =
      new QCheckBox("Hide the effects panel after applying", window->contentView());
  form->addRow("Preview quality:", previewQualityPopUp_);
  form->addRow("Double click on the image:", doubleClickActionPopUp_);
  form->addRow("", autohideBottomPannelCheckBox_);
  window->setDelegate(this);
  return window;
}

void PreferencesWindowController::windowDidLoad() {
  updateControlsFromDefaults();
  // QComboBox emits activated only for a choice by the user, never for setCurrentIndex, so filling
  // the pop-up writes nothing back.
  QObject::connect(
      previewQualityPopUp_, &QComboBox::activated, previewQualityPopUp_,
      [this](int index) { storeString(previewQualities()[size_t(index)], kPreviewQualityKey); });
  QObject::connect(doubleClickActionPopUp_, &QComboBox::activated, doubleClickActionPopUp_,
                   [this](int index) {
                     storeString(doubleClickActions()[size_t(index)], kDoubleClickActionKey);
                   });
  // Unlike activated, toggled also fires when code changes the box, hence the signal blocker in
  // updateControlsFromDefaults.
  QObject::connect(autohideBottomPannelCheckBox_, &QCheckBox::toggled,
                   autohideBottomPannelCheckBox_,
                   [this](bool checked) { storeBool(checked, kAutohideBottomPannelKey); });
}

void PreferencesWindowController::updateControlsFromDefaults() {
  const UserDefaults& defaults = UserDefaults::standardUserDefaults();
  const QSignalBlocker quietQuality(previewQualityPopUp_);
  const QSignalBlocker quietAction(doubleClickActionPopUp_);
  const QSignalBlocker quietAutohide(autohideBottomPannelCheckBox_);
  previewQualityPopUp_->setCurrentIndex(indexOfStoredValue(
      previewQualities(), defaults.stringForKey(kPreviewQualityKey), kDefaultPreviewQuality));
  doubleClickActionPopUp_->setCurrentIndex(
      indexOfStoredValue(doubleClickActions(), defaults.stringForKey(kDoubleClickActionKey),
                         kDefaultDoubleClickAction));
  autohideBottomPannelCheckBox_->setChecked(defaults.boolForKey(kAutohideBottomPannelKey));
}

void PreferencesWindowController::storeString(const std::string& value, const char* key) {
  UserDefaults& defaults = UserDefaults::standardUserDefaults();
  defaults.setString(value, key);
  defaults.synchronize();
}

void PreferencesWindowController::storeBool(bool value, const char* key) {
  UserDefaults& defaults = UserDefaults::standardUserDefaults();
  defaults.setBool(value, key);
  defaults.synchronize();
}

// Closing again before the posted message has run only hides the window; the flag keeps a second
// message from being queued.
void PreferencesWindowController::windowWillClose(appkit::Window& window) {
  window.orderOut();
  if (releaseRequested_) return;
  releaseRequested_ = true;
  appkit::performAfter(*this, "release", 0, [this] {
    // Reset before the delegate is told, because the delegate may destroy this object during the
    // call; no member may be touched after it.
    releaseRequested_ = false;
    if (delegate_) delegate_->qvWindowControllerWantsRelease(*this, false);
  });
}

} // namespace app
