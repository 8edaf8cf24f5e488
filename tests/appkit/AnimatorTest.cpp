/*
 * Checks how animated properties move over time, using a clock that stands still until a test
 * advances it. A change made through a view's animator inside an animation group is compared at
 * chosen moments with the value the view holds and the value it shows. Each test creates its
 * TestClock first, so that hand-driven time is in place before the views exist and outlasts them.
 */
#include "AppKitTestSupport.h"

#include "platform/appkit/AnimationContext.h"
#include "platform/appkit/ClipView.h"
#include "platform/appkit/TextField.h"
#include "platform/appkit/View.h"
#include "platform/appkit/ViewAnimator.h"
#include "platform/foundation/NotificationCenter.h"

#include <gtest/gtest.h>

namespace appkit {
namespace {

using testing::TestClock;

// The alpha on screen at this moment, as opposed to alphaValue(), which is already the target.
// std::get throws if the variant holds another type.
double shownAlpha(const View& view) {
  return std::get<double>(view.presentationValue(ViewProperty::Alpha));
}

TEST(Animator, ModelChangesAtOnceAndThePresentationFollows) {
  TestClock clock;
  View view(Rect(0, 0, 10, 10));
  int completions = 0;
  AnimationContext::runAnimationGroup(
      [&](AnimationContext& context) {
        context.setDuration(1.0);
        context.setTimingFunction(TimingFunction(TimingFunction::Name::Linear));
        view.animator().setAlphaValue(0.0);
      },
      [&] { ++completions; });
  EXPECT_EQ(view.alphaValue(), 0.0);
  EXPECT_EQ(shownAlpha(view), 1.0);
  clock.advance(0.25);
  // Linear from 1 to 0 over one second: after 0.25 s a quarter is gone and 0.75 is left.
  EXPECT_NEAR(shownAlpha(view), 0.75, 1e-9);
  EXPECT_EQ(completions, 0);
  // Runs past the end, to 1.25 s: the value stops at its target and the completion runs once. The
  // further second below must not run it again.
  clock.advance(1.0);
  EXPECT_EQ(shownAlpha(view), 0.0);
  EXPECT_EQ(completions, 1);
  clock.advance(1.0);
  EXPECT_EQ(completions, 1);
}

TEST(Animator, AReplacingAnimationStartsFromWhatIsShown) {
  TestClock clock;
  View parent(Rect(0, 0, 300, 300));
  auto* view = new View(Rect(0, 0, 10, 10));
  parent.addSubview(view);
  AnimationContext::beginGrouping();
  AnimationContext::currentContext().setDuration(1.0);
  AnimationContext::currentContext().setTimingFunction(
      TimingFunction(TimingFunction::Name::Linear));
  view->animator().setFrameOrigin({100, 0});
  AnimationContext::endGrouping();
  clock.advance(0.5);
  EXPECT_EQ(view->geometry().x(), 50);

  AnimationContext::beginGrouping();
  AnimationContext::currentContext().setDuration(1.0);
  AnimationContext::currentContext().setTimingFunction(
      TimingFunction(TimingFunction::Name::Linear));
  // The second animation replaces the first halfway, when 50 is shown and the model says 100. It
  // runs from 50 to 0, so half a second later x is 25; starting from the model's 100 would give
  // 50.
  view->animator().setFrameOrigin({0, 0});
  AnimationContext::endGrouping();
  // frame() gives the new target at once, while geometry() still follows what is shown.
  EXPECT_EQ(view->frame().origin, (Point{0, 0}));
  EXPECT_EQ(view->geometry().x(), 50);
  clock.advance(0.5);
  EXPECT_EQ(view->geometry().x(), 25);
  clock.advance(1.0);
  EXPECT_EQ(view->geometry().x(), 0);
}

TEST(Animator, ScrollingStepsTheBoundsOriginWithNotifications) {
  TestClock clock;
  ClipView clip(Rect(0, 0, 100, 100));
  clip.setDocumentView(new View(Rect(0, 0, 400, 100)));
  int posts = 0;
  auto token = foundation::NotificationCenter::defaultCenter().addObserver(
      kViewBoundsDidChangeNotification, &clip, [&](const foundation::Notification&) { ++posts; });
  AnimationContext::runAnimationGroup([&](AnimationContext& context) {
    context.setDuration(0.5);
    clip.animator().setBoundsOrigin({100, 0});
  });
  // Unlike alpha, the bounds origin itself moves step by step: right after the group it has not
  // left 0.
  EXPECT_EQ(clip.bounds().origin.x, 0);
  clock.advance(0.25);
  // No timing function is set here, so the halfway point is only bounded and not given an exact
  // value.
  EXPECT_GT(clip.bounds().origin.x, 0);
  EXPECT_LT(clip.bounds().origin.x, 100);
  clock.advance(0.5);
  EXPECT_EQ(clip.bounds().origin.x, 100);
  // One post for the step midway and one for the arrival are the least that can be expected; more
  // steps are allowed.
  EXPECT_GE(posts, 2);
}

TEST(Animator, TextColourAnimatesOnTextFields) {
  TestClock clock;
  TextField label(Rect(0, 0, 100, 20));
  label.setTextColor({0.7, 0.7, 0.7, 1});
  AnimationContext::runAnimationGroup([&](AnimationContext& context) {
    context.setDuration(1.0);
    context.setTimingFunction(TimingFunction(TimingFunction::Name::Linear));
    label.animator().setTextColor(Color::black());
  });
  EXPECT_EQ(label.textColor(), Color::black());
  clock.advance(0.5);
  const Color shown = std::get<Color>(label.presentationValue(ViewProperty::TextColor));
  // Red goes linearly from 0.7 to 0 in one second, so half of it, 0.35, is shown at 0.5 s, while
  // textColor() has been black since the group ran.
  EXPECT_NEAR(shown.r, 0.35, 1e-9);
}

} // namespace
} // namespace appkit
