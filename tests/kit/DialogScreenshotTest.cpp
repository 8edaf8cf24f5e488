/*
 * Lays kit panels, text fields and two dialogs out in one window and saves two PNG files from it,
 * asserting only that each save succeeds. The test clock is created before the window and stepped
 * by hand, so the dialogs' delayed work has run before each grab. The question dialog is taken
 * away before the notice is shown, so each picture holds one dialog.
 */
#include "kit/LXDialog.h"
#include "kit/LXTextView.h"
#include "kit/LXView.h"
#include "kit/LXWindow.h"
#include "kit/QVAttributedTextField.h"

#include "../appkit/AppKitTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

using appkit::Rect;

// Renders the panels, a dialog and the text fields for a person to look at, when
// LUMI_KIT_SCREENSHOT_DIR names a folder.
TEST(DialogScreenshotTest, RendersPanelsDialogAndFields) {
  const char* folder = std::getenv("LUMI_KIT_SCREENSHOT_DIR");
  if (!folder) GTEST_SKIP() << "set LUMI_KIT_SCREENSHOT_DIR to write the picture";
  appkit::testing::TestClock clock;
  kit::LXWindow window(Rect(0, 0, 900, 560));
  window.setBackgroundColor(appkit::Color(0.11, 0.11, 0.115, 1));
  appkit::View& content = *window.contentView();

  auto* adjustments = new kit::LXView(Rect(640, 20, 260, 520));
  adjustments->setType(kit::LXView::Adjustments);
  content.addSubview(adjustments);
  auto* title = new kit::QVAttributedTextField(Rect(10, 492, 240, 18));
  title->setAlignment(appkit::TextAlignment::Center);
  title->setTextColor(appkit::Color(0.85, 0.85, 0.85, 1));
  title->setDrawHorizontalLine(true);
  title->setStringValue("Adjustments");
  adjustments->addSubview(title);
  title->awakeFromNib();
  auto* search = new kit::LXTextView(Rect(20, 440, 220, 23));
  adjustments->addSubview(search);
  search->setStyle(kit::LXTextView::SearchBar);
  search->setString("sepia");
  auto* width = new kit::LXTextView(Rect(20, 400, 80, 23));
  adjustments->addSubview(width);
  width->setStyle(kit::LXTextView::Integer);
  width->setStartIntValue(1200);
  auto* password = new kit::LXTextView(Rect(110, 400, 130, 23));
  adjustments->addSubview(password);
  password->setStyle(kit::LXTextView::Plain);
  password->setSequired(true);
  password->setOriginalPassword("secret");

  auto* toolbar = new kit::LXView(Rect(20, 20, 600, 44));
  toolbar->setType(kit::LXView::Drawing);
  content.addSubview(toolbar);

  kit::LXDialog dialog(kit::LXDialog::StyleQuestion);
  dialog.setDialogDoneButtonTitle("Save");
  dialog.showInView(content, "Save the changes to this photo?");
  // Shares its left edge (65) and width (370) with the message text of a question panel of default
  // size, so the two line up.
  auto* name = new kit::LXTextView(Rect(65, 120, 370, 23));
  dialog.addSubview(name);
  name->setStyle(kit::LXTextView::Plain);
  name->setString("Sunset over the bay");
  window.show();
  // Focus gives the search bar its selected look in the first picture.
  window.makeFirstResponder(search);
  // One step carries the dialog past its fade-in; the second lets work queued during the first run
  // as well.
  clock.advance(1);
  clock.advance(1);

  kit::LXDialog notice(kit::LXDialog::StyleMessage);
  ASSERT_TRUE(window.grab().save(QString(folder) + "/k3-dialog.png"));
  // Leaves at once without a fade, so no clock step is needed before the notice goes up.
  dialog.hideDialogWithoutAnimation();
  notice.showInView(content, "The image could not be opened: its format is not supported.");
  clock.advance(1);
  clock.advance(1);
  ASSERT_TRUE(window.grab().save(QString(folder) + "/k3-notice.png"));
  notice.hideDialogWithoutAnimation();
}
