/*
 * Checks where a dialog puts its panel, text and buttons, what it does to the window below it, and
 * how keys and clicks reach its delegate. A shown dialog covers its whole host view and holds the
 * panel in the middle. The count of shown dialogs and the interactions blocker are shared by all
 * dialogs, so the tests hide theirs before they end. Time matters only for the fades, so most
 * tests hide without animation and need no clock.
 */
#include "kit/LXDialog.h"
#include "kit/LXDialogView.h"
#include "kit/LXWindow.h"

#include "../appkit/AppKitTestSupport.h"

#include <QKeyEvent>

#include <gtest/gtest.h>

#include <vector>

using appkit::Rect;
using appkit::Size;
using appkit::testing::qtPoint;
using appkit::testing::sendMouse;
using appkit::testing::TestClock;
using kit::LXDialog;
using kit::LXWindow;

namespace {

// Notes the order of the clicks; the destructive button is recorded as "cancel", the title it
// carries in a question.
struct RecordingDelegate : kit::LXDialogDelegate {
  std::vector<std::string> clicks;
  void destructiveButtonClickInDialog(LXDialog&) override { clicks.push_back("cancel"); }
  void okButtonClickInDialog(LXDialog&) override { clicks.push_back("ok"); }
};

// Records what the main window controller is told.
struct BlockerLog {
  // True for each call that blocks the main window, false for each that frees it.
  std::vector<bool> calls;
  BlockerLog() {
    // The blocker is static and captures this object, so the destructor has to take it out again,
    // and the log must not be copied or moved.
    LXDialog::setInteractionsBlocker([this](bool disabled) { calls.push_back(disabled); });
  }
  ~BlockerLog() { LXDialog::setInteractionsBlocker(nullptr); }
};

// sendEvent delivers before it returns and does not take ownership, so the event can live on the
// stack and the result can be read right after the call.
void pressKey(QWidget& window, int key) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QCoreApplication::sendEvent(&window, &press);
}

} // namespace

TEST(LXDialogTest, PanelSizeAndPlacementFollowStyleSizeAndHostHeight) {
  struct Case {
    unsigned style;
    // Zero by zero keeps the style's own size: 500 by 245 for a question, 350 by 200 for a
    // message.
    Size dialogSize;
    Size host;
    Rect panel;
    Rect message;
  };
  // Frames have their origin at the bottom left. The question's text keeps 65 free on both sides,
  // so its width is 500 - 130 = 370, or 380 - 130 = 250 in the narrower panel; its y lies 66 below
  // the panel's top, 245 - 66 = 179 and 310 - 66 = 244.
  const std::vector<Case> cases = {
      // Roomy host: centred (177.5 rounds to 178), then raised by 40.
      {LXDialog::StyleQuestion,
       {0, 0},
       {800, 600},
       Rect(150, 218, 500, 245),
       Rect(65, 179, 370, 20)},
      // Low host: only centred (27.5 rounds to 28).
      {LXDialog::StyleQuestion, {0, 0}, {600, 300}, Rect(50, 28, 500, 245), Rect(65, 179, 370, 20)},
      {LXDialog::StyleQuestion,
       {380, 310},
       {800, 600},
       Rect(210, 185, 380, 310),
       Rect(65, 244, 250, 20)},
      {LXDialog::StyleMessage, {0, 0}, {800, 600}, Rect(225, 240, 350, 200), Rect(65, 86, 220, 49)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "style " << c.style << " host height " << c.host.height);
    appkit::View host(Rect(0, 0, c.host.width, c.host.height));
    LXDialog dialog(c.style);
    dialog.setDialogSize(c.dialogSize);
    dialog.showInView(host, "Question?");
    EXPECT_EQ(dialog.view()->frame(), Rect(0, 0, c.host.width, c.host.height));
    EXPECT_EQ(dialog.dialogCenterView()->frame(), c.panel);
    EXPECT_EQ(dialog.messageTextField()->frame(), c.message);
    EXPECT_EQ(dialog.messageTextField()->stringValue(), "Question?");
    // Host and dialog end with this pass, so the dialog is taken out of the host while both still
    // exist.
    dialog.hideDialogWithoutAnimation();
  }
}

