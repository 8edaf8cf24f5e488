/*
 * Checks how UndoManager turns registered closures into undo and redo steps. The UndoManagerTest
 * fixture switches grouping by event off, so a step is an outermost explicit group or a lone
 * registration. The UndoManagerEventGrouping tests leave it on: the first registration opens an
 * automatic group, which stays open until the main loop pass ends or something closes it sooner.
 * Model supplies most of the changes, and its value shows which steps have run.
 */
#include "platform/foundation/UndoManager.h"
#include "platform/foundation/MainThread.h"

#include <gtest/gtest.h>

#include <vector>

using foundation::MainThread;
using foundation::UndoManager;

namespace {

// A value with undoable setters, registered the way model objects do it: the undo
// closure calls the setter again with the old value, which registers the opposite.
struct Model {
  UndoManager& undo;
  int value = 0;

  // The old value is taken before the change: at 1, set(2) registers set(1). Setting an equal
  // value registers too. The closure keeps this, so the model must still exist when the step is
  // run.
  void set(int v) {
    const int old = value;
    undo.registerUndo(this, [this, old] { set(old); });
    value = v;
  }
};

class UndoManagerTest : public ::testing::Test {
protected:
  void SetUp() override {
    undo_.setGroupsByEvent(false); // explicit steps unless a test says otherwise
  }
  void step(int v) {
    undo_.beginUndoGrouping();
    model_.set(v);
    undo_.endUndoGrouping();
  }
  UndoManager undo_;
  // Declared after undo_, because it takes a reference to it.
  Model model_{undo_};
};

} // namespace

TEST_F(UndoManagerTest, UndoAndRedoWalkTheSteps) {
  EXPECT_FALSE(undo_.canUndo());
  step(1);
  step(2);
  // The value went 0, 1, 2, so two undos lead to 0 and two redos back to 2.
  undo_.undo();
  EXPECT_EQ(model_.value, 1);
  EXPECT_TRUE(undo_.canRedo());
  undo_.undo();
  EXPECT_EQ(model_.value, 0);
  EXPECT_FALSE(undo_.canUndo());
  undo_.redo();
  undo_.redo();
  EXPECT_EQ(model_.value, 2);
  EXPECT_FALSE(undo_.canRedo());
  undo_.undo();
  EXPECT_EQ(model_.value, 1);
}

TEST_F(UndoManagerTest, RegistrationWhileUndoingGoesToRedoAndFlagsAreSet) {
  bool sawUndoing = false, sawRedoing = false;
  undo_.beginUndoGrouping();
  undo_.registerUndo(this, [&] {
    sawUndoing = undo_.isUndoing() && !undo_.isRedoing();
    // Registered while the undo runs, so it becomes the redo step and not a new undo step.
    undo_.registerUndo(this, [&] { sawRedoing = undo_.isRedoing() && !undo_.isUndoing(); });
  });
  undo_.endUndoGrouping();
  undo_.undo();
  EXPECT_TRUE(sawUndoing);
  EXPECT_FALSE(undo_.canUndo());
  EXPECT_TRUE(undo_.canRedo());
  undo_.redo();
  EXPECT_TRUE(sawRedoing);
  EXPECT_FALSE(undo_.isUndoing());
  EXPECT_FALSE(undo_.isRedoing());
}

TEST_F(UndoManagerTest, FreshRegistrationClearsRedo) {
  step(1);
  step(2);
  undo_.undo();
  ASSERT_TRUE(undo_.canRedo());
  // The value is 1 here, so this step records set(1), and the redo back to 2 is lost.
  step(5);
  EXPECT_FALSE(undo_.canRedo());
  undo_.undo();
  EXPECT_EQ(model_.value, 1);
}

TEST_F(UndoManagerTest, NestedGroupsFormOneStepUndoneInReverseOrder) {
  std::vector<int> order;
  undo_.beginUndoGrouping();
  undo_.registerUndo(this, [&] { order.push_back(1); });
  undo_.beginUndoGrouping();
  EXPECT_EQ(undo_.groupingLevel(), 2);
  undo_.registerUndo(this, [&] { order.push_back(2); });
  undo_.registerUndo(this, [&] { order.push_back(3); });
  undo_.endUndoGrouping();
  EXPECT_FALSE(undo_.canUndo()); // nothing is a step while the outer group is open
  undo_.undo();                  // refused: an explicit group is open
  EXPECT_TRUE(order.empty());
  // Joins the outer group after the inner one. The group then holds 1, the inner pair 2 and 3, and
  // 4, and is run from the back.
  undo_.registerUndo(this, [&] { order.push_back(4); });
  undo_.endUndoGrouping();
  undo_.undo();
  EXPECT_EQ(order, (std::vector<int>{4, 3, 2, 1}));
  EXPECT_FALSE(undo_.canUndo());
}

