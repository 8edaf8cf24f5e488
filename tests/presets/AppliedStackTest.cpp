/*
 * Exercises the stack of applied effects and presets that CustomPresetsManager keeps: pushing,
 * popping, clearing, undoing and turning it into a new preset. The fixture ties one manager to an
 * undo manager and a temporary directory. A second manager opened on the same directory plays the
 * restarted program, so what is in memory can be compared with what was saved. Stacks are mostly
 * compared as short lists of names, and by full records where the stored values matter.
 */
#include "PresetTestSupport.h"

#include "engine/CustomPresetsManager.h"
#include "platform/foundation/UndoManager.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using namespace presets_test;
using foundation::Value;
using Names = std::vector<std::string>;

// With grouping by event switched off, a single undo() takes back a single change, which lets the
// tests count steps exactly.
class AppliedStackTest : public ::testing::Test {
protected:
  void SetUp() override {
    undo.setGroupsByEvent(false); // each registration is one undo step
    manager.setUndoManager(&undo);
  }

  // A step shows its effect name, a preset its name in brackets.
  static Names describe(const foundation::ObjectArray& stack) {
    // Presets are recognised by their object type; whatever else is on the stack is taken to be a
    // step record with an EffectName, which is dereferenced without a check.
    Names result;
    for (const foundation::ArchiveElement& element : stack) {
      if (auto preset = element.objectAs<CustomPreset>())
        result.push_back("[" + preset->name() + "]");
      else
        result.push_back(element.value().get("EffectName")->toString());
    }
    return result;
  }
  Names stack() const { return describe(manager.currentPostProcessesAndPresetsArray()); }
  // What a restarted program finds.
  Names savedStack() const {
    // The first manager is still alive and has not been asked to save, so this sees what it wrote
    // by itself after the latest change.
    CustomPresetsManager restarted(dir.path().string());
    return describe(restarted.currentPostProcessesAndPresetsArray());
  }

  static std::shared_ptr<CustomPreset> twoStepPreset(const std::string& name) {
    return std::make_shared<CustomPreset>(foundation::Array{step("X"), step("Y")}, name);
  }

  // Declared before the manager, which is built from its path, and therefore destroyed after it.
  testsupport::TempDir dir;
  foundation::UndoManager undo; // outlives the manager, which withdraws its actions
  CustomPresetsManager manager{dir.path().string()};
};

TEST_F(AppliedStackTest, PushedEffectsRecordNameParametersAndCentreAsFloats) {
  TestLook full("Swirl", {.param1 = true, .param2 = true, .center = true});
  // 33.3 has no exact float form, so the value shows whether the record was rounded to float. The
  // second parameter is left untouched and is still recorded, as 0.
  full.param_1()->setValue(33.3);
  full.setEffectCenter({0.1, 0.9});
  TestLook bare("Plain", {.param1 = false});
  manager.pushEffect(&full);
  manager.pushEffect(&bare);
  // A null effect is ignored: the stack is expected to hold two records, not three.
  manager.pushEffect(nullptr);

  Value expected;
  expected["EffectName"] = "Swirl";
  expected["Param1NumberValue"] = Value(float(33.3));
  expected["Param2NumberValue"] = Value(0.0f);
  expected["CenterEffectXValueKey"] = Value(float(0.1));
  expected["CenterEffectYValueKey"] = Value(float(0.9));
  const Value bareRecord = step("Plain");
  const auto& pushed = manager.currentPostProcessesAndPresetsArray();
  ASSERT_EQ(pushed.size(), 2u);
  EXPECT_EQ(pushed[0].value(), expected);
  EXPECT_EQ(pushed[1].value(), bareRecord);

  CustomPresetsManager restarted(dir.path().string());
  const auto& saved = restarted.currentPostProcessesAndPresetsArray();
  ASSERT_EQ(saved.size(), 2u);
  EXPECT_EQ(saved[0].value(), expected);
  // Confirms the rounding from the other side: read back as a double, the float nearest to 33.3
  // differs from the double 33.3.
  EXPECT_NE(saved[0].value().get("Param1NumberValue")->toDouble(), 33.3);
  EXPECT_EQ(saved[1].value(), bareRecord);
}

