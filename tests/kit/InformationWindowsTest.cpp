/*
 * Drives the tips window, the welcome window, the review prompt and the acknowledgements window
 * through their public methods and outlets. Much of their state lives in process-wide places: the
 * standard user defaults, the save handler of EmailSubscription and the main bundle's resource
 * folder, so the fixtures set these up before a controller is made. Subscribing finishes only
 * after a delay, so those tests create a TestClock first and advance it by the controller's own
 * delay before they read the outcome.
 */
#include "../appkit/AppKitTestSupport.h"

#include "kit/AcknowledgementsWindowController.h"
#include "kit/EmailSubscription.h"
#include "kit/QVAbstractButton.h"
#include "kit/QVPageControl.h"
#include "kit/QVReviewAppViewController.h"
#include "kit/QVTipsWindowController.h"
#include "kit/QVWelcomeScreenWindowController.h"

#include "platform/appkit/ImageLibrary.h"
#include "platform/appkit/Window.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <tuple>

namespace kit {
namespace {

using appkit::testing::TestClock;
using foundation::UserDefaults;

// One call of the alert presenter, with members in the order of its arguments. Comparing by member
// lets a test check title, button and text in one go.
struct Alert {
  std::string title, button, text;
  bool operator==(const Alert&) const = default;
};

// Starts each test with reset defaults and no save handler, and collects alerts instead of showing
// them.
class TipsWindowTest : public ::testing::Test {
protected:
  void SetUp() override {
    UserDefaults::standardUserDefaults().resetForTesting();
    EmailSubscription::setSaveHandler(nullptr);
  }
  // The handler outlives a test, and some tests install lambdas that refer to their own local
  // variables, so it is cleared even when a test ends early.
  void TearDown() override { EmailSubscription::setSaveHandler(nullptr); }

  // Makes the welcome choice and installs the presenter before the window is asked for. The
  // presenter captures the fixture, so the controller must not outlive it; the tests hold it in a
  // local variable.
  std::unique_ptr<QVTipsWindowController> makeTips(bool welcome) {
    auto tips = std::make_unique<QVTipsWindowController>();
    tips->setShowWelcomeScreen(welcome);
    tips->setAlertPresenter(
        [this](const std::string& title, const std::string& button, const std::string& text) {
          alerts.push_back({title, button, text});
        });
    // The result is dropped: the call is made for its effect, before a test reads the outlets.
    tips->window();
    return tips;
  }