TEST_F(UndoManagerTest, ActionNamesFollowTheirSteps) {
  undo_.beginUndoGrouping();
  model_.set(1);
  undo_.setActionName("Apply Sepia");
  undo_.endUndoGrouping();
  step(2);
  undo_.setActionName("Paint Mask"); // no group open: names the newest step
  EXPECT_EQ(undo_.undoActionName(), "Paint Mask");
  undo_.undo();
  EXPECT_EQ(undo_.undoActionName(), "Apply Sepia");
  // The name moves with its step to the redo side and comes back with a redo.
  EXPECT_EQ(undo_.redoActionName(), "Paint Mask");
  undo_.undo();
  EXPECT_EQ(undo_.undoActionName(), "");
  undo_.redo();
  EXPECT_EQ(undo_.undoActionName(), "Apply Sepia");
}

TEST_F(UndoManagerTest, DisabledRegistrationIsCounted) {
  // Two disables need two enables, so step(1) and step(2) go unrecorded. Only step(3) is kept,
  // with the old value 2.
  undo_.disableUndoRegistration();
  undo_.disableUndoRegistration();
  step(1);
  undo_.enableUndoRegistration();
  EXPECT_FALSE(undo_.isUndoRegistrationEnabled());
  step(2);
  undo_.enableUndoRegistration();
  step(3);
  EXPECT_TRUE(undo_.canUndo());
  undo_.undo();
  EXPECT_EQ(model_.value, 2);
  EXPECT_FALSE(undo_.canUndo());
}

TEST_F(UndoManagerTest, RemovingATargetsActionsDropsEmptiedSteps) {
  int other = 0;
  std::vector<std::string> ran;
  step(1);
  undo_.beginUndoGrouping();
  undo_.registerUndo(&other, [&] { ran.push_back("other"); });
  model_.set(2);
  undo_.endUndoGrouping();
  step(3);
  undo_.beginUndoGrouping();
  undo_.registerUndo(&other, [&] { ran.push_back("other again"); });
  undo_.endUndoGrouping();

  // The four steps hold model, other and model, model, and other. Taking the model's closures out
  // empties the first and third, which leaves two to undo. The value stays 3 because no model
  // closure runs.
  undo_.removeAllActionsWithTarget(&model_);
  undo_.undo();
  undo_.undo();
  EXPECT_EQ(ran, (std::vector<std::string>{"other again", "other"}));
  EXPECT_FALSE(undo_.canUndo()); // the model-only steps are gone
  EXPECT_EQ(model_.value, 3);
}

TEST_F(UndoManagerTest, RemoveAllActionsClearsStacksAndReenables) {
  step(1);
  undo_.undo();
  step(2);
  // Left without a matching enable, since removeAllActions has to lift it as well.
  undo_.disableUndoRegistration();
  undo_.removeAllActions();
  EXPECT_FALSE(undo_.canUndo());
  EXPECT_FALSE(undo_.canRedo());
  EXPECT_TRUE(undo_.isUndoRegistrationEnabled());
}

TEST_F(UndoManagerTest, LevelsOfUndoKeepsTheNewestSteps) {
  // The four steps record the old values 0, 1, 2 and 3. A limit of two keeps the last two, so the
  // undos stop at 2.
  undo_.setLevelsOfUndo(2);
  for (int v = 1; v <= 4; ++v)
    step(v);
  undo_.undo();
  undo_.undo();
  EXPECT_EQ(model_.value, 2);
  EXPECT_FALSE(undo_.canUndo());
}

TEST_F(UndoManagerTest, WithoutEventGroupingALoneRegistrationIsAStep) {
  // No group is open and none is made by the event loop, so each call is a step of its own and one
  // undo takes back only the second.
  model_.set(1);
  model_.set(2);
  undo_.undo();
  EXPECT_EQ(model_.value, 1);
}

TEST_F(UndoManagerTest, EndWithoutBeginIsIgnored) {
  // The level must stay at 0 and not fall below it, or the begin and end pairs that follow would
  // no longer match.
  undo_.endUndoGrouping();
  EXPECT_EQ(undo_.groupingLevel(), 0);
  step(1);
  undo_.undo();
  EXPECT_EQ(model_.value, 0);
}