// Whatever state an effect is in, its record must be one the files accept again, or one
// odd push would cost the whole saved stack (and every preset made from it) at restart.
TEST_F(AppliedStackTest, EffectsOutOfRangeArePushedAsRecordsThatSurviveARestart) {
  TestLook odd("Odd", {.param1 = true, .param2 = true, .center = true});
  // The values lie outside what a record may hold. 250 is pulled down to 100 and the centre (1.5,
  // -0.25) to (1, 0). NaN has no nearest valid value, so the second parameter is left out of the
  // record.
  odd.param_1()->setValue(250.0);
  odd.param_2()->setValue(std::nan(""));
  odd.setEffectCenter({1.5, -0.25});
  manager.pushEffect(&odd);

  Value expected;
  expected["EffectName"] = "Odd";
  expected["Param1NumberValue"] = Value(100.0f);
  expected["CenterEffectXValueKey"] = Value(1.0f);
  expected["CenterEffectYValueKey"] = Value(0.0f);
  ASSERT_EQ(manager.currentPostProcessesAndPresetsArray().size(), 1u);
  EXPECT_EQ(manager.currentPostProcessesAndPresetsArray()[0].value(), expected);
  // The preset is made from the same stack, so the restart below checks the record in the presets
  // list as well as in the saved stack.
  manager.addPreset(manager.createCustomPresetWithName());

  CustomPresetsManager restarted(dir.path().string());
  ASSERT_EQ(restarted.currentPostProcessesAndPresetsArray().size(), 1u);
  EXPECT_EQ(restarted.currentPostProcessesAndPresetsArray()[0].value(), expected);
  ASSERT_EQ(restarted.presetsCount(), 1u);
  EXPECT_EQ(restarted.presetWithIndex(0)->ppStackArray(), foundation::Array{expected});
}

TEST_F(AppliedStackTest, UndoAndRedoOfPushPopAndClearKeepTheSavedStackInStep) {
  TestLook a("A");
  const auto preset = twoStepPreset("P");
  manager.pushEffect(&a);
  manager.pushPreset(preset);
  // A null preset must not register an undo step either, or the next undo would not take back the
  // preset before it.
  manager.pushPreset(nullptr);
  EXPECT_EQ(stack(), (Names{"A", "[P]"}));

  undo.undo(); // the push of the preset
  EXPECT_EQ(stack(), (Names{"A"}));
  EXPECT_EQ(savedStack(), (Names{"A"}));
  undo.redo();
  EXPECT_EQ(stack(), (Names{"A", "[P]"}));
  // Compares pointers: redo puts the same preset object back, not a copy of it.
  EXPECT_EQ(manager.currentPostProcessesAndPresetsArray()[1].object(), preset);

  manager.removeLastEffectOrPreset();
  EXPECT_EQ(stack(), (Names{"A"}));
  undo.undo();
  EXPECT_EQ(stack(), (Names{"A", "[P]"}));
  EXPECT_EQ(savedStack(), (Names{"A", "[P]"}));
  undo.redo();
  EXPECT_EQ(stack(), (Names{"A"}));
  EXPECT_EQ(savedStack(), (Names{"A"}));

  // nullopt stands for an empty stack. Clearing can be undone like any other change.
  manager.setCurrentPostProcessesAndPresetsArray(std::nullopt);
  EXPECT_EQ(stack(), Names{});
  EXPECT_EQ(savedStack(), Names{});
  undo.undo();
  EXPECT_EQ(stack(), (Names{"A"}));
  EXPECT_EQ(savedStack(), (Names{"A"}));
  undo.redo();
  EXPECT_EQ(stack(), Names{});
  // Four changes were registered: two pushes, the pop and the clear. Four undos therefore lead
  // back to the empty stack, and nothing may remain to be undone after them.
  undo.undo();
  undo.undo(); // back past the pop and the pushes
  undo.undo();
  undo.undo();
  EXPECT_EQ(stack(), Names{});
  EXPECT_FALSE(undo.canUndo());
}

