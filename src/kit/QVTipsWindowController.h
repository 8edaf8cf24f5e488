/*
 * Declares a controller that keeps the tip list, the current index and the display flags itself,
 * and reaches its views through a struct of raw pointers. The protected load methods supply the
 * window, and the public actions take no arguments, so a button or a test can call them directly.
 * Alerts go through a replaceable function, which lets a caller take over how they are shown.
 */
#pragma once

#include "kit/QVTip.h"

#include "platform/appkit/ImageView.h"
#include "platform/appkit/TextField.h"
#include "platform/appkit/WindowController.h"

#include <QPointer>

#include <functional>
#include <vector>

namespace kit {

// This header holds just pointers to these types, so declaring them is enough. Code that calls
// their methods needs their own headers.
class QVAbstractButton;
class QVAbstractProgressIndicator;
class QVPageControl;

// The modal tips window: four illustrated tips paged with wrap-around, a check box for
// showing tips at start-up, and a newsletter subscription box; it can open on a welcome
// view first. Its caller runs the window modally; closing or launching ends the run.
class QVTipsWindowController : public appkit::WindowController {
public:
  static constexpr const char* kShowTipsOnStartupKey = "kShowTipsOnStartup";
  static constexpr const char* kLogoImage = "logo";
  static constexpr double kSubscribeDelay = 0.5;

  // Pointers for reaching the views, not for owning them. They all start null, so nothing may
  // follow them until the window has been built.
  struct Outlets {
    appkit::View* containerView = nullptr;
    appkit::View* welcomeView = nullptr;
    appkit::View* tipView = nullptr;
    appkit::TextField* welcomeViewEmailTextField = nullptr;
    appkit::TextField* tipEmailTextField = nullptr;
    appkit::View* welcomeViewSubscribeBox = nullptr;
    appkit::View* tipSubscribeBox = nullptr;
    QVAbstractButton* welcomeViewSubscribeButton = nullptr;
    QVAbstractButton* tipSubscribeButton = nullptr;
    QVPageControl* pageControlView = nullptr;
    appkit::TextField* tipTitleLabel = nullptr;
    appkit::TextField* tipDescriptionLabel = nullptr;
    appkit::ImageView* tipImageView = nullptr;
    appkit::View* progressView = nullptr; // not in the window until progress shows
    QVAbstractProgressIndicator* progressIndicator = nullptr;
    QVAbstractButton* showTipsAtStartButton = nullptr;
    QVAbstractButton* launchAppButton = nullptr;
    appkit::ImageView* welcomeIconImageView = nullptr;
    QVAbstractButton* previousButton = nullptr;
    QVAbstractButton* nextButton = nullptr;
    QVAbstractButton* closeButton = nullptr;
    QVAbstractButton* showTipsButton = nullptr;
  };
  // Shows a modal alert: title, button and text (each already localised).
  using AlertPresenter = std::function<void(const std::string& title, const std::string& button,
                                            const std::string& text)>;

  QVTipsWindowController();
  ~QVTipsWindowController() override;

  // Set before the window loads.
  void setShowWelcomeScreen(bool show) { showWelcomeScreen_ = show; }
  bool showWelcomeScreen() const { return showWelcomeScreen_; }

  // Not const, so it cannot be called on a const controller; currentTip() and outlets() are alike
  // in this.
  const std::vector<QVTip>& tips();
  long currentIndex() const { return currentIndex_; }
  void setCurrentIndex(long index);
  const QVTip* currentTip();
  void refreshTipsView();
  bool showTipsAtStartup() const { return showTipsAtStartup_; }
  void setShowTipsAtStartup(bool show);
  bool subscribeBoxHidden() const { return subscribeBoxHidden_; }
  void setSubscribeBoxHidden(bool hidden);
  bool isSubscribeBoxShown() const;
  void showProgress();
  void hideProgress();

  bool isWelcomeScreen() const;
  // The outlets hold an e-mail field, a box and a button for each of the two views. These three
  // accessors answer one of the pair, so callers need not choose.
  appkit::TextField* emailTextField() const;
  appkit::View* subscribeBox() const;
  QVAbstractButton* subscribeButton() const;

  // Actions.
  void closeTips();
  void launchApp();
  void showTips();
  void showTipsAtStart();
  void subscribe();
  void previousTip();
  void nextTip();
  void buyOnAppStore();

  const Outlets& outlets();
  // Replaces the presenter set before; passing an empty function clears it.
  void setAlertPresenter(AlertPresenter presenter) { alertPresenter_ = std::move(presenter); }

protected:
  std::unique_ptr<appkit::Window> loadWindow() override;
  void windowDidLoad() override;

private:
  void finishSubscribing();
  void showAlert(const std::string& title, const std::string& button, const std::string& text);
  void endModal();

  Outlets outlets_;
  std::vector<QVTip> tips_;
  long currentIndex_ = 0;
  // Starts true, so a caller that wants the tips straight away has to turn it off before the
  // window loads.
  bool showWelcomeScreen_ = true;
  bool showTipsAtStartup_ = false;
  bool subscribeBoxHidden_ = false;
  // A QPointer becomes null by itself when the page control is destroyed, so it can be tested even
  // after the views have gone.
  QPointer<QVPageControl> observedPageControl_;
  int pageObserver_ = 0;
  // While this holds the view, the controller deletes it. Ownership must be given up when a
  // superview takes the view, or it would be deleted twice.
  std::unique_ptr<appkit::View> detachedProgressView_;
  // Empty until set. Calling an empty std::function throws, so test it first.
  AlertPresenter alertPresenter_;
};

} // namespace kit