TEST(UndoManagerEventGrouping, OneStepPerMainLoopPass) {
  UndoManager undo;
  Model model{undo};
  // Drains tasks left in the main queue by earlier tests, until a pass runs none, so that the
  // passes below handle this test's work.
  while (MainThread::processPending() > 0) {
  }
  model.set(1);
  model.set(2);
  EXPECT_EQ(undo.groupingLevel(), 1);
  // An open automatic group already counts as undoable, unlike an open explicit one.
  EXPECT_TRUE(undo.canUndo());
  MainThread::processPending(); // the pass ends: the automatic group closes
  EXPECT_EQ(undo.groupingLevel(), 0);
  model.set(3);
  MainThread::processPending();

  undo.undo();
  EXPECT_EQ(model.value, 2);
  undo.undo();
  EXPECT_EQ(model.value, 0); // 1 and 2 were one step
  undo.redo();
  EXPECT_EQ(model.value, 2);
}

TEST(UndoManagerEventGrouping, UndoClosesTheOpenAutomaticGroupFirst) {
  UndoManager undo;
  Model model{undo};
  model.set(1);
  model.set(2);
  undo.undo();
  EXPECT_EQ(model.value, 0);
  EXPECT_EQ(undo.groupingLevel(), 0);
  // The pass in which the group was opened ends only now. With the group already closed by undo,
  // this must leave the redo step alone.
  MainThread::processPending();
  undo.redo();
  EXPECT_EQ(model.value, 2);
}

TEST(UndoManagerEventGrouping, ExplicitGroupSpanningPassesClosesTheAutomaticOneWhenItEnds) {
  UndoManager undo;
  Model model{undo};
  model.set(1); // opens the automatic group
  undo.beginUndoGrouping();
  model.set(2);
  MainThread::processPending(); // pass ends while the explicit group is open
  // The automatic group lies beneath the explicit one and cannot close before it. Ending the
  // explicit group then closes both, from level 2 to 0.
  EXPECT_EQ(undo.groupingLevel(), 2);
  undo.endUndoGrouping();
  EXPECT_EQ(undo.groupingLevel(), 0);
  undo.undo();
  EXPECT_EQ(model.value, 0);
}

TEST(UndoManagerEventGrouping, DestroyedManagerIgnoresItsPendingClose) {
  {
    UndoManager undo;
    Model model{undo};
    model.set(1);
  }
  // The set above opened an automatic group whose close was still due when the manager went;
  // running the pass must not touch the destroyed object.
  EXPECT_NO_FATAL_FAILURE(MainThread::processPending());
}

TEST_F(UndoManagerTest, ReportsEachStepRecordedUndoneAndRedoneButNotInterfaceOnlySteps) {
  using Change = UndoManager::Change;
  std::vector<Change> changes;
  undo_.setChangeObserver([&](Change change) { changes.push_back(change); });
  step(1);
  // A step of the interface alone (a tool switch) is undoable but changes no document.
  undo_.beginUndoGrouping();
  undo_.registerUndo(
      this, [] {}, /*changesDocument=*/false);
  undo_.endUndoGrouping();
  undo_.beginUndoGrouping(); // an empty group records nothing
  undo_.endUndoGrouping();
  // Of these five calls the first is silent, being the interface step. The next three report
  // Undone, Redone and Undone for step(1), and the last finds nothing to undo.
  undo_.undo(); // the interface step
  undo_.undo();
  undo_.redo();
  undo_.undo(); // nothing left after this one: the next undo reports nothing
  undo_.undo();
  EXPECT_EQ(changes,
            (std::vector<Change>{Change::Done, Change::Undone, Change::Redone, Change::Undone}));
  // The observer refers to the local changes, while undo_ belongs to the fixture and outlives this
  // function.
  undo_.setChangeObserver(nullptr);
}

TEST(UndoManagerEventGrouping, ClosingThePendingAutomaticGroupReportsItAtOnce) {
  UndoManager undo;
  Model model{undo};
  int done = 0;
  undo.setChangeObserver([&](UndoManager::Change change) {
    if (change == UndoManager::Change::Done) ++done;
  });
  model.set(1);
  undo.beginUndoGrouping();
  undo.closePendingAutomaticGroup(); // an explicit group is open inside: it waits
  EXPECT_EQ(done, 0);
  // Leaves the automatic group open, as no pass has ended meanwhile; the next call closes it and
  // reports Done without waiting for the main loop.
  undo.endUndoGrouping();
  undo.closePendingAutomaticGroup();
  EXPECT_EQ(done, 1);
  EXPECT_EQ(undo.groupingLevel(), 0);
  MainThread::processPending(); // the pass's own close finds nothing left to close
  EXPECT_EQ(done, 1);
}
