#include "RetouchletTestSupport.h"

#include "app/QVShareViewController.h"
#include "kit/QVButton.h"
#include "kit/QVDropdownAlertView.h"
#include "kit/QVLXPopoverView.h"
#include "kit/QVPopoverTableView.h"
#include "platform/appkit/Window.h"
#include "platform/services/VAZozuvadAzazi.h"
#include "sharing/SharingWindowController.h"
#include "sharing/URLEventForwarder.h"
#include "sharing/URLEventRegistry.h"

#include <QMouseEvent>

#include <future>

namespace retouchlettest {
namespace {

class HostedSharingTest : public RetouchletFixture {
protected:
  HostedSharingTest() { services::VAZozuvadAzazi::setNetworkReachabilityOverride(true); }
  ~HostedSharingTest() override {
    services::VAZozuvadAzazi::setNetworkReachabilityOverride(std::nullopt);
  }

  // A press and release where the view's point lies, as the user clicks.
  static void clickAt(appkit::View& view, appkit::Point point) {
    QWidget* top = static_cast<QWidget&>(view).window();
    const QPoint at = view.mapTo(top, view.qtPointFromLocal(point).toPoint());
    QWidget* target = top->childAt(at);
    ASSERT_NE(target, nullptr);
    for (auto [type, buttons] :
         {std::pair{QEvent::MouseButtonPress, Qt::MouseButtons(Qt::LeftButton)},
          std::pair{QEvent::MouseButtonRelease, Qt::MouseButtons()}}) {
      QMouseEvent event(type, target->mapFrom(top, at), top->mapToGlobal(at), Qt::LeftButton,
                        buttons, Qt::NoModifier);
      QApplication::sendEvent(target, &event);
    }
  }
};

TEST_F(HostedSharingTest, ShareOpensItsWindowInsideTheLibraryAndNoticesShowThere) {
  QuillframeViewController& main = beginEditing(writeCameraPhoto());
  host.window()->activateWindow();
  ASSERT_TRUE(runUntil([&] { return host.window()->isActiveWindow(); }));
  kit::QVButton& share = *main.outlets().shareButton;
  clickAt(share, {share.bounds().midX(), share.bounds().midY()});
  app::QVShareViewController& targets = main.shareViewController();
  ASSERT_TRUE(runUntil([&] { return targets.isShown(); }));
  const auto twitter = std::find(targets.targets().begin(), targets.targets().end(), "Twitter");
  ASSERT_NE(twitter, targets.targets().end());
  kit::QVPopoverTableView& list = *targets.popover()->tableView();
  const appkit::Rect row = list.rectOfRow(twitter - targets.targets().begin());
  clickAt(list, {row.midX(), row.midY()});
  EXPECT_TRUE(runUntil([&] { return !targets.isShown(); })) << "the click chose a row";
  ASSERT_TRUE(runUntil([&] {
    auto* window = dynamic_cast<sharing::SharingWindowController*>(main.sharingController());
    return window && window->currentViewController() &&
           window->currentViewController()->service() == sharing::SharingService::Twitter;
  }));

  // The framework's notices drop down in the library's window.
  services::VAZozuvadAzazi::displayDropdownAlertViewWithMessage("Shared.");
  ASSERT_NE(kit::QVDropdownAlertView::current(), nullptr);
  EXPECT_EQ(static_cast<QWidget*>(kit::QVDropdownAlertView::current())->window(), host.window());
}

// The desktop hands a browser sign-in's callback to a new copy of the program, which passes
// it over the per-user socket to the editor that listens: here, the one inside the library.
TEST_F(HostedSharingTest, ASignInCallbackReachesTheHostedEditor) {
  beginEditing(writeCameraPhoto());
  std::vector<std::string> received;
  auto registration = sharing::URLEventRegistry::shared().registerHandler(
      [&](const std::string& url) { received.push_back(url); });
  const std::string callback = "lumiscope://callback?oauth_token=t&oauth_verifier=v";
  auto forwarded = std::async(std::launch::async, [&] {
    return sharing::URLEventForwarder::forwardToRunningApplication(callback);
  });
  ASSERT_TRUE(runUntil([&] { return !received.empty(); }));
  EXPECT_TRUE(forwarded.get());
  EXPECT_EQ(received, std::vector<std::string>{callback});
}

} // namespace
} // namespace retouchlettest
