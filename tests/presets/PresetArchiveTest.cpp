/*
 * Checks the rules for step records and the reading and writing of preset files. The first two
 * tests work on CustomPresetStep alone: validation refuses a bad record, while applying one to a
 * look clamps or skips bad values. The fixture then adds a temporary directory and a manager for
 * backups, files damaged before start and the two accepted shapes of a preset file. The shared
 * rule is that one bad part makes the whole file unacceptable, and that the manager's list and
 * files do not suffer from it.
 */
#include "PresetTestSupport.h"

#include "engine/CustomPresetStep.h"
#include "engine/CustomPresetsManager.h"
#include "engine/PresetArchive.h"
#include "platform/foundation/PropertyList.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace {

using namespace presets_test;
using foundation::Array;
using foundation::Dictionary;
using foundation::ObjectArray;
using foundation::Value;

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInfinity = std::numeric_limits<double>::infinity();

TEST(CustomPresetStep, RecordsAreCheckedFieldByFieldAndKeptAsFloats) {
  struct Case {
    const char* what;
    Value record;
    bool valid;
  };
  // Integers are accepted as numbers, and the centre's bounds 0 and 1 are themselves valid. The
  // centre needs both coordinates or neither. 1e300 is finite as a double but beyond the largest
  // float, about 3.4e38, so it is refused too. The NUL case passes the length 6 explicitly, since
  // the string would otherwise end after "Se".
  const Case cases[] = {
      {"name only", step("Sepia"), true},
      {"all fields",
       step("Explosion", {{"Param1NumberValue", 3},
                          {"Param2NumberValue", -0.5},
                          {"CenterEffectXValueKey", 0.0},
                          {"CenterEffectYValueKey", 1}}),
       true},
      {"not a dictionary", Value("Sepia"), false},
      {"no name", Value(Dictionary{{"Param1NumberValue", 1.0}}), false},
      {"empty name", step(""), false},
      {"name not a string", Value(Dictionary{{"EffectName", 5}}), false},
      {"name with NUL", step(std::string("Se\0pia", 6)), false},
      {"parameter a string", step("S", {{"Param1NumberValue", "0.5"}}), false},
      {"parameter a bool", step("S", {{"Param2NumberValue", true}}), false},
      {"parameter NaN", step("S", {{"Param1NumberValue", kNaN}}), false},
      {"parameter infinite", step("S", {{"Param2NumberValue", -kInfinity}}), false},
      {"parameter beyond float", step("S", {{"Param1NumberValue", 1e300}}), false},
      {"centre x only", step("S", {{"CenterEffectXValueKey", 0.5}}), false},
      {"centre y only", step("S", {{"CenterEffectYValueKey", 0.5}}), false},
      {"centre past 1",
       step("S", {{"CenterEffectXValueKey", 0.5}, {"CenterEffectYValueKey", 1.01}}), false},
      {"centre below 0",
       step("S", {{"CenterEffectXValueKey", -0.01}, {"CenterEffectYValueKey", 0}}), false},
      {"centre NaN", step("S", {{"CenterEffectXValueKey", kNaN}, {"CenterEffectYValueKey", 0}}),
       false},
  };
  for (const Case& c : cases) {
    // Fresh for each case, so that an explanation cannot be carried over. A text must be given
    // exactly when the record is refused.
    std::string problem;
    const auto checked = CustomPresetStep::validatedRecord(c.record, &problem);
    EXPECT_EQ(checked.has_value(), c.valid) << c.what;
    EXPECT_EQ(problem.empty(), c.valid) << c.what;
  }

  // The returned record is rebuilt, not passed through: the integer 3 becomes 3.0f, 0.1 becomes
  // the nearest float, and the unknown key is dropped without making the record invalid.
  const auto clean = CustomPresetStep::validatedRecord(
      step("S", {{"Param1NumberValue", 3}, {"Param2NumberValue", 0.1}, {"Unknown", "x"}}));
  ASSERT_TRUE(clean.has_value());
  EXPECT_EQ(*clean,
            step("S", {{"Param1NumberValue", Value(3.0f)}, {"Param2NumberValue", Value(0.1f)}}));

  std::string problem;
  // One bad record refuses the whole list. The message counts from one, so the third record is
  // "step 3".
  EXPECT_FALSE(CustomPresetStep::validatedRecords({step("A"), step("B"), step("")}, &problem));
  EXPECT_NE(problem.find("step 3"), std::string::npos) << problem;
}

