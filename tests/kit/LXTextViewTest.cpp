/*
 * Exercises the text field in each of its styles: what it accepts while text is typed, what it
 * corrects when editing ends, and when it tells its observers and delegate. Text comes in through
 * insertText, called directly or reached by key events sent to the focus proxy, and refused input
 * makes it return false. Integer fields settle their value when focus leaves, slider fields clamp
 * during typing and post a little later, and password fields keep a hidden text in step with the
 * bullets on show. Tests that depend on delayed work create a TestClock before the field.
 */
#include "kit/LXTextView.h"

#include "../appkit/AppKitTestSupport.h"
#include "platform/appkit/Window.h"

#include <QKeyEvent>

#include <gtest/gtest.h>

using appkit::Rect;
using appkit::testing::TestClock;
using kit::LXTextView;

namespace {

// Counts the committed-value notifications of one view.
struct PostCounter {
  // Declared before the token, so it is set before a notification can arrive.
  int count = 0;
  foundation::ObserverToken token;
  // Registered for one view, so posts from other fields are not counted. The lambda captures this,
  // so a counter must stay where it was built.
  explicit PostCounter(const LXTextView* view)
      : token(foundation::NotificationCenter::defaultCenter().addObserver(
            LXTextView::kStartIntValueUserDidChangeNotification, view,
            [this](const foundation::Notification&) { ++count; })) {}
};

// Puts the view into a window of its own, because focus, and with it the start and end of editing,
// is handled by the window.
struct Field {
  appkit::Window window{Rect(0, 0, 300, 60)};
  // Covers x 10 to 130 and y 20 to 43 in the window, which the click test at the end relies on.
  LXTextView* view = new LXTextView(Rect(10, 20, 120, 23));
  explicit Field(unsigned style) {
    window.contentView()->addSubview(view);
    view->setStyle(style);
  }
  bool focus() { return window.makeFirstResponder(view); }
  // With no first responder the view gives up focus, which ends editing and settles the value.
  bool leave() { return window.makeFirstResponder(nullptr); }
  // Inserts one byte at a time, as single keys would, so the text must be ASCII: a longer UTF-8
  // character would be torn apart. Refusals are ignored, so a test can type past a limit on
  // purpose.
  void type(const std::string& text) {
    for (char c : text)
      view->insertText(std::string(1, c));
  }
};

// Plays the slider behind the field: it hands out the bounds and whether negative values are
// allowed, and counts the changes it hears of.
struct SliderBounds : kit::LXTextViewTextDelegate {
  foundation::Value params;
  int changes = 0;
  SliderBounds(int min, int max, bool negative) {
    params[LXTextView::kMinValueKey] = min;
    params[LXTextView::kMaxValueKey] = max;
    params[LXTextView::kShowNegativeValueKey] = negative;
  }
  void textDidChangeInTextView(LXTextView&) override { ++changes; }
  std::optional<foundation::Value> getParamsDictionaryForSlider() override { return params; }
};

} // namespace

TEST(LXTextViewTest, IntegerFieldCommitsOnlyChangedValuesWithinBounds) {
  TestClock clock;
  Field field(LXTextView::Integer);
  // Set before the counter exists, so that it cannot count as a post.
  field.view->setStartIntValue(500);
  PostCounter posts(field.view);

  // Emptied and left: the start value comes back, nothing is posted.
  ASSERT_TRUE(field.focus());
  // A range is a start and a length: this selects all three digits of "500", and inserting empty
  // text then deletes them.
  field.view->setSelectedRange({0, 3});
  field.view->insertText("");
  EXPECT_EQ(field.view->string(), "");
  EXPECT_TRUE(field.leave());
  EXPECT_EQ(field.view->string(), "500");
  EXPECT_EQ(posts.count, 0);

  // Left unchanged: nothing posted.
  field.focus();
  field.leave();
  EXPECT_EQ(posts.count, 0);

  field.focus();
  // Without this pass the old text would not be selected, and the typed digits would join "500"
  // and not replace it.
  clock.drain(); // the whole text is selected on the next pass
  field.type("1200");
  field.leave();
  EXPECT_EQ(field.view->startIntValue(), 1200);
  EXPECT_EQ(field.view->stringValue(), "1200");
  EXPECT_EQ(posts.count, 1);

  // A sixth digit, letters and a minus sign are refused.
  field.focus();
  clock.drain();
  field.type("12345");
  EXPECT_FALSE(field.view->insertText("6"));
  EXPECT_FALSE(field.view->insertText("a"));
  // The cursor goes to the very start, the one place where a slider field takes a minus sign, to
  // show that an integer field does not.
  field.view->setSelectedRange({0, 0});
  EXPECT_FALSE(field.view->insertText("-"));
  EXPECT_EQ(field.view->string(), "12345");
}