TEST(LXDialogTest, ButtonsOfEachStyle) {
  appkit::View host(Rect(0, 0, 800, 600));
  LXDialog question(LXDialog::StyleQuestion);
  question.setDialogDoneButtonTitle("Rename");
  question.setDialogSize({380, 310});
  question.showInView(host, "");
  EXPECT_EQ(question.okButton()->title(), "Rename");
  EXPECT_EQ(question.destrurctiveButton()->title(), "Cancel");
  EXPECT_EQ(question.destrurctiveButton()->frame(), Rect(235, 55, 100, 31));
  EXPECT_EQ(question.okButton()->frame(), Rect(345, 55, 100, 31));
  // The close button keeps its distance from the top: 310 - 69 = 241 here, 245 - 69 = 176 in a
  // question of default height.
  EXPECT_EQ(question.closeButton()->frame(), Rect(43, 241, 27, 27));
  EXPECT_EQ(question.closeButton()->superview(), question.dialogCenterView());
  EXPECT_EQ(question.dialogCenterView()->type(), kit::LXView::Dialog);
  question.hideDialogWithoutAnimation();

  LXDialog message(LXDialog::StyleMessage);
  message.showInView(host, "Something failed");
  // No title was set, so the default one shows.
  EXPECT_EQ(message.okButton()->title(), "Ok");
  EXPECT_EQ(message.destrurctiveButton()->frame().origin, (appkit::Point{65, 55}));
  EXPECT_EQ(message.okButton()->frame().origin, (appkit::Point{180, 55}));
  EXPECT_EQ(message.dialogCenterView()->type(), kit::LXView::Notification);
  message.hideDialogWithoutAnimation();

  LXDialog closeOnly(LXDialog::StyleCloseOnly);
  closeOnly.showInView(host, "");
  EXPECT_EQ(closeOnly.closeButton()->frame(), Rect(43, 176, 27, 27));
  EXPECT_EQ(closeOnly.dialogCenterView()->frame().size, kit::kLXDialogCenterViewSize);
  // The colour can be absent, and ASSERT stops the test before the next line would read through
  // it.
  ASSERT_TRUE(static_cast<kit::LXView*>(closeOnly.view())->backgroundColor());
  // This style darkens the host with its own half-transparent cover; it does not dim the window,
  // as a later test shows.
  EXPECT_EQ(static_cast<kit::LXView*>(closeOnly.view())->backgroundColor()->a, 0.5);
  closeOnly.hideDialogWithoutAnimation();
}

TEST(LXDialogTest, MainWindowIsBlockedFromFirstShowToLastRemoval) {
  // Declared before the dialogs and so destroyed after them, because a dialog that goes away may
  // still call the blocker.
  BlockerLog log;
  appkit::View host(Rect(0, 0, 800, 600));
  LXDialog first(LXDialog::StylePlain);
  LXDialog second(LXDialog::StyleMessage);
  first.showInView(host, "");
  second.showInView(host, "");
  EXPECT_EQ(LXDialog::countOfDialogs(), 2);
  // Only the steps from none to one and from one to none are reported, so the second dialog adds
  // no call.
  EXPECT_EQ(log.calls, std::vector<bool>{true});
  first.hideDialogWithoutAnimation();
  first.hideDialogWithoutAnimation(); // a second removal must not unblock early
  EXPECT_EQ(log.calls, std::vector<bool>{true});
  EXPECT_EQ(LXDialog::countOfDialogs(), 1);
  second.hideDialogWithoutAnimation();
  EXPECT_EQ(log.calls, (std::vector<bool>{true, false}));
  EXPECT_EQ(LXDialog::countOfDialogs(), 0);
  EXPECT_EQ(first.view()->superview(), nullptr);

  // A dialog destroyed while shown still releases the main window.
  {
    // Never hidden: the destructor has to lower the count and free the window at the end of the
    // block.
    LXDialog shown(LXDialog::StylePlain);
    shown.showInView(host, "");
  }
  EXPECT_EQ(LXDialog::countOfDialogs(), 0);
  EXPECT_EQ(log.calls.back(), false);
}