TEST(CustomPresetStep, AppliedValuesAreClampedToTheirRangesAndPutBackAfterwards) {
  TestLook look("Swirl", {.param1 = true, .param2 = true, .center = true});
  // These values, with the second parameter still at 0, are the state that each case has to return
  // to.
  look.param_1()->setValue(20);
  look.setEffectCenter({0.3, 0.4});
  struct Case {
    Value record;
    double param1, param2;
    graphics::Point center;
  };
  // First case: 500 is clamped to 100 and -5 to -1, while the missing centre leaves the old one.
  // Second: 0.1 arrives as the double value of 0.1f, and the centre (2, -1) becomes (1, 0). Third:
  // NaN, a string and half a centre are skipped, so the look keeps its own values.
  const Case cases[] = {
      {step("Swirl", {{"Param1NumberValue", 500}, {"Param2NumberValue", -5}}), 100, -1, {0.3, 0.4}},
      {step("Swirl", {{"Param1NumberValue", 0.1},
                      {"CenterEffectXValueKey", 2},
                      {"CenterEffectYValueKey", -1}}),
       double(0.1f),
       0,
       {1, 0}},
      {step("Swirl", {{"Param1NumberValue", kNaN},
                      {"Param2NumberValue", "1"},
                      {"CenterEffectXValueKey", 0.25}}),
       20,
       0,
       {0.3, 0.4}},
  };
  for (const Case& c : cases) {
    // The returned value holds the settings from before the change and has to be kept until
    // restoreEffect, which needs it to put them back.
    const auto saved = CustomPresetStep::applyToEffect(c.record, look);
    EXPECT_EQ(look.param_1()->value(), c.param1) << c.record.debugDescription();
    EXPECT_EQ(look.param_2()->value(), c.param2) << c.record.debugDescription();
    EXPECT_EQ(look.effectCenter(), c.center) << c.record.debugDescription();
    CustomPresetStep::restoreEffect(look, saved);
    // Also guards the loop itself: a value left behind here would falsify the next case.
    EXPECT_EQ(look.param_1()->value(), 20);
    EXPECT_EQ(look.param_2()->value(), 0);
    EXPECT_EQ(look.effectCenter(), (graphics::Point{0.3, 0.4}));
  }
}

class PresetFilesTest : public ::testing::Test {
protected:
  std::shared_ptr<CustomPreset> preset(const std::string& name, Array steps) {
    return std::make_shared<CustomPreset>(std::move(steps), name);
  }

  testsupport::TempDir dir;
  // The support folder does not exist yet at this point. Tests that expect this manager to save
  // its list create the folder first.
  CustomPresetsManager manager{dir.file("support")};
};

TEST_F(PresetFilesTest, BackupsRestoreEveryPresetAtFloatPrecision) {
  std::filesystem::create_directories(dir.file("support"));
  TestLook look("Swirl", {.param1 = true, .param2 = true, .center = true});
  // One third and 0.123456789 cannot be held exactly in a float, so any further loss on the way
  // through the backup would show in the comparisons.
  look.param_1()->setValue(1.0 / 3.0);
  look.param_2()->setValue(-0.7);
  look.setEffectCenter({0.123456789, 1.0});
  // recordForEffect already rounds to float, so the array can be compared for equality after the
  // round trip.
  const Array steps = {CustomPresetStep::recordForEffect(look), step("Sepia")};
  manager.addPreset(preset("One", steps));
  manager.addPreset(preset("Two", {}));
  foundation::Error error;
  ASSERT_TRUE(manager.savePresetsAtPaht(dir.file("presets.backup"), &error)) << error.message;

  testsupport::TempDir other;
  CustomPresetsManager restoring(other.path().string());
  // Restoring replaces the list instead of adding to it: "Old" has to be gone, leaving two presets
  // and not three.
  restoring.addPreset(preset("Old", {}));
  // Created after the addPreset above so that its notification is not counted. The whole restore
  // may post just one, however many presets it brings in.
  PostCounter changes(CustomPresetsManager::kPresetsDidChangeNotification, &restoring);
  ASSERT_TRUE(restoring.restorePresetsFromPath(dir.file("presets.backup"), &error))
      << error.message;
  EXPECT_EQ(changes.count, 1);
  ASSERT_EQ(restoring.presetsCount(), 2u);
  EXPECT_EQ(restoring.presetWithIndex(0)->name(), "One");
  EXPECT_EQ(restoring.presetWithIndex(0)->ppStackArray(), steps);
  const Value& first = restoring.presetWithIndex(0)->ppStackArray()[0];
  // The expected number goes through float by hand, which pins the stored precision and not merely
  // agreement with the source record.
  EXPECT_EQ(first.get("Param1NumberValue")->toDouble(), double(float(1.0 / 3.0)));
  EXPECT_EQ(first.get("CenterEffectXValueKey")->toDouble(), double(float(0.123456789)));
  EXPECT_EQ(restoring.presetWithIndex(1)->name(), "Two");

  // The restored list must also have been written to the second manager's own folder, not just
  // held in memory.
  CustomPresetsManager restarted(other.path().string());
  EXPECT_EQ(restarted.presetsCount(), 2u);
}