TEST(LXTextViewTest, BoundsSettersIgnoreValuesThatBreakTheOrder) {
  LXTextView view(Rect(0, 0, 100, 23));
  view.setStyle(LXTextView::Integer);
  view.setStartIntValue(500);
  view.setMinIntValue(50000); // not below the maximum
  EXPECT_EQ(view.minIntValue(), 1);
  // Too large a start value is ignored, not clamped, so 500 stays.
  view.setStartIntValue(70000);
  EXPECT_EQ(view.startIntValue(), 500);
  EXPECT_EQ(view.string(), "500");
  // Lowering the maximum below the current value pulls that value down, here from 500 to 300.
  view.setMaxIntValue(300);
  EXPECT_EQ(view.startIntValue(), 300);
  view.setMinIntValue(400); // above the new maximum
  EXPECT_EQ(view.minIntValue(), 1);
  // 200 lies below the new maximum of 300, so this one is taken, and 250 below fits between the
  // two.
  view.setMinIntValue(200);
  EXPECT_EQ(view.minIntValue(), 200);
  view.setStringValue("250");
  EXPECT_EQ(view.stringValue(), "250");
}

TEST(LXTextViewTest, TextLengthLimitsByStyle) {
  struct Case {
    unsigned style;
    int accepted;
  };
  for (const Case& c : {Case{LXTextView::Plain, 31}, Case{LXTextView::SearchBar, 31},
                        Case{LXTextView::LongText, 75}}) {
    SCOPED_TRACE(c.style);
    LXTextView view(Rect(0, 0, 200, 23));
    view.setStyle(c.style);
    for (int i = 0; i < c.accepted; ++i)
      ASSERT_TRUE(view.insertText("x"));
    // The field is full now: one more character is refused, and the text keeps its length.
    EXPECT_FALSE(view.insertText("x"));
    EXPECT_EQ(int(view.string().size()), c.accepted);
  }
}

TEST(LXTextViewTest, ReturnAndTabEndEditingAndInsertNothing) {
  Field field(LXTextView::Plain);
  field.focus();
  field.type("ab");
  ASSERT_EQ(field.window.firstResponder(), field.view);
  for (int key : {Qt::Key_Return, Qt::Key_Tab}) {
    // The key of the pass before ended editing, so the field needs the focus again.
    field.focus();
    // The event carries the character a real key would, so a field that inserted it would fail the
    // text check.
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, key == Qt::Key_Tab ? "\t" : "\r");
    QCoreApplication::sendEvent(field.view->focusProxy(), &press);
    EXPECT_EQ(field.window.firstResponder(), nullptr);
    EXPECT_EQ(field.view->string(), "ab");
  }
  // Typed keys reach the text through the same checks.
  field.focus();
  // Puts the cursor after "ab": c makes it "abc", and two backspaces leave "a".
  field.view->setSelectedRange({2, 0});
  QKeyEvent letter(QEvent::KeyPress, Qt::Key_C, Qt::NoModifier, "c");
  QCoreApplication::sendEvent(field.view->focusProxy(), &letter);
  QKeyEvent backspace(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
  QCoreApplication::sendEvent(field.view->focusProxy(), &backspace);
  QCoreApplication::sendEvent(field.view->focusProxy(), &backspace);
  EXPECT_EQ(field.view->string(), "a");
}

TEST(LXTextViewTest, SliderValueClampsAtOnceAndPostsLater) {
  TestClock clock;
  Field field(LXTextView::SliderValue);
  SliderBounds bounds(-100, 100, true);
  field.view->setTextDelegate(&bounds);
  PostCounter posts(field.view);
  field.focus();
  clock.drain();
  field.view->setString("");
  // The text grows to "-50", which is within the bounds, and then to "-500", which is set to -100
  // at once.
  field.type("-500");
  EXPECT_EQ(field.view->string(), "-100");
  field.view->setString("");
  field.type("250");
  EXPECT_EQ(field.view->string(), "100");
  EXPECT_EQ(posts.count, 0);
  clock.advance(0.1);
  // Seven keystrokes gave two posts, one for each value that was clamped, and neither came before
  // the clock moved.
  EXPECT_EQ(posts.count, 2);
  // At the maximum, more digits are refused.
  EXPECT_FALSE(field.view->insertText("0"));
  // A minus sign only at the start.
  field.view->setString("5");
  // Behind the 5, where a minus sign cannot begin a number.
  field.view->setSelectedRange({1, 0});
  EXPECT_FALSE(field.view->insertText("-"));
}

