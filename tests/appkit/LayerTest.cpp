/*
 * Checks layer geometry, hit testing, explicit and implicit animations, groups and transaction
 * completions. A test attaches a layer to a root, adds an animation or changes a property,
 * advances the TestClock and compares the presentation values with the model values. The two
 * differ while an animation runs: the model holds what was set, the presentation what is shown at
 * the clock's current time. Linear timing keeps the expected numbers simple fractions of the
 * distance.
 */
#include "AppKitTestSupport.h"

#include "platform/appkit/AnimationGroup.h"
#include "platform/appkit/BasicAnimation.h"
#include "platform/appkit/Layer.h"
#include "platform/appkit/Transaction.h"

#include <gtest/gtest.h>

#include <cmath>

namespace appkit {
namespace {

using testing::TestClock;

const TimingFunction kLinear(TimingFunction::Name::Linear);

// Records how each animation ended: true when it ran its full time, false when it was cut short.
// The animation is given the log's address, so the log has to stay in scope while the clock
// advances.
struct StopLog : AnimationDelegate {
  std::vector<bool> stops;
  void animationDidStop(const Animation&, bool finished) override { stops.push_back(finished); }
};

std::shared_ptr<Layer> makeLayer(const Rect& frame) {
  auto layer = Layer::layer();
  layer->setFrame(frame);
  return layer;
}

BasicAnimation linear(const std::string& keyPath, AnimationValue from, AnimationValue to,
                      double duration) {
  BasicAnimation animation(keyPath);
  animation.setFromValue(std::move(from));
  animation.setToValue(std::move(to));
  animation.setDuration(duration);
  animation.setTimingFunction(kLinear);
  return animation;
}

TEST(Layer, GeometryConversionAndHitTesting) {
  auto root = makeLayer(Rect(0, 0, 200, 200));
  auto a = makeLayer(Rect(20, 30, 100, 50));
  auto b = makeLayer(Rect(10, 10, 20, 20));
  root->addSublayer(a);
  a->addSublayer(b);
  // The position is the centre of the frame: 20 + 100 / 2 = 70 and 30 + 50 / 2 = 55.
  EXPECT_EQ(a->position(), (Point{70, 55}));
  // The frame origins add up along the chain: 10 + 20 = 30 and 10 + 30 = 40.
  EXPECT_EQ(b->convertPointToLayer({0, 0}, root.get()), (Point{30, 40}));
  EXPECT_EQ(root->convertPointToLayer({30, 40}, b.get()), (Point{0, 0}));

  // A quarter turn about the centre maps the bottom-left corner to the bottom-right.
  a->setAffineTransform(AffineTransform::makeRotation(M_PI / 2));
  const Point corner = a->convertPointToLayer({0, 0}, root.get());
  // The corner lies at (-50, -25) from the centre. A counter-clockwise quarter turn takes that to
  // (25, -50), and adding the centre (70, 55) gives (95, 5).
  EXPECT_NEAR(corner.x, 95, 1e-9);
  EXPECT_NEAR(corner.y, 5, 1e-9);
  // Back to the identity, so that the hit tests below work on the plain frame again.
  a->setAffineTransform({});

  auto front = makeLayer(Rect(20, 30, 100, 50));
  root->addSublayer(front);
  // The point is inside both a and front, which share a frame; the sublayer added later wins while
  // their z positions are equal.
  EXPECT_EQ(root->hitTest({25, 35}), front.get());
  front->setZPosition(-1); // now behind a
  // The point (35, 45) is also inside b, which covers 30 to 50 by 40 to 60 in the root, and a
  // deeper layer is preferred to its parent.
  EXPECT_EQ(root->hitTest({35, 45}), b.get());
  b->setHidden(true);
  EXPECT_EQ(root->hitTest({35, 45}), a.get());
  EXPECT_EQ(root->hitTest({5, 5}), root.get());
  EXPECT_EQ(root->hitTest({500, 5}), nullptr);
}

TEST(Layer, AReplacingAnimationStartsFromThePresentationValue) {
  TestClock clock;
  auto root = makeLayer(Rect(0, 0, 200, 200));
  auto layer = makeLayer(Rect(0, 0, 10, 10));
  root->addSublayer(layer);
  StopLog log;
  BasicAnimation first = linear("position", Point{0, 0}, Point{100, 0}, 1.0);
  first.setDelegate(&log);
  layer->addAnimation(first, "move");
  clock.advance(0.5);
  EXPECT_NEAR(layer->presentationLayer().position.x, 50, 1e-9);

  BasicAnimation second("position"); // no from-value: starts from what is shown
  second.setToValue(Point{0, 0});
  second.setDuration(1.0);
  second.setTimingFunction(kLinear);
  layer->addAnimation(second, "move");
  // Adding under a key already in use ends the old animation at once, as unfinished.
  EXPECT_EQ(log.stops, (std::vector<bool>{false}));
  EXPECT_NEAR(layer->presentationLayer().position.x, 50, 1e-9);
  clock.advance(0.5);
  // Halfway from the 50 shown at the switch to the target 0. Starting from the model's position
  // instead would give a different value.
  EXPECT_NEAR(layer->presentationLayer().position.x, 25, 1e-9);
  // The second animation ends 1.0 after it was added, so this step passes its end and its key is
  // gone.
  clock.advance(1.0);
  EXPECT_EQ(layer->animationKeys().size(), 0u);
  EXPECT_EQ(layer->presentationLayer().position, layer->position()); // removed: the model shows
}

TEST(Layer, TransactionCompletionRunsOnceAfterAllItsAnimations) {
  TestClock clock;
  auto root = makeLayer(Rect(0, 0, 200, 200));
  auto layer = makeLayer(Rect(0, 0, 10, 10));
  root->addSublayer(layer);
  int completions = 0;
  Transaction::begin();
  Transaction::setCompletionBlock([&] { ++completions; });
  layer->addAnimation(linear("opacity", 1.0, 0.0, 0.2), "fade");
  Transaction::begin(); // a nested transaction's animations count too
  layer->addAnimation(linear("position", Point{0, 0}, Point{50, 50}, 0.5), "move");
  Transaction::commit();
  Transaction::commit();
  clock.advance(0.3);
  // At 0.3 the fade of 0.2 is over but the nested move of 0.5 still runs, so the outer completion
  // waits. The next step reaches 0.6 and passes both.
  EXPECT_EQ(completions, 0);
  clock.advance(0.3);
  EXPECT_EQ(completions, 1);
  clock.advance(1.0);
  EXPECT_EQ(completions, 1);

  // With nothing to wait for, the completion runs on the next pass of the main loop.
  Transaction::begin();
  Transaction::setCompletionBlock([&] { ++completions; });
  Transaction::commit();
  // The commit itself does not call the block, so a caller can finish its own work before the
  // completion runs.
  EXPECT_EQ(completions, 1);
  clock.drain();
  EXPECT_EQ(completions, 2);
}

TEST(Layer, ImplicitAnimationsOnlyInsideAnimatingTransactions) {
  TestClock clock;
  auto root = makeLayer(Rect(0, 0, 200, 200));
  auto layer = makeLayer(Rect(0, 0, 10, 10));
  root->addSublayer(layer);

  layer->setOpacity(0.5); // outside a transaction: at once
  EXPECT_EQ(layer->presentationLayer().opacity, 0.5);

  Transaction::begin();
  Transaction::setAnimationDuration(1.0);
  Transaction::setAnimationTimingFunction(kLinear);
  layer->setOpacity(1.0);
  Transaction::commit();
  // The model takes the new value immediately; only the presentation travels, and halfway from 0.5
  // to 1.0 it shows 0.75.
  EXPECT_EQ(layer->opacity(), 1.0);
  clock.advance(0.5);
  EXPECT_NEAR(layer->presentationLayer().opacity, 0.75, 1e-9);

  Transaction::begin();
  Transaction::setAnimationDuration(0); // as the canvas does to move layers at once
  layer->setPosition({80, 80});
  Transaction::commit();
  // Read without advancing the clock: a zero duration leaves no frame in which the old position is
  // shown.
  EXPECT_EQ(layer->presentationLayer().position, (Point{80, 80}));
}

TEST(Layer, FillForwardsHoldsTheEndAndGroupsMoveTogether) {
  TestClock clock;
  auto root = makeLayer(Rect(0, 0, 200, 200));
  auto layer = makeLayer(Rect(0, 0, 10, 10));
  root->addSublayer(layer);
  StopLog log;
  BasicAnimation spin = linear("transform.rotation", 0.0, M_PI / 2, 0.2);
  // Both settings matter here: the animation has to stay on the layer after its end, and the
  // forwards fill makes it keep showing the last value. The model's transform stays the identity
  // throughout.
  spin.setRemovedOnCompletion(false);
  spin.setFillMode(FillMode::Forwards);
  spin.setDelegate(&log);
  layer->addAnimation(spin, "animateLayer");
  clock.advance(0.5);
  EXPECT_EQ(log.stops, (std::vector<bool>{true}));
  EXPECT_NEAR(rotationOf(layer->presentationLayer().transform), M_PI / 2, 1e-9);
  EXPECT_TRUE(layer->affineTransform().isIdentity());

  AnimationGroup group;
  group.setDuration(1.0);
  group.setTimingFunction(kLinear);
  // Neither member sets a duration or timing of its own, so the expected values below follow the
  // group's 1.0 and linear curve.
  auto position = BasicAnimation::animationWithKeyPath("position");
  position->setToValue(Point{105, 5});
  auto bounds = BasicAnimation::animationWithKeyPath("bounds");
  bounds->setToValue(Rect(0, 0, 110, 10));
  group.setAnimations({position, bounds});
  layer->addAnimation(group, "frame");
  clock.advance(0.5);
  const LayerPresentation shown = layer->presentationLayer();
  // Without from-values the members start at what is shown, centre x 5 and width 10. Halfway to
  // 105 and 110 that gives 55 and 60.
  EXPECT_NEAR(shown.position.x, 55, 1e-9);
  EXPECT_NEAR(shown.bounds.size.width, 60, 1e-9);
}

} // namespace
} // namespace appkit