  // Grows in order of arrival, so back() is the latest alert.
  std::vector<Alert> alerts;
};

TEST_F(TipsWindowTest, PagesWrapBothWaysAndFollowThePageDots) {
  auto tips = makeTips(false);
  const auto& o = tips->outlets();
  EXPECT_FALSE(o.tipView->isHidden());
  EXPECT_EQ(o.tipTitleLabel->stringValue(), "Effects");
  // There are four tips, 0 to 3: going back from 0 lands on 3, and going on from 3 lands on 0.
  tips->previousTip();
  EXPECT_EQ(tips->currentIndex(), 3);
  EXPECT_EQ(o.tipTitleLabel->stringValue(), "Frames");
  EXPECT_EQ(o.pageControlView->selectedIndex(), 3);
  tips->nextTip();
  EXPECT_EQ(tips->currentIndex(), 0);
  // Here the change starts at the dots and must reach the controller; above, the controller moved
  // the dots.
  o.pageControlView->setSelectedIndex(2); // as a click on the third dot does
  EXPECT_EQ(tips->currentIndex(), 2);
  EXPECT_EQ(o.tipTitleLabel->stringValue(), "Filters");
}

TEST_F(TipsWindowTest, CheckBoxWritesTheDefaultOnEveryChange) {
  auto tips = makeTips(false);
  UserDefaults& defaults = UserDefaults::standardUserDefaults();
  tips->showTipsAtStart();
  EXPECT_TRUE(defaults.boolForKey(QVTipsWindowController::kShowTipsOnStartupKey));
  EXPECT_TRUE(tips->outlets().showTipsAtStartButton->isPushed());
  tips->showTipsAtStart();
  EXPECT_FALSE(defaults.boolForKey(QVTipsWindowController::kShowTipsOnStartupKey));
  // Unticking stores false and does not remove the key. boolForKey gives false for a missing key
  // too, so only hasKey tells a choice of "no" from no choice at all.
  EXPECT_TRUE(defaults.hasKey(QVTipsWindowController::kShowTipsOnStartupKey));
  defaults.reloadForTesting(); // written to the file, not only kept in memory
  EXPECT_TRUE(defaults.hasKey(QVTipsWindowController::kShowTipsOnStartupKey));
}

// One method has two effects: on the welcome view closeTips switches to the tips and keeps the
// window, on the tips it closes the window. The switch depends on the stored default, which is
// therefore set first.
TEST_F(TipsWindowTest, ClosingTheWelcomeViewMovesOnToTipsWhenTipsAreWanted) {
  UserDefaults::standardUserDefaults().setBool(true, QVTipsWindowController::kShowTipsOnStartupKey);
  auto tips = makeTips(true);
  EXPECT_TRUE(tips->isWelcomeScreen());
  EXPECT_EQ(tips->outlets().launchAppButton->title(), "Launch Lumiscope PB");
  tips->closeTips();
  EXPECT_FALSE(tips->isWelcomeScreen());
  EXPECT_FALSE(tips->outlets().tipView->isHidden());
  // Shown first, so that the later check for an invisible window proves that closeTips closed it.
  tips->window()->show();
  tips->closeTips();
  EXPECT_FALSE(tips->window()->isVisible());
}

TEST_F(TipsWindowTest, SubscriptionReportsEachOutcome) {
  TestClock clock;
  auto tips = makeTips(false);
  const auto& o = tips->outlets();

  // The empty field is reported at once: the alert is there without any clock step, and the
  // progress view was never put in.
  tips->subscribe(); // empty field
  EXPECT_EQ(alerts.back(), (Alert{"Error", "OK", "E-mail Address field cannot be empty"}));
  EXPECT_EQ(o.progressView->superview(), nullptr);

  // Without a subscription service there is no box to subscribe with; a subscription that
  // still arrives is told why nothing happened.
  EmailSubscription::setSaveHandler(nullptr);
  tips->nextTip();
  EXPECT_TRUE(o.tipSubscribeBox->isHidden());
  // The address is valid, so the alert below can only come from the absent save handler.
  o.tipEmailTextField->setStringValue("ann@example.org");
  tips->subscribe();
  clock.advance(QVTipsWindowController::kSubscribeDelay);
  EXPECT_EQ(alerts.back(),
            (Alert{"Error", "OK", "No subscription service is configured in this installation."}));
  EXPECT_TRUE(o.tipSubscribeBox->isHidden());
  EXPECT_TRUE(o.tipSubscribeButton->isEnabled());

  // Only spaces: not empty, so it reaches validation as an empty address.
  std::vector<std::string> saved;
  EmailSubscription::setSaveHandler([&](const std::string& a) {
    saved.push_back(a);
    return true;
  });
  o.tipEmailTextField->setStringValue("   ");
  tips->subscribe();
  // Between the click and the end of the delay the progress view sits in the tip view and the
  // button is disabled, which keeps a second click from starting another subscription.
  EXPECT_EQ(o.progressView->superview(), o.tipView);
  EXPECT_FALSE(o.tipSubscribeButton->isEnabled());
  clock.advance(QVTipsWindowController::kSubscribeDelay);
  EXPECT_EQ(alerts.back(), (Alert{"Incorrect E-mail format", "OK", ""}));
  // Validation comes before saving, so the handler never saw the refused address.
  EXPECT_TRUE(saved.empty());
  EXPECT_EQ(o.progressView->superview(), nullptr);
  EXPECT_TRUE(o.tipSubscribeButton->isEnabled());

  // A handler that returns false stands for a failed save. The address is valid again, so only the
  // save can go wrong.
  EmailSubscription::setSaveHandler([](const std::string&) { return false; });
  o.tipEmailTextField->setStringValue("ann@example.org");
  tips->subscribe();
  clock.advance(QVTipsWindowController::kSubscribeDelay);
  EXPECT_EQ(alerts.back().text, "Could not subscribe you. Please check your internet connection.");
  // After a failure the box stays, so the user can try again; only success hides it for good.
  EXPECT_FALSE(o.tipSubscribeBox->isHidden());

  EmailSubscription::setSaveHandler([&](const std::string& a) {
    saved.push_back(a);
    return true;
  });
  // The spaces and the line feed around the address are trimmed before it is saved, as the single
  // entry in saved shows below.
  o.tipEmailTextField->setStringValue("  ann@example.org\n");
  tips->subscribe();
  clock.advance(QVTipsWindowController::kSubscribeDelay);
  EXPECT_EQ(alerts.back(), (Alert{"Thank You!", "OK", ""}));
  EXPECT_EQ(saved, (std::vector<std::string>{"ann@example.org"}));
  EXPECT_TRUE(o.tipSubscribeBox->isHidden());
  // Two more pages lead from index 1 to 3, and changing pages must not bring the box back after a
  // success.
  tips->nextTip();
  tips->nextTip();
  EXPECT_TRUE(o.tipSubscribeBox->isHidden());
}

// The cases pin down the rules: exactly one @ with text before it, a dot in the part after it with
// text behind that dot, and no space inside. Dots and a plus sign before the @ are allowed.
TEST(EmailSubscriptionTest, ValidatesAddressesAndTrims) {
  for (const auto& [address, valid] :
       std::vector<std::pair<std::string, bool>>{{"ann@example.org", true},
                                                 {"a.b+c@mail.example.co", true},
                                                 {"", false},
                                                 {"ann@", false},
                                                 {"@example.org", false},
                                                 {"ann@example", false},
                                                 {"ann@@example.org", false},
                                                 {"an n@example.org", false},
                                                 {"ann@example.", false}})
    EXPECT_EQ(EmailSubscription::validateEmail(address), valid) << address;
  // Only the ends are trimmed; the space between a and b stays. Text of nothing but spaces becomes
  // empty.
  EXPECT_EQ(trimmedWhitespaceAndNewlines(" \t a b \r\n"), "a b");
  EXPECT_EQ(trimmedWhitespaceAndNewlines("   "), "");
}

// Gives each test three known pages, read from a property list in a temporary folder that takes
// the place of the bundle's resources. Controllers must be created after SetUp, or they would not
// find these pages.
class WelcomeScreenTest : public ::testing::Test {
protected:
  void SetUp() override {
    UserDefaults::standardUserDefaults().resetForTesting();
    foundation::Array pages;
    for (const char* text : {"One Lumiscope", "Two", "Three"})
      pages.push_back(foundation::Value(foundation::Dictionary{
          {kTextKey, foundation::Value(std::string(text))},
          {kImageNameKey, foundation::Value(std::string("welcome_page1"))}}));
    // The page array is not the root of the file: it lies under "data" in a dictionary.
    foundation::PropertyList::writeFile(
        foundation::Value(foundation::Dictionary{{"data", foundation::Value(pages)}}),
        dir.file("welcome_screen_data.plist"), foundation::PropertyListFormat::XML);
    foundation::Bundle::mainBundle().setResourceDirectoryForTesting(dir.path().string());
  }
  // TearDown runs before the fixture's members are destroyed, so the bundle is pointed elsewhere
  // while the folder still exists.
  void TearDown() override { foundation::Bundle::mainBundle().setResourceDirectoryForTesting(""); }