TEST(LXDialogTest, OnlyQuestionAndMessageDimAndAnyRemovalUndims) {
  LXWindow window(Rect(0, 0, 800, 600));
  appkit::View& host = *window.contentView();
  LXDialog closeOnly(LXDialog::StyleCloseOnly);
  closeOnly.showInView(host, "");
  LXDialog plain(LXDialog::StylePlain);
  plain.showInView(host, "");
  EXPECT_FALSE(window.isDimmed());
  LXDialog question(LXDialog::StyleQuestion);
  question.showInView(host, "");
  EXPECT_TRUE(window.isDimmed());
  // The dialog lies above the dimming.
  EXPECT_EQ(host.subviews().back(), question.view());
  // Dimming is not counted as blocking is: removing the plain dialog clears it although the
  // question is still shown.
  plain.hideDialogWithoutAnimation();
  EXPECT_FALSE(window.isDimmed());
  question.hideDialogWithoutAnimation();
  closeOnly.hideDialogWithoutAnimation();
}

TEST(LXDialogTest, KeysAndButtonsReachTheDelegateWithoutHidingTheDialog) {
  TestClock clock;
  LXWindow window(Rect(0, 0, 800, 600));
  window.show();
  RecordingDelegate delegate;
  LXDialog dialog(LXDialog::StyleQuestion);
  dialog.setDelegate(&delegate);
  dialog.showInView(*window.contentView(), "Save changes?");
  // Lets the fade-in finish, so the view is fully opaque.
  clock.advance(1);
  EXPECT_DOUBLE_EQ(dialog.view()->alphaValue(), 1.0);

  pressKey(window, Qt::Key_Return);
  pressKey(window, Qt::Key_Escape);
  // Panel at (150, 218): the close button's centre lies at (150 + 56.5, 218 + 189.5).
  const appkit::Point close{150 + 43 + 13.5, 218 + 176 + 13.5};
  // A click needs both press and release at the same point; this one must hit the close button by
  // its place in the window.
  sendMouse(window, QEvent::MouseButtonPress, qtPoint(window, close), Qt::LeftButton,
            Qt::LeftButton);
  sendMouse(window, QEvent::MouseButtonRelease, qtPoint(window, close), Qt::LeftButton,
            Qt::NoButton);
  dialog.okButton()->performClick();
  // In order: Return, Escape, the close button and the ok button. Escape and the close button both
  // count as cancelling.
  EXPECT_EQ(delegate.clicks, (std::vector<std::string>{"ok", "cancel", "cancel", "ok"}));
  // Answering does not hide the dialog; that is left to the delegate.
  EXPECT_TRUE(dialog.isShown());

  // Disabled controls ignore keys and clicks.
  dialog.setDisableControls(true);
  pressKey(window, Qt::Key_Return);
  dialog.okButton()->performClick();
  EXPECT_EQ(delegate.clicks.size(), 4u);

  // The fade-out takes longer than 0.2 and at most 0.4, and the dialog counts as shown until it
  // ends.
  dialog.hideDialog();
  clock.advance(0.2);
  EXPECT_TRUE(dialog.isShown());
  clock.advance(0.2);
  EXPECT_FALSE(dialog.isShown());
  EXPECT_EQ(dialog.view()->superview(), nullptr);
  // Gone from the window: its keys no longer fire.
  pressKey(window, Qt::Key_Escape);
  EXPECT_EQ(delegate.clicks.size(), 4u);
}

TEST(LXDialogTest, DisablingBeforeTheButtonsExistDoesNotAffectThem) {
  LXDialog dialog(LXDialog::StyleMessage);
  // The setting reaches only buttons that exist at the time of the call. Here none has been asked
  // for yet, so the accessors below create them enabled.
  dialog.setDisableControls(true);
  EXPECT_TRUE(dialog.okButton()->isEnabled());
  EXPECT_TRUE(dialog.destrurctiveButton()->isEnabled());
  EXPECT_TRUE(dialog.closeButton()->isEnabled());
}