// Every one of these files is refused whole: the list, its file and its listeners see nothing.
TEST_F(PresetFilesTest, DamagedEmptyOrForeignBackupsChangeNothing) {
  // A valid preset that stands first in many of the cases below. A reader that took presets one at
  // a time would already have accepted it before meeting the bad one.
  const auto good = rawPreset("Good", {step("Sepia", {{"Param1NumberValue", 0.5}})});
  // The root is captured by value because the returned function runs later, from the table, when
  // the argument is gone.
  auto archiveOf = [&](ObjectArray root) {
    return [root](const std::string& path) { writeArchive(path, root); };
  };
  // Hides the fault deep: in the second preset, after a step that is fine.
  auto withBadStep = [&](Value badStep) {
    return archiveOf({good, rawPreset("Bad", {step("Sepia"), std::move(badStep)})});
  };
  std::string goodArchive;
  {
    const std::string path = dir.file("good.archive");
    writeArchive(path, ObjectArray{good, good});
    // Real archive bytes are needed for the truncated case, which writes the first half of them.
    goodArchive = readBytes(path);
  }
  struct Case {
    const char* what;
    std::function<void(const std::string&)> write;
  };
  // The cases go from files that cannot be parsed, through well-formed files of the wrong kind, to
  // presets with one wrong field. The "missing" case writes nothing on purpose, so that the path
  // does not exist.
  const std::vector<Case> cases = {
      {"missing", [](const std::string&) {}},
      {"empty file", [](const std::string& p) { writeBytes(p, ""); }},
      {"text", [](const std::string& p) { writeBytes(p, "these are my presets\n"); }},
      {"truncated archive",
       [&](const std::string& p) { writeBytes(p, goodArchive.substr(0, goodArchive.size() / 2)); }},
      {"foreign property list",
       [](const std::string& p) {
         // A valid property list that even uses the preset's name key, but a plain one and not an
         // object archive.
         foundation::PropertyList::writeFile(Value(Array{Value(Dictionary{{"_name", "x"}})}), p,
                                             foundation::PropertyListFormat::XML);
       }},
      {"archive of an empty list", archiveOf({})},
      {"a single preset, not a list", [&](const std::string& p) { writeArchive(p, *good); }},
      {"a plain value after a good preset", archiveOf({good, Value("Preset 2")})},
      {"an unknown class after a good preset",
       archiveOf({good, std::make_shared<RawObject>("PP_Sepia", Dictionary{{"_name", "x"}})})},
      {"the manager's state after a good preset",
       archiveOf({good, std::make_shared<RawObject>("CustomPresetsManager", Dictionary{})})},
      {"the manager's state file",
       [](const std::string& p) {
         // A file the program writes itself: readable, yet its contents are the applied stack and
         // not a list of presets.
         PresetArchive::writeSavedState({ObjectArray{step("Sepia")}, 0}, p);
       }},
      {"a preset without a name",
       archiveOf({good, std::make_shared<RawObject>("CustomPreset",
                                                    Dictionary{{"_ppStackArray", Array{}}})})},
      {"a preset whose name is a number",
       archiveOf(
           {good, std::make_shared<RawObject>(
                      "CustomPreset", Dictionary{{"_name", 3}, {"_ppStackArray", Array{}}})})},
      {"a preset without steps",
       archiveOf({good, std::make_shared<RawObject>("CustomPreset", Dictionary{{"_name", "x"}})})},
      {"a preset whose steps are a string",
       archiveOf({good, std::make_shared<RawObject>(
                            "CustomPreset", Dictionary{{"_name", "x"}, {"_ppStackArray", "A"}})})},
      {"a preset among the steps",
       archiveOf({good, std::make_shared<RawObject>(
                            "CustomPreset", Dictionary{{"_name", "x"}},
                            std::map<std::string, ObjectArray>{{"_ppStackArray", {good}}})})},
      {"a step that is a string", withBadStep(Value("Sepia"))},
      {"a step without a name", withBadStep(Value(Dictionary{{"Param1NumberValue", 1}}))},
      {"a parameter that is a string", withBadStep(step("S", {{"Param1NumberValue", "1"}}))},
      {"a NaN parameter", withBadStep(step("S", {{"Param2NumberValue", kNaN}}))},
      {"an infinite parameter", withBadStep(step("S", {{"Param1NumberValue", kInfinity}}))},
      {"a centre outside 0..1",
       withBadStep(step("S", {{"CenterEffectXValueKey", 0.5}, {"CenterEffectYValueKey", 3}}))},
      {"half a centre", withBadStep(step("S", {{"CenterEffectXValueKey", 0.5}}))},
  };

  // Without the folder the list could not be saved, and there would be no file to compare with at
  // the end.
  std::filesystem::create_directories(dir.file("support"));
  manager.addPreset(preset("Mine", {step("Sepia")}));
  // A copy of the list as it is now, to be compared after each attempt.
  const auto listed = manager.presets();
  const std::string savedList = readBytes(*manager.presetsFilePath());
  // Listens from here on, after the preset was added, so that a count of 0 speaks for the refused
  // restores alone.
  PostCounter changes(CustomPresetsManager::kPresetsDidChangeNotification, &manager);
  for (size_t i = 0; i < cases.size(); ++i) {
    // A path of its own for each case, so that no case finds the file of the one before.
    const std::string path = dir.file("backup-" + std::to_string(i));
    cases[i].write(path);
    foundation::Error error;
    EXPECT_FALSE(manager.restorePresetsFromPath(path, &error)) << cases[i].what;
    EXPECT_EQ(error.domain, PresetArchive::ErrorDomain) << cases[i].what;
    EXPECT_FALSE(error.message.empty()) << cases[i].what;
    EXPECT_EQ(manager.presets(), listed) << cases[i].what;
  }
  // Checked once after all the cases, since a write by any one of them would still show.
  EXPECT_EQ(readBytes(*manager.presetsFilePath()), savedList);
  EXPECT_EQ(changes.count, 0);
}

