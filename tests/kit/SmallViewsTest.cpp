/*
 * Checks a set of small, independent helpers: an image view, a centred text cell, a window without
 * a title bar, a text field with rules beside its title, text measuring, shuffling and key lookup.
 * Each test builds what it needs and shares no state with the others. Where results depend on
 * installed fonts or on chance, the tests check bounds or properties instead of exact values.
 */
#include "kit/Geometrics.h"
#include "kit/KeyEquivalent.h"
#include "kit/QVAttributedTextField.h"
#include "kit/QVTitleBarLessWindow.h"
#include "kit/QVUIImageView.h"
#include "kit/Shuffle.h"
#include "kit/VerticallyCenteredTextFieldCell.h"

#include "../appkit/AppKitTestSupport.h"
#include "platform/appkit/ImageLibrary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

using appkit::Rect;
using appkit::testing::qtPoint;
using appkit::testing::sendMouse;

TEST(SmallViewsTest, ImageViewMovesTheWindowUnlessToldNot) {
  kit::QVUIImageView view(Rect(0, 0, 10, 10));
  EXPECT_TRUE(view.mouseDownCanMoveWindow());
  view.setIsMouseDownCanMoveWindow(false);
  EXPECT_FALSE(view.mouseDownCanMoveWindow());
  view.setIsMouseDownCanMoveWindow(true);
  EXPECT_TRUE(view.mouseDownCanMoveWindow());

  view.setImage(appkit::imageWithColor({30, 20}, appkit::Color::white()));
  // Having an image is not enough: the view reports a size of its own once setImageResizesView is
  // on, and an empty result before that.
  EXPECT_FALSE(view.intrinsicContentSize());
  view.setImageResizesView(true);
  EXPECT_EQ(view.intrinsicContentSize(), (appkit::Size{30, 20}));
}

TEST(SmallViewsTest, CentredCellAndTitleBarLessWindow) {
  // The 16-point text is centred in 40 points: (40 - 16) / 2 = 12 below and above.
  EXPECT_EQ(kit::VerticallyCenteredTextFieldCell::centeredInteriorFrame(Rect(0, 0, 100, 40), 16),
            Rect(0, 12, 100, 16));
  kit::QVTitleBarLessWindow window(Rect(0, 0, 50, 50));
  // AppKit refuses key status to borderless windows by default, so without this the window could
  // not receive typing.
  EXPECT_TRUE(window.canBecomeKeyWindow());
  EXPECT_EQ(window.styleMask(), 0u);
  EXPECT_EQ(window.backgroundColor().a, 0);
}

TEST(SmallViewsTest, SideRulesNeedRoomBesideTheTitle) {
  const auto rules = kit::QVAttributedTextField::sideRuleFrames({200, 17}, 80);
  ASSERT_TRUE(rules);
  // Half of the free width is (200 - 80) / 2 = 60; a 2-point gap to the text leaves 58, and the
  // right rule starts at 200 - 58 = 142. With 96 points of text in 100 the same sum gives 0.
  EXPECT_EQ(rules->first, Rect(0, 8, 58, 1));
  EXPECT_EQ(rules->second, Rect(142, 8, 58, 1));
  // Text within 2 points of each side: no rules.
  EXPECT_FALSE(kit::QVAttributedTextField::sideRuleFrames({100, 17}, 96));

  kit::QVAttributedTextField field(Rect(0, 0, 300, 17));
  field.setAlignment(appkit::TextAlignment::Center);
  field.setDrawHorizontalLine(true);
  field.setStringValue("Presets");
  // Follows the order of loading from a nib, where properties are in place before awakeFromNib
  // runs. The two subviews are the rules.
  field.awakeFromNib();
  EXPECT_EQ(field.stringValue(), "Presets");
  EXPECT_EQ(field.subviews().size(), 2u);
  ASSERT_TRUE(field.shadow());
  EXPECT_EQ(field.shadow()->offset, (appkit::Size{1, -1}));
}

TEST(SmallViewsTest, MeasuringText) {
  const appkit::Font font = appkit::Font::systemFontOfSize(13);
  EXPECT_EQ(kit::heightForWidth("", &font, 100), 0);
  // Without a font there is nothing to measure with, so the size is zero instead of an error.
  EXPECT_EQ(kit::sizeForWidthHeight("abc", nullptr, 100, 100), (appkit::Size{0, 0}));
  const double one = kit::heightForWidth("One line", &font, 500);
  // A range, because line height for the same point size varies with the installed system font.
  EXPECT_GT(one, 10);
  EXPECT_LT(one, 22);
  // A trailing newline must not add an empty second line to the height.
  EXPECT_EQ(kit::heightForWidth("One line\n", &font, 500), one);
  EXPECT_GT(kit::heightForWidth("words that wrap over several lines here", &font, 60), 2 * one);
  EXPECT_GT(kit::widthForHeight("wider text", &font, 20), kit::widthForHeight("w", &font, 20));
}

TEST(SmallViewsTest, ShuffleKeepsTheElements) {
  // Empty and single-element vectors are the cases where a loop counting down from size - 1 could
  // go wrong.
  std::vector<int> empty;
  kit::shuffle(empty);
  EXPECT_TRUE(empty.empty());
  std::vector<int> one{7};
  kit::shuffle(one);
  EXPECT_EQ(one, std::vector<int>{7});
  std::vector<int> many(50);
  std::iota(many.begin(), many.end(), 0);
  kit::shuffle(many);
  // Only the contents are checked. Any order is a valid outcome, even the original one, so testing
  // for a changed order could fail by chance.
  std::vector<int> sorted = many;
  std::sort(sorted.begin(), sorted.end());
  for (int i = 0; i < 50; ++i)
    EXPECT_EQ(sorted[size_t(i)], i);
}

TEST(SmallViewsTest, KeyEquivalentIgnoresModifiersAndLayout) {
  appkit::Event::Data letter;
  letter.qtKey = Qt::Key_Z;
  letter.characters = "\xd1\x8f"; // what a Cyrillic layout types on that key
  // The result comes from the key code, not from the typed characters, so shortcuts work on every
  // layout. An arrow key has no letter and gives no result.
  EXPECT_EQ(kit::keyEquivalent(appkit::Event(letter)), "z");
  appkit::Event::Data arrow;
  arrow.qtKey = Qt::Key_Left;
  EXPECT_FALSE(kit::keyEquivalent(appkit::Event(arrow)));
}
