/*
 * Shows a dimmed overlay with a centred panel that asks for a review, and turns each of the three
 * buttons into one report to the delegate. loadView builds the view tree and keeps the buttons in
 * outlets_, then viewDidLoad fades the finished tree in. Every click handler ends in finish, which
 * passes on whether the user refused. Review first opens the page address from DeploymentPages,
 * through addressOpener_ when one is set.
 */
#include "kit/QVReviewAppViewController.h"

#include "kit/DeploymentPages.h"

#include "kit/LXView.h"
#include "kit/QVAbstractButton.h"

#include "platform/appkit/AnimationContext.h"
#include "platform/appkit/ImageLibrary.h"
#include "platform/appkit/ImageView.h"
#include "platform/appkit/TextField.h"
#include "platform/appkit/ViewAnimator.h"
#include "platform/services/QVSLocalization.h"

#include <QDesktopServices>
#include <QUrl>

namespace kit {

using appkit::Color;
using appkit::Rect;

namespace {

constexpr double kWidth = 520;
constexpr double kHeight = 360;
constexpr double kPanelWidth = 400;
constexpr double kPanelHeight = 220;

using services::localized;

} // namespace

std::unique_ptr<appkit::View> QVReviewAppViewController::loadView() {
  auto root = std::make_unique<LXView>(Rect(0, 0, kWidth, kHeight));
  root->setAutoresizingMask(appkit::ViewWidthSizable | appkit::ViewHeightSizable);

  // The panel stays centred when the owner resizes the overlay.
  auto* panel = new LXView(
      Rect((kWidth - kPanelWidth) / 2, (kHeight - kPanelHeight) / 2, kPanelWidth, kPanelHeight));
  panel->setType(LXView::Dialog);
  panel->setBackgroundColor(Color{0.15, 0.155, 0.165, 1});
  panel->setAutoresizingMask(appkit::ViewMinXMargin | appkit::ViewMaxXMargin |
                             appkit::ViewMinYMargin | appkit::ViewMaxYMargin);
  root->addSubview(panel);

  auto* icon = new appkit::ImageView(Rect(24, 130, 64, 64));
  icon->setImage(appkit::imageNamed("logo"));
  icon->setImageScaling(appkit::ImageScaling::ProportionallyUpOrDown);
  panel->addSubview(icon);
  auto* title = appkit::TextField::labelWithString(localized("Enjoying Lumiscope Pro?"),
                                                   Rect(104, 166, 276, 28));
  title->setFont(appkit::Font::boldSystemFontOfSize(17));
  title->setTextColor(Color{0.96, 0.96, 0.96, 1});
  panel->addSubview(title);
  auto* message = appkit::TextField::labelWithString(
      localized("Would you take a moment to review it? Your review helps us make it better."),
      Rect(104, 96, 276, 64));
  message->setFont(appkit::Font::systemFontOfSize(13));
  message->setTextColor(Color{0.8, 0.81, 0.83, 1});
  panel->addSubview(message);

  // The button keeps its own copy of `this` and `action`, because a click comes long after
  // loadView has returned. The controller must therefore outlive the buttons.
  auto add = [&](const Rect& frame, const std::string& text,
                 void (QVReviewAppViewController::*action)()) {
    auto* b = new QVAbstractButton(frame, localized(text));
    b->setAction([this, action](appkit::Control&) { (this->*action)(); });
    panel->addSubview(b);
    return b;
  };
  // The three buttons fill the panel's width of 400 with margins of 24 and gaps of 10: 24 to 104,
  // 114 to 254 and 264 to 376. A longer caption needs all three frames reworked.
  outlets_.noButton = add(Rect(24, 24, 80, 30), "No", &QVReviewAppViewController::noButtonClick);
  outlets_.remindMeLaterButton = add(Rect(114, 24, 140, 30), "Remind me later",
                                     &QVReviewAppViewController::remindMeLaterButtonClick);
  outlets_.reviewButton =
      add(Rect(264, 24, 112, 30), "Review", &QVReviewAppViewController::reviewButtonClick);
  outlets_.reviewButton->setSkinPrefix(QVAbstractButton::kAccentSkin);
  return root;
}

void QVReviewAppViewController::viewDidLoad() {
  auto* root = static_cast<LXView*>(view());
  root->setBackgroundColor(Color{0, 0, 0, 0.5});
  // The starting alpha is set directly, outside the animation group, so that the fade has 0 to
  // start from.
  root->setAlphaValue(0);
  appkit::AnimationContext::beginGrouping();
  appkit::AnimationContext::currentContext().setDuration(kFadeInDuration);
  root->animator().setAlphaValue(1);
  appkit::AnimationContext::endGrouping();
}

// The delegate may take the overlay away during this call, so the click handlers make it their
// last statement.
void QVReviewAppViewController::finish(bool canceled) {
  if (delegate_) delegate_->modalViewControllerDidFinish(*this, canceled);
}

void QVReviewAppViewController::reviewButtonClick() {
  // Without an address nothing is opened, yet the prompt still finishes as not cancelled.
  if (const auto address = DeploymentPages::address(DeploymentPages::Review)) {
    if (addressOpener_)
      addressOpener_(*address);
    else
      QDesktopServices::openUrl(QUrl(QString::fromStdString(*address)));
  }
  finish(false);
}

bool QVReviewAppViewController::isAvailable() {
  return DeploymentPages::address(DeploymentPages::Review).has_value();
}

void QVReviewAppViewController::remindMeLaterButtonClick() {
  // The same flag as for Review: the delegate cannot tell the two answers apart by it.
  finish(false);
}

void QVReviewAppViewController::noButtonClick() {
  finish(true);
}

} // namespace kit