TEST_F(PresetFilesTest, DamagedFilesAtStartAreKeptAsideNotOverwritten) {
  std::filesystem::create_directories(dir.file("support"));
  const std::string presetsPath = dir.file("support/presets");
  const std::string statePath = dir.file("support/SharedCustomPresetsManagerSavedState");
  writeBytes(presetsPath, "bplist00 damaged");
  // This file is damaged in another way than the presets: the archive itself is sound, but its
  // second step holds NaN.
  writeArchive(statePath, ObjectArray{step("Sepia"), step("S", {{"Param1NumberValue", kNaN}})});
  const std::string damagedState = readBytes(statePath);

  CustomPresetsManager started(dir.file("support"));
  // Not even the valid first step is taken over, because the state is refused as a whole.
  EXPECT_TRUE(started.currentPostProcessesAndPresetsArray().empty());
  EXPECT_EQ(started.presetsCount(), 0u);
  // Both changes cause a save to the usual paths. That is the moment at which damaged contents
  // would be lost had they not been moved away first.
  started.addPreset(preset("New", {}));
  TestLook look("A");
  started.pushEffect(&look);

  EXPECT_EQ(readBytes(presetsPath + ".damaged"), "bplist00 damaged");
  EXPECT_EQ(readBytes(statePath + ".damaged"), damagedState);
  // The new files have to be readable under the normal names, next to the ones kept aside.
  CustomPresetsManager restarted(dir.file("support"));
  EXPECT_EQ(restarted.presetsCount(), 1u);
  EXPECT_EQ(restarted.currentPostProcessesAndPresetsArray().size(), 1u);
}

TEST_F(PresetFilesTest, APresetFileIsAListOrOnePresetAlone) {
  const auto one = preset("One", {step("Sepia")});
  const auto two = preset("Two", {});
  ASSERT_TRUE(PresetArchive::writePresets({one, two}, dir.file("list")));
  // Here the preset is itself the root of the archive, with no list around it; the reader returns
  // it as a list of one.
  writeArchive(dir.file("single"), *one);
  writeArchive(dir.file("state"), ObjectArray{step("Sepia")});

  const auto list = PresetArchive::readPresetFile(dir.file("list"));
  ASSERT_TRUE(list.has_value());
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[1]->name(), "Two");
  const auto single = PresetArchive::readPresetFile(dir.file("single"));
  ASSERT_TRUE(single.has_value());
  ASSERT_EQ(single->size(), 1u);
  EXPECT_EQ(single->front()->ppStackArray(), one->ppStackArray());

  foundation::Error error;
  // The code tells the two kinds of failure apart: NotPresets for a readable archive with other
  // contents, Unreadable for a file that cannot be read at all.
  EXPECT_FALSE(PresetArchive::readPresetFile(dir.file("state"), &error).has_value());
  EXPECT_EQ(error.code, PresetArchive::NotPresets);
  // Even an empty saved state is recognised as the manager's own file and not mistaken for an
  // empty list of presets.
  PresetArchive::writeSavedState({}, dir.file("manager"));
  EXPECT_FALSE(PresetArchive::readPresetFile(dir.file("manager"), &error).has_value());
  EXPECT_EQ(error.code, PresetArchive::NotPresets);
  EXPECT_FALSE(PresetArchive::readPresetFile(dir.file("missing"), &error).has_value());
  EXPECT_EQ(error.code, PresetArchive::Unreadable);
}

} // namespace