TEST_F(AppliedStackTest, ChangesThatChangeNothingRegisterNoUndo) {
  TestLook a("A");
  // Popping from an empty stack and clearing an empty one are both no change, so neither may offer
  // the user an undo.
  manager.removeLastEffectOrPreset();
  manager.setCurrentPostProcessesAndPresetsArray(std::nullopt);
  EXPECT_FALSE(undo.canUndo());
  manager.pushEffect(&a);
  // Forgets the push, so that the next check speaks for the assignment alone.
  undo.removeAllActions();
  // Assigning the contents the stack already has counts as no change; the different stack below
  // does register.
  manager.setCurrentPostProcessesAndPresetsArray(manager.currentPostProcessesAndPresetsArray());
  EXPECT_FALSE(undo.canUndo());
  manager.setCurrentPostProcessesAndPresetsArray(foundation::ObjectArray{step("B")});
  EXPECT_TRUE(undo.canUndo());
}

TEST_F(AppliedStackTest, WithoutAnUndoManagerChangesAreMadeAllTheSame) {
  // Replaces the undo manager given in SetUp. The fixture's one must then stay empty while the
  // changes still take effect.
  manager.setUndoManager(nullptr);
  TestLook a("A");
  manager.pushEffect(&a);
  manager.pushPreset(twoStepPreset("P"));
  manager.removeLastEffectOrPreset();
  EXPECT_EQ(stack(), (Names{"A"}));
  EXPECT_FALSE(undo.canUndo());
}

TEST_F(AppliedStackTest, NewPresetsFlattenTheStackInOrderAndAreNotListed) {
  EXPECT_FALSE(manager.canCreatePreset());
  EXPECT_EQ(manager.createCustomPresetWithName(), nullptr);
  // An empty preset makes the stack non-empty, which is enough for canCreatePreset, but it
  // contributes no steps. Creation therefore still returns null, and callers have to check the
  // result even after a positive answer.
  manager.pushPreset(std::make_shared<CustomPreset>(foundation::Array{}, "Empty"));
  EXPECT_TRUE(manager.canCreatePreset());
  EXPECT_EQ(manager.createCustomPresetWithName(), nullptr);

  // Takes the name "Preset 1" in the list, so the next automatic name has to be "Preset 2".
  manager.addPreset(std::make_shared<CustomPreset>(foundation::Array{}, "Preset 1"));
  TestLook a("A", {.param1 = false});
  TestLook b("B", {.param1 = false});
  manager.pushEffect(&a);
  manager.pushPreset(twoStepPreset("P"));
  manager.pushEffect(&b);
  // The preset P is replaced by its own steps where it stood, giving A, X, Y, B, and the empty
  // preset leaves no trace. The new preset is only returned: the count stays at 1 until someone
  // calls addPreset.
  const auto made = manager.createCustomPresetWithName();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->name(), "Preset 2");
  EXPECT_EQ(made->ppStackArray(), (foundation::Array{step("A"), step("X"), step("Y"), step("B")}));
  EXPECT_EQ(manager.presetsCount(), 1u);
  EXPECT_EQ(manager.createCustomPresetWithName("Mine")->name(), "Mine");
}

TEST_F(AppliedStackTest, StackAndCounterSurviveARestart) {
  TestLook a("A");
  manager.pushEffect(&a);
  manager.pushPreset(twoStepPreset("P"));
  // The counter is set before the explicit save, so that the save is sure to include it.
  manager.setMaxIndexKeyOfUsedEffect(7);
  manager.saveCurrentState();

  CustomPresetsManager restarted(dir.path().string());
  EXPECT_EQ(describe(restarted.currentPostProcessesAndPresetsArray()), (Names{"A", "[P]"}));
  // The preset comes back as an object with its steps intact, not as a flattened list.
  EXPECT_EQ(
      restarted.currentPostProcessesAndPresetsArray()[1].objectAs<CustomPreset>()->ppStackArray(),
      (foundation::Array{step("X"), step("Y")}));
  EXPECT_EQ(restarted.maxIndexKeyOfUsedEffect(), 7);
}

} // namespace