TEST(LXTextViewTest, SliderValueWithPositiveMinimumIsCorrectedWhenLeaving) {
  TestClock clock;
  Field field(LXTextView::SliderValue);
  SliderBounds bounds(10, 100, false);
  field.view->setTextDelegate(&bounds);
  field.focus();
  clock.drain();
  field.view->setString("");
  // 5 is below the minimum of 10 but is accepted, because it may be the start of 50. The
  // correction has to wait until editing ends.
  EXPECT_TRUE(field.view->insertText("5"));
  // Only the typed character was reported; emptying the field with setString was not.
  EXPECT_EQ(bounds.changes, 1);
  // No negatives allowed here.
  field.view->setSelectedRange({0, 0});
  EXPECT_FALSE(field.view->insertText("-"));
  field.leave();
  EXPECT_EQ(field.view->string(), "10");
  // Emptied: the minimum.
  field.focus();
  field.view->setString("");
  // An emptied slider field falls back to its minimum, while an integer field goes back to its
  // start value.
  field.leave();
  EXPECT_EQ(field.view->string(), "10");
}

TEST(LXTextViewTest, PasswordShowsBulletsAndSurvivesBase64) {
  LXTextView typed(Rect(0, 0, 200, 23));
  typed.setStyle(LXTextView::Plain);
  typed.setSequired(true);
  // Characters arrive one by one, as from keys, and each must add one bullet and one hidden
  // character.
  for (const char* c : {"s", "3", "c", "r", "e", "t", "-"})
    typed.insertText(c);
  EXPECT_EQ(typed.string(), "●●●●●●●");
  EXPECT_EQ(typed.originalPassword(), "s3cret-");

  LXTextView restored(Rect(0, 0, 200, 23));
  restored.setSequired(true);
  // The stored form is Base64 text, so the second field can rebuild the password from it alone.
  restored.setCryptedPassword(typed.cryptedPassword());
  EXPECT_EQ(restored.originalPassword(), "s3cret-");
  EXPECT_EQ(restored.string(), "●●●●●●●");

  // Long passwords wrap their Base64 text into lines: still the same password.
  const std::string longPassword = "correct horse battery staple ünïcode";
  // Has letters outside ASCII as well, so the round trip must keep UTF-8 bytes whole.
  typed.setOriginalPassword(longPassword);
  EXPECT_NE(typed.cryptedPassword().find('\n'), std::string::npos);
  restored.setCryptedPassword(typed.cryptedPassword());
  EXPECT_EQ(restored.originalPassword(), longPassword);

  LXTextView empty(Rect(0, 0, 200, 23));
  EXPECT_EQ(empty.cryptedPassword(), "");
  // Eight Base64 characters stand for the password's first six bytes, before any line break.
  EXPECT_EQ(typed.cryptedPassword().substr(0, 8), "Y29ycmVj");

  // The stored form breaks its lines at the password's length, rounded up to whole groups
  // of four, and a full last line ends with its line feed too.
  typed.setOriginalPassword("s3cret-");
  // Seven characters round up to a line length of 8. Seven bytes encode to 12 characters, so one
  // full line is followed by a rest of four, which gets no line feed.
  EXPECT_EQ(typed.cryptedPassword(), "czNjcmV0\nLQ==");
  typed.setOriginalPassword("abcdef");
  // Six characters round up to 8 too, and six bytes encode to exactly 8 characters, so the only
  // line is full and ends with a line feed.
  EXPECT_EQ(typed.cryptedPassword(), "YWJjZGVm\n");
  // Stored text whose bytes are not UTF-8 restores no password.
  restored.setCryptedPassword("/w==");
  EXPECT_EQ(restored.originalPassword(), "");
}

// Keys as a user types them, through the focused field's editor.
TEST(LXTextViewTest, TypedHyphensStayInTextAndPasswordsInStepWithTheBullets) {
  // Sends the key to the focus proxy, the widget that takes the keyboard input for the view.
  auto press = [](Field& field, int key, const QString& text = {}) {
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(field.view->focusProxy(), &event);
  };
  // Qt's key codes for letters equal the upper-case character codes, so each character is raised
  // for the code and passed unchanged as the text.
  auto typeKeys = [&](Field& field, const QString& text) {
    for (QChar c : text)
      press(field, c == '-' ? Qt::Key_Minus : c.toUpper().unicode(), QString(c));
  };
  for (unsigned style : {LXTextView::Plain, LXTextView::SearchBar, LXTextView::LongText}) {
    SCOPED_TRACE(style);
    Field field(style);
    ASSERT_TRUE(field.focus());
    typeKeys(field, "a-b");
    EXPECT_EQ(field.view->string(), "a-b");
  }

  Field password(LXTextView::Plain);
  password.view->setSequired(true);
  ASSERT_TRUE(password.focus());
  typeKeys(password, "pw-secret-4711");
  EXPECT_EQ(password.view->originalPassword(), "pw-secret-4711");
  // One bullet, U+25CF, for each of the 14 hidden characters.
  EXPECT_EQ(password.view->string(), QString(14, QChar(0x25CF)).toStdString());
  // Edits in the middle land at the same place in the hidden text.
  for (int i = 0; i < 4; ++i)
    press(password, Qt::Key_Left);
  // Four steps left of the end the cursor stands just behind the second hyphen, so this removes
  // the hyphen and the plus sign takes its place.
  press(password, Qt::Key_Backspace);
  typeKeys(password, "+");
  EXPECT_EQ(password.view->originalPassword(), "pw-secret+4711");
  // A password is no plain text: it runs past the plain fields' 31 characters.
  typeKeys(password, QString(40, 'x'));
  EXPECT_EQ(password.view->originalPassword(), "pw-secret+4711" + std::string(40, 'x'));
  // 14 + 40 = 54 characters, still one bullet for each.
  EXPECT_EQ(password.view->string(), QString(54, QChar(0x25CF)).toStdString());
}