  testsupport::TempDir dir;
};

TEST_F(WelcomeScreenTest, EachCreationShowsTheNextPageAndWraps) {
  std::vector<long> shown;
  // Each controller stores the index it shows and the next one shows the index after it. With
  // nothing stored the first shows 0, so four launches over three pages give 0, 1, 2, 0.
  for (int launch = 0; launch < 4; ++launch) {
    QVWelcomeScreenWindowController welcome;
    shown.push_back(welcome.currentPageIndex());
    EXPECT_EQ(UserDefaults::standardUserDefaults().integerForKey(kCurrentPageIndexKey),
              welcome.currentPageIndex());
  }
  EXPECT_EQ(shown, (std::vector<long>{0, 1, 2, 0}));

  // Stored numbers past the pages, up to the largest one, start again at the first page.
  for (int64_t stored : {int64_t(57), std::numeric_limits<int64_t>::max()}) {
    // With the largest value stored, adding one to reach the next page would overflow a signed
    // 64-bit number, so the value has to be checked against the page count first.
    UserDefaults::standardUserDefaults().setInteger(stored, kCurrentPageIndexKey);
    EXPECT_EQ(QVWelcomeScreenWindowController().currentPageIndex(), 0) << stored;
  }
  UserDefaults::standardUserDefaults().setInteger(57, kCurrentPageIndexKey);
  QVWelcomeScreenWindowController welcome;
  EXPECT_EQ(welcome.currentPageIndex(), 0);
  // The file says "One Lumiscope": the page text goes through displayText before it is shown.
  EXPECT_EQ(welcome.outlets().infoTextField->stringValue(), "One Lumiscope Pro");
  // Back from page 0 wraps to the last of the three, index 2.
  welcome.onShowPreviousPageButtonClicked();
  EXPECT_EQ(welcome.currentPageIndex(), 2);
  EXPECT_EQ(welcome.outlets().infoTextField->stringValue(), "Three");
}

TEST_F(WelcomeScreenTest, PageTextAndIndexRules) {
  // Each occurrence is replaced without a look at what follows it, so a text that already says
  // "Lumiscope Pro" gets a second "Pro".
  EXPECT_EQ(QVWelcomeScreenWindowController::displayText("Lumiscope Pro and Lumiscope"),
            "Lumiscope Pro Pro and Lumiscope Pro");
  // One step past either end wraps: 3 of 3 becomes 0, and -1 of 3 becomes 2. With no pages the
  // results 0 and -1 are not usable as indexes, so a caller has to check for an empty list itself.
  for (const auto& [index, count, expected] : std::vector<std::tuple<long, long, long>>{
           {3, 3, 0}, {-1, 3, 2}, {1, 3, 1}, {0, 0, 0}, {-1, 0, -1}})
    EXPECT_EQ(QVWelcomeScreenWindowController::validatedPageIndex(index, count), expected);
}

TEST_F(WelcomeScreenTest, CheckBoxIsStoredOnlyWhenTheUserContinues) {
  UserDefaults& defaults = UserDefaults::standardUserDefaults();
  // The test's resource folder holds only the pages: give the tick a picture.
  appkit::setImageForName(QVWelcomeScreenWindowController::kTickImage,
                          appkit::imageWithColor({16, 16}, appkit::Color::white()));
  {
    QVWelcomeScreenWindowController welcome;
    welcome.toggleShowOnStartupButtonClicked();
    EXPECT_NE(welcome.outlets().tickImageView->image(), nullptr);
    // Closing without the continue button must drop the ticked box, so no key appears in the
    // defaults.
    welcome.window()->close();
  }
  EXPECT_FALSE(defaults.hasKey(kShowWelcomeScreenOnStartupKey));

  QVWelcomeScreenWindowController welcome;
  int calls = 0;
  // Counts how often the controller reports that the user continued; once is expected.
  welcome.setCallback([&] { ++calls; });
  welcome.toggleShowOnStartupButtonClicked();
  welcome.continueButtonClick();
  EXPECT_TRUE(defaults.boolForKey(kShowWelcomeScreenOnStartupKey));
  EXPECT_EQ(calls, 1);
  // The picture was registered by name for the whole process, so it is removed again for later
  // tests.
  appkit::setImageForName(QVWelcomeScreenWindowController::kTickImage, nullptr);
}

TEST_F(WelcomeScreenTest, MissingPagesLeaveTheWindowBlank) {
  // No folder named "none" was created, so the page file cannot be found.
  foundation::Bundle::mainBundle().setResourceDirectoryForTesting(dir.file("none"));
  QVWelcomeScreenWindowController welcome;
  EXPECT_TRUE(welcome.data().empty());
  // With zero pages there is nothing to index, so stepping on must leave the text empty and not
  // read past the list.
  welcome.onShowNextPageButtonClicked();
  EXPECT_EQ(welcome.outlets().infoTextField->stringValue(), "");
}

TEST_F(WelcomeScreenTest, SubscriptionShowsThanksOrTheInvalidNote) {
  TestClock clock;
  QVWelcomeScreenWindowController welcome;
  const auto& o = welcome.outlets();
  o.subscribeEmailTextField->setStringValue("not an address");
  welcome.subscribeButtonClicked();
  // The button is hidden while the request is pending and comes back when the address is refused.
  EXPECT_TRUE(o.subscribeButton->isHidden());
  clock.advance(QVWelcomeScreenWindowController::kSubscribeDelay);
  EXPECT_FALSE(o.invalidEmailTextField->isHidden());
  EXPECT_FALSE(o.subscribeButton->isHidden());

  EmailSubscription::setSaveHandler([](const std::string&) { return true; });
  // The trailing space does not matter, because the address is trimmed before it is checked.
  o.subscribeEmailTextField->setStringValue("ann@example.org ");
  welcome.subscribeButtonClicked();
  clock.advance(QVWelcomeScreenWindowController::kSubscribeDelay);
  // This fixture does not clear the handler itself, so the test does it as soon as the delay has
  // run out.
  EmailSubscription::setSaveHandler(nullptr);
  EXPECT_TRUE(o.invalidEmailTextField->isHidden());
  EXPECT_FALSE(o.thankYouBox->isHidden());
  EXPECT_TRUE(o.subscribeEmailTextField->isHidden());
}

TEST(ReviewPromptTest, OnlyNoReportsCanceled) {
  // Keeps the canceled flag of each answer in order. The object is declared before the controller
  // and so outlives it.
  struct Delegate : QVReviewAppViewControllerDelegate {
    std::vector<bool> answers;
    void modalViewControllerDidFinish(appkit::ViewController&, bool canceled) override {
      answers.push_back(canceled);
    }
  } delegate;
  QVReviewAppViewController review;
  std::vector<std::string> opened;
  review.setAddressOpener([&](const std::string& a) { opened.push_back(a); });
  review.setDelegate(&delegate);
  EXPECT_DOUBLE_EQ(review.view()->alphaValue(), 1.0); // fades in to full opacity
  // The review page's address is taken from the environment when the button is clicked, so the
  // variable is needed only around that call; unsetting it keeps it from other tests.
  setenv("LUMI_PAGE_REVIEW", "https://reviews.example/lumiscope", 1);
  review.reviewButtonClick();
  unsetenv("LUMI_PAGE_REVIEW");
  review.remindMeLaterButtonClick();
  // Goes through the button and not the method, so its wiring is checked too.
  review.outlets().noButton->performClick();
  EXPECT_EQ(delegate.answers, (std::vector<bool>{false, false, true}));
  // One entry: asking to be reminded later and saying no open nothing.
  EXPECT_EQ(opened, std::vector<std::string>{"https://reviews.example/lumiscope"});
}

TEST(AcknowledgementsTest, ClosingAsksForReleaseOnceAndTheOwnerMayDeleteAtOnce) {
  TestClock clock;
  // Owns the controller and destroys it inside the callback, so the controller must not touch its
  // own members once it has called its delegate.
  struct Owner : QVWindowControllerDelegate {
    std::unique_ptr<AcknowledgementsWindowController> controller;
    int releases = 0;
    void qvWindowControllerWantsRelease(appkit::WindowController&, bool modal) override {
      ++releases;
      EXPECT_FALSE(modal);
      controller.reset();
    }
  } owner;
  owner.controller = std::make_unique<AcknowledgementsWindowController>();
  owner.controller->setDelegate(&owner);
  owner.controller->window()->show();
  owner.controller->window()->performClose();
  // Uses the controller again, so the release request must not have arrived within performClose,
  // or the pointer would be null here. It arrives when the clock is drained, once for both closes.
  owner.controller->window()->close();
  clock.drain();
  EXPECT_EQ(owner.releases, 1);
  EXPECT_EQ(owner.controller, nullptr);
}

} // namespace
} // namespace kit
