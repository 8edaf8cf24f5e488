/*
 * Builds the tips window in code and runs its two screens, a welcome view and a tip view stacked
 * in one container. loadWindow creates the views and records them in the outlets, which
 * windowDidLoad then fills and connects. Whether the welcome view is visible decides which
 * subscription box, field and button the shared code works on. Paging goes through
 * setCurrentIndex, which updates the tip and the page control together. A subscription shows
 * progress, waits for a delayed call, reports the outcome and then takes the progress down.
 */
#include "kit/QVTipsWindowController.h"

#include "kit/DeploymentPages.h"

#include "kit/EmailSubscription.h"
#include "kit/QVAbstractButton.h"
#include "kit/QVAbstractProgressIndicator.h"
#include "kit/QVPageControl.h"
#include "kit/QVTipStrokeView.h"

#include "platform/appkit/Application.h"
#include "platform/appkit/ImageLibrary.h"
#include "platform/appkit/Window.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/services/QVSLocalization.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QUrl>

namespace kit {

using appkit::Color;
using appkit::Rect;
using appkit::TextField;
using appkit::View;

namespace {

constexpr double kWindowWidth = 560;
constexpr double kWindowHeight = 420;
const Color kWindowColor{0.13, 0.135, 0.145, 1};
const Color kTitleColor{0.96, 0.96, 0.96, 1};
const Color kTextColor{0.78, 0.79, 0.81, 1};

using services::localized;

// The parent takes the field over through addSubview; the returned pointer is for later updates
// and does not own it.
TextField* label(View* parent, const Rect& frame, const std::string& text, double size, bool bold,
                 const Color& color,
                 appkit::TextAlignment alignment = appkit::TextAlignment::Left) {
  TextField* field = TextField::labelWithString(text, frame);
  field->setFont(bold ? appkit::Font::boldSystemFontOfSize(size)
                      : appkit::Font::systemFontOfSize(size));
  field->setTextColor(color);
  field->setAlignment(alignment);
  parent->addSubview(field);
  return field;
}

QVAbstractButton* button(View* parent, const Rect& frame, const std::string& title,
                         std::function<void()> action, bool accent = false) {
  auto* b = new QVAbstractButton(frame, title);
  if (accent) b->setSkinPrefix(QVAbstractButton::kAccentSkin);
  // Control actions receive the sender; this wrapper drops it so that callers can pass plain
  // callbacks.
  b->setAction([action = std::move(action)](appkit::Control&) { action(); });
  parent->addSubview(b);
  return b;
}

// An e-mail field and its Subscribe button in a box of their own.
View* makeSubscribeBox(View* parent, const Rect& frame, TextField** field,
                       QVAbstractButton** submit, std::function<void()> action) {
  auto* box = new View(frame);
  parent->addSubview(box);
  // The field and button share the box's width: at 500 wide, the field spans 0 to 340 and the
  // button 350 to 500, leaving a gap of 10.
  auto* email = new TextField(Rect(0, 6, frame.width() - 160, 28));
  email->setEditable(true);
  email->setDrawsBackground(true);
  email->setBackgroundColor(Color{0.09, 0.09, 0.1, 1});
  email->setTextColor(kTitleColor);
  email->setBordered(true);
  box->addSubview(email);
  *field = email;
  *submit = button(box, Rect(frame.width() - 150, 6, 150, 28), localized("Subscribe"),
                   std::move(action), true);
  return box;
}

} // namespace

QVTipsWindowController::QVTipsWindowController() = default;

QVTipsWindowController::~QVTipsWindowController() {
  // The page observer and the delayed subscription step both capture this controller, so both are
  // withdrawn before its members go away.
  if (observedPageControl_) observedPageControl_->removeObserver(pageObserver_);
  cancelAllPrevious(*this);
}

const QVTipsWindowController::Outlets& QVTipsWindowController::outlets() {
  // Called for its side effect: the window has to be loaded before the outlets point to anything.
  window();
  return outlets_;
}

std::unique_ptr<appkit::Window> QVTipsWindowController::loadWindow() {
  auto window = std::make_unique<appkit::Window>(Rect(0, 0, kWindowWidth, kWindowHeight),
                                                 appkit::Window::Titled | appkit::Window::Closable);
  window->setTitle(localized("Tips"));
  window->setBackgroundColor(kWindowColor);
  View* content = window->contentView();
  Outlets& o = outlets_;

  o.containerView = new View(content->bounds());
  o.containerView->setAutoresizingMask(appkit::ViewWidthSizable | appkit::ViewHeightSizable);
  content->addSubview(o.containerView);

  // The tips.
  o.tipView = new View(Rect(0, 0, kWindowWidth, kWindowHeight));
  View* tip = o.tipView;
  // Vertical positions count up from the bottom edge: the title starts at 372 and is 28 high, so
  // it ends 20 below the window's top at 420.
  o.tipTitleLabel = label(tip, Rect(30, 372, 500, 28), "", 20, true, kTitleColor);
  tip->addSubview(new QVTipStrokeView(Rect(30, 356, 500, 12)));
  o.tipImageView = new appkit::ImageView(Rect(30, 150, 300, 190));
  o.tipImageView->setImageScaling(appkit::ImageScaling::ProportionallyUpOrDown);
  tip->addSubview(o.tipImageView);
  o.tipDescriptionLabel = label(tip, Rect(348, 150, 190, 190), "", 13, false, kTextColor);
  o.tipSubscribeBox = makeSubscribeBox(tip, Rect(30, 96, 500, 40), &o.tipEmailTextField,
                                       &o.tipSubscribeButton, [this] { subscribe(); });
  o.previousButton = button(tip, Rect(30, 54, 44, 28), "\u2039", [this] { previousTip(); });
  o.nextButton = button(tip, Rect(486, 54, 44, 28), "\u203a", [this] { nextTip(); });
  // Centred across the window: 257 plus half of 46 is 280, half of the 560 width.
  o.pageControlView = new QVPageControl(Rect(257, 63, 46, 10));
  tip->addSubview(o.pageControlView);
  o.showTipsAtStartButton = button(tip, Rect(30, 14, 260, 22), localized("Show tips at startup"),
                                   [this] { showTipsAtStart(); });
  o.showTipsAtStartButton->setCheckbox(true);
  o.closeButton = button(tip, Rect(430, 12, 100, 28), localized("Close"), [this] { closeTips(); });

  // The welcome view.
  o.welcomeView = new View(Rect(0, 0, kWindowWidth, kWindowHeight));
  View* welcome = o.welcomeView;
  o.welcomeIconImageView = new appkit::ImageView(Rect(216, 262, 128, 128));
  welcome->addSubview(o.welcomeIconImageView);
  label(welcome, Rect(30, 214, 500, 30), localized("Welcome to Lumiscope Pro"), 22, true,
        kTitleColor, appkit::TextAlignment::Center);
  // The title stays empty here because windowDidLoad sets it.
  o.launchAppButton = button(
      welcome, Rect(180, 160, 200, 32), "", [this] { launchApp(); }, true);
  o.showTipsButton =
      button(welcome, Rect(180, 118, 200, 28), localized("Show Tips"), [this] { showTips(); });
  o.welcomeViewSubscribeBox =
      makeSubscribeBox(welcome, Rect(30, 40, 500, 40), &o.welcomeViewEmailTextField,
                       &o.welcomeViewSubscribeButton, [this] { subscribe(); });

  // Progress over a subscription box while an address is sent.
  detachedProgressView_ = std::make_unique<View>(Rect(0, 0, 500, 40));
  // The outlet is a plain pointer that stays valid in both states: the progress view belongs to
  // detachedProgressView_ while it is out of the window, and to its superview while it is shown.
  o.progressView = detachedProgressView_.get();
  o.progressIndicator = new QVAbstractProgressIndicator(Rect(238, 8, 24, 24));
  o.progressIndicator->setColor(kTitleColor);
  o.progressView->addSubview(o.progressIndicator);
  return window;
}

void QVTipsWindowController::windowDidLoad() {
  Outlets& o = outlets_;
  o.welcomeIconImageView->setImage(appkit::imageNamed(kLogoImage));
  o.launchAppButton->setTitle(localized("Launch Lumiscope PB"));

  observedPageControl_ = o.pageControlView;
  // Selecting a page in the control arrives here and moves the tip. The refresh that follows
  // writes the same index back to the control, and setCurrentIndex returns early on an unchanged
  // index, so the two cannot chase each other.
  pageObserver_ = o.pageControlView->addObserver([this](const std::string& key) {
    if (key == "selectedIndex" && observedPageControl_)
      setCurrentIndex(observedPageControl_->selectedIndex());
  });

  // Set before the page control gets its index below, so that a notification from that assignment
  // finds nothing to change.
  currentIndex_ = 0;
  showTipsAtStartup_ =
      foundation::UserDefaults::standardUserDefaults().boolForKey(kShowTipsOnStartupKey);
  o.showTipsAtStartButton->setPushed(showTipsAtStartup_);

  o.pageControlView->setNumberOfItems(long(tips().size()));
  o.pageControlView->setSelectedIndex(currentIndex_);

  // Both screens fill the container and resize with it, one over the other, so switching screens
  // only means changing which one is hidden.
  for (View* view : {o.tipView, o.welcomeView}) {
    view->setFrame(o.containerView->bounds());
    view->setAutoresizingMask(appkit::ViewWidthSizable | appkit::ViewHeightSizable);
    o.containerView->addSubview(view);
  }

  if (showWelcomeScreen_) {
    o.welcomeView->setHidden(false);
    o.tipView->setHidden(true);
  } else {
    showTips();
  }
}

const std::vector<QVTip>& QVTipsWindowController::tips() {
  // The list is built on first use and then kept, which also keeps the pointers from currentTip
  // valid.
  if (tips_.empty()) tips_ = QVTip::standardTips();
  return tips_;
}

// Steps past either end wrap around: with four tips, -1 becomes 3 and 4 becomes 0. This is not a
// modulo, so 6 also becomes 0. The new index is stored before the refresh, which reads it.
void QVTipsWindowController::setCurrentIndex(long index) {
  if (index == currentIndex_) return;
  const long count = long(tips().size());
  if (index < 0)
    index = count - 1;
  else if (index >= count)
    index = 0;
  currentIndex_ = index;
  refreshTipsView();
}

// Gives a pointer into the kept list, or null when the index lies outside it, as it must when
// there are no tips.
const QVTip* QVTipsWindowController::currentTip() {
  const auto& all = tips();
  return currentIndex_ >= 0 && currentIndex_ < long(all.size()) ? &all[size_t(currentIndex_)]
                                                                : nullptr;
}

void QVTipsWindowController::refreshTipsView() {
  const Outlets& o = outlets();
  o.pageControlView->setSelectedIndex(currentIndex_);
  // subscribeBox() picks the box of the screen showing at this moment, so the other screen's box
  // keeps its state.
  subscribeBox()->setHidden(!isSubscribeBoxShown());
  const QVTip* tip = currentTip();
  // Without a current tip, the title, picture and text stay as they were.
  if (!tip) return;
  o.tipTitleLabel->setStringValue(tip->title());
  o.tipImageView->setImage(appkit::imageNamed(tip->imageName()));
  o.tipDescriptionLabel->setStringValue(tip->detailedText());
}

void QVTipsWindowController::showTips() {
  // The welcome view may still be showing at this point, and then the refresh updates that view's
  // box. That is why the tip view's box is set separately once the screens have been switched.
  refreshTipsView();
  outlets_.tipView->setHidden(false);
  outlets_.welcomeView->setHidden(true);
  // The tip view's own subscription box now counts.
  outlets_.tipSubscribeBox->setHidden(!isSubscribeBoxShown());
}

void QVTipsWindowController::setShowTipsAtStartup(bool show) {
  if (show == showTipsAtStartup_) return;
  showTipsAtStartup_ = show;
  auto& defaults = foundation::UserDefaults::standardUserDefaults();
  defaults.setBool(show, kShowTipsOnStartupKey);
  defaults.synchronize();
  // Uses outlets_ directly instead of outlets(), so changing the setting does not load the window;
  // the checkbox is updated only if it exists.
  if (outlets_.showTipsAtStartButton) outlets_.showTipsAtStartButton->setPushed(show);
}

// Only records the wish. The box itself changes when refreshTipsView, showTips or
// finishSubscribing next applies isSubscribeBoxShown().
void QVTipsWindowController::setSubscribeBoxHidden(bool hidden) {
  subscribeBoxHidden_ = hidden;
}

bool QVTipsWindowController::isSubscribeBoxShown() const {
  // Without a service to store the address, the box could only ever answer "not configured".
  return !subscribeBoxHidden_ && EmailSubscription::isConfigured();
}

bool QVTipsWindowController::isWelcomeScreen() const {
  // Before the window is loaded the outlet is null, and the answer is false.
  return outlets_.welcomeView && !outlets_.welcomeView->isHidden();
}

TextField* QVTipsWindowController::emailTextField() const {
  return isWelcomeScreen() ? outlets_.welcomeViewEmailTextField : outlets_.tipEmailTextField;
}

View* QVTipsWindowController::subscribeBox() const {
  return isWelcomeScreen() ? outlets_.welcomeViewSubscribeBox : outlets_.tipSubscribeBox;
}

QVAbstractButton* QVTipsWindowController::subscribeButton() const {
  return isWelcomeScreen() ? outlets_.welcomeViewSubscribeButton : outlets_.tipSubscribeButton;
}

void QVTipsWindowController::previousTip() {
  setCurrentIndex(currentIndex_ - 1);
}

void QVTipsWindowController::nextTip() {
  setCurrentIndex(currentIndex_ + 1);
}

void QVTipsWindowController::endModal() {
  window()->orderOut();
  appkit::Application::sharedApplication().stopModal();
}

void QVTipsWindowController::closeTips() {
  // Closing the welcome screen leads on to the tips when they are wanted at startup. The welcome
  // view is hidden by then, so the next close ends the modal session.
  if (isWelcomeScreen() && showTipsAtStartup_) {
    showTips();
    return;
  }
  endModal();
}

void QVTipsWindowController::launchApp() {
  endModal();
}

void QVTipsWindowController::showTipsAtStart() {
  setShowTipsAtStartup(!showTipsAtStartup_);
}

void QVTipsWindowController::showProgress() {
  View* box = subscribeBox();
  View* progress = outlets_.progressView;
  // The progress view becomes a sibling of the box, in the same superview, so the box's frame can
  // be used unchanged.
  progress->setFrame(box->frame());
  // The first showing hands ownership to the superview through release(). If the progress view is
  // already in the window, the outlet's pointer is used, since the owning pointer is empty.
  if (detachedProgressView_)
    box->superview()->addSubview(detachedProgressView_.release());
  else
    box->superview()->addSubview(progress);
  outlets_.progressIndicator->startAnimation();
  subscribeButton()->setEnabled(false);
  emailTextField()->setEnabled(false);
}

void QVTipsWindowController::hideProgress() {
  subscribeButton()->setEnabled(true);
  emailTextField()->setEnabled(true);
  outlets_.progressIndicator->stopAnimation();
  // Takes ownership back once the view has left its superview. The check matters on a repeated
  // call: resetting a unique_ptr to the pointer it already holds would delete the view.
  if (!detachedProgressView_) {
    outlets_.progressView->removeFromSuperview();
    detachedProgressView_.reset(outlets_.progressView);
  }
}

void QVTipsWindowController::subscribe() {
  // Tests the text as typed; trimming and the format check wait until finishSubscribing.
  if (emailTextField()->stringValue().empty()) {
    showAlert(localized("Error"), localized("OK"),
              localized("E-mail Address field cannot be empty"));
    return;
  }
  showProgress();
  // The rest runs after a delay, with the progress view already in place and the field and button
  // disabled. The destructor cancels the call if it is still pending.
  appkit::performAfter(*this, "subscribe", kSubscribeDelay, [this] { finishSubscribing(); });
}

void QVTipsWindowController::finishSubscribing() {
  const std::string address = trimmedWhitespaceAndNewlines(emailTextField()->stringValue());
  if (!EmailSubscription::isConfigured()) {
    // Nothing was tried, so nothing is blamed on the connection.
    showAlert(localized("Error"), localized("OK"),
              localized("No subscription service is configured in this installation."));
    setSubscribeBoxHidden(false);
  } else if (EmailSubscription::validateEmail(address)) {
    EmailSubscription::subscribeUserWithEmail(address);
    // The result of this call alone decides between the thanks and the connection error; nothing
    // is read back from the call before it.
    if (EmailSubscription::saveEmailToRemoteDatabase(address)) {
      showAlert(localized("Thank You!"), localized("OK"), "");
      setSubscribeBoxHidden(true);
    } else {
      showAlert(localized("Error"), localized("OK"),
                localized("Could not subscribe you. Please check your internet connection."));
      setSubscribeBoxHidden(false);
    }
  } else {
    showAlert(localized("Incorrect E-mail format"), localized("OK"), "");
    setSubscribeBoxHidden(false);
  }
  // Success and failure alike end up here, so the progress view comes down whatever the outcome.
  hideProgress();
  // Applies the flag set in the branches above: after a success the box disappears, otherwise it
  // stays for another try if a service is configured.
  subscribeBox()->setHidden(!isSubscribeBoxShown());
}

void QVTipsWindowController::showAlert(const std::string& title, const std::string& buttonTitle,
                                       const std::string& text) {
  // A presenter, when set, replaces the message box entirely, and no dialog is opened.
  if (alertPresenter_) {
    alertPresenter_(title, buttonTitle, text);
    return;
  }
  // The title serves both as the window title and as the main text, with the longer text below it
  // as informative text. exec() returns only after the user has answered.
  QMessageBox box(QMessageBox::NoIcon, QString::fromStdString(title), QString::fromStdString(title),
                  QMessageBox::NoButton, window());
  box.setInformativeText(QString::fromStdString(text));
  box.addButton(QString::fromStdString(buttonTitle), QMessageBox::AcceptRole);
  box.exec();
}

void QVTipsWindowController::buyOnAppStore() {
  // The address is optional: when present it goes to the desktop's handler for such addresses, and
  // otherwise the user is told that none is configured.
  if (const auto address = DeploymentPages::address(DeploymentPages::Store))
    QDesktopServices::openUrl(QUrl(QString::fromStdString(*address)));
  else
    showAlert(localized("Error"), localized("OK"), DeploymentPages::unconfiguredMessage());
}

} // namespace kit