TEST(LXTextViewTest, APasswordIsCutOnlyPastItsLimitAndTheDelegateHearsOfIt) {
  // Counts the reports that a password was cut; plain changes are of no interest here.
  struct CutCounter : kit::LXTextViewTextDelegate {
    int cuts = 0;
    void textDidChangeInTextView(LXTextView&) override {}
    void textViewDidCutPassword(LXTextView&) override { ++cuts; }
  } delegate;
  Field password(LXTextView::Plain);
  password.view->setSequired(true);
  password.view->setTextDelegate(&delegate);
  // Forty different characters, more than the 31 of a plain field, so a lost or swapped one would
  // show.
  const std::string forty = "9xQ#mT4!vLp2@Zr8&kW6^nB1*hY5(cJ3)gF7-dS0";
  ASSERT_EQ(forty.size(), 40u);
  password.type(forty);
  EXPECT_EQ(password.view->originalPassword(), forty);
  EXPECT_EQ(delegate.cuts, 0);

  // A pasted text past the limit keeps what fits, bullets and hidden text alike, and says so.
  const int limit = LXTextView::kMaxPasswordLength;
  // Forty characters are in already, so limit - 40 of these fit and the rest is dropped. It is one
  // insertion and gives one report.
  password.view->insertText(std::string(size_t(limit), 'p'));
  EXPECT_EQ(delegate.cuts, 1);
  EXPECT_EQ(password.view->originalPassword(), forty + std::string(size_t(limit) - 40, 'p'));
  // Counted in characters, because a bullet takes three bytes in UTF-8.
  EXPECT_EQ(QString::fromStdString(password.view->string()).size(), limit);
  // Full: a further character stays out, with the same word.
  password.view->insertText("q");
  EXPECT_EQ(delegate.cuts, 2);
  EXPECT_EQ(int(password.view->originalPassword().size()), limit);

  // Plain text keeps its own limit.
  Field plain(LXTextView::Plain);
  // Typed singly, so the first 31 go in and each later one is refused.
  plain.type(forty);
  EXPECT_EQ(plain.view->string(), forty.substr(0, 31));
}

TEST(LXTextViewTest, SearchBarClearButtonAndFocusHighlight) {
  Field field(LXTextView::SearchBar);
  ASSERT_NE(field.view->closeButton(), nullptr);
  EXPECT_TRUE(field.view->closeButton()->isHidden());
  field.focus();
  EXPECT_TRUE(field.view->isSelected());
  field.type("sepia");
  EXPECT_FALSE(field.view->closeButton()->isHidden());
  // Sends the action as a click would. It empties the field, and an empty field hides the button
  // again.
  field.view->closeButton()->sendAction();
  EXPECT_EQ(field.view->string(), "");
  EXPECT_TRUE(field.view->closeButton()->isHidden());
  field.leave();
  EXPECT_FALSE(field.view->isSelected());

  // An outside click, reported by the window, ends editing; a click inside does not.
  field.focus();
  appkit::Event::Data inside;
  inside.locationInWindow = {20, 30};
  appkit::Event insideClick(inside);
  // x 20 and y 30 lie within the view's frame. The event is passed as a pointer to a local, which
  // is alive for the whole call.
  foundation::NotificationCenter::defaultCenter().post(
      LXTextView::kResignFirstResponderNotification, &insideClick);
  EXPECT_EQ(field.window.firstResponder(), field.view);
  appkit::Event::Data outside;
  // x 250 is past the view's right edge at 130 but still inside the window.
  outside.locationInWindow = {250, 30};
  appkit::Event outsideClick(outside);
  foundation::NotificationCenter::defaultCenter().post(
      LXTextView::kResignFirstResponderNotification, &outsideClick);
  EXPECT_EQ(field.window.firstResponder(), nullptr);
}
