/*
 * Checks that preset files survive trouble: damage, missing permissions, oversized presets and
 * names with a NUL in them. Most tests write a file, open a manager or call the reader, and then
 * look at the message or at the bytes left on disk. The permission tests do their work in a child
 * process that gives up its privileges, because file modes do not hold back root. The parent then
 * judges the child by its exit code and error output.
 */
#include "PresetTestSupport.h"

#include "engine/CustomPresetsManager.h"
#include "engine/PresetArchive.h"
#include "support/TempDir.h"
#include "support/Unprivileged.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>

namespace {

using namespace presets_test;
using foundation::ObjectArray;

namespace fs = std::filesystem;

// A failed gtest expectation inside the child would not reach the parent. Leaving with status 1
// does, because the parent asks for status 0, and the printed condition says which check it was.
#define CHILD_CHECK(condition)                                                                     \
  if (!(condition)) {                                                                              \
    std::fprintf(stderr, "failed: %s\n", #condition);                                              \
    std::exit(1);                                                                                  \
  }

TEST(PresetFileSafetyTest, EachDamagedFileIsKeptAsideWithoutReplacingAnEarlierOne) {
  testsupport::TempDir dir;
  const std::string presets = dir.file("presets");
  for (const char* damage : {"bplist00 first", "bplist00 second"}) {
    writeBytes(presets, damage);
    // Scoped to the loop body, so each round is a new start of the program on the same folder. The
    // second round finds ".damaged" taken and has to use ".damaged-2".
    CustomPresetsManager manager(dir.path().string());
    EXPECT_EQ(manager.presetsCount(), 0u);
  }
  EXPECT_EQ(readBytes(presets + ".damaged"), "bplist00 first");
  EXPECT_EQ(readBytes(presets + ".damaged-2"), "bplist00 second");
}

// Presets the user cannot read right now (a permission changed by mistake) are still the
// user's: they are neither set aside nor written over.
TEST(PresetFileSafetyTest, UnreadablePresetFilesStayAndAreNotWrittenOver) {
  // The threadsafe style starts the test program anew for the child instead of going on in a
  // forked copy, so the lines before EXPECT_EXIT run in the child as well.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  testsupport::TempDir dir;
  const std::string presets = dir.file("presets");
  const std::string state = dir.file(CustomPresetsManager::kSavedStateFileName);
  ASSERT_TRUE(PresetArchive::writePresets(
      {std::make_shared<CustomPreset>(foundation::Array{step("Sepia")}, "Mine")}, presets));
  ASSERT_TRUE(PresetArchive::writeSavedState({ObjectArray{step("Sepia")}, 3}, state));
  const std::string savedPresets = readBytes(presets);
  const std::string savedState = readBytes(state);
  // The folder is open to everyone, so the child could rename or replace the files in it. Only
  // their own mode of 0 stands in the way of reading, and leaving them alone has to be the
  // manager's choice.
  chmod(dir.path().c_str(), 0777);
  chmod(presets.c_str(), 0);
  chmod(state.c_str(), 0);

  EXPECT_EXIT(
      {
        CHILD_CHECK(testsupport::becomeUnprivileged());
        CustomPresetsManager manager(dir.path().string());
        CHILD_CHECK(manager.presetsCount() == 0);
        manager.addPreset(std::make_shared<CustomPreset>(foundation::Array{step("Hue")}, "New"));
        TestLook look("Blur");
        manager.pushEffect(&look);
        std::exit(0);
      },
      testing::ExitedWithCode(0), testing::ContainsRegex("left as it is"));
  // Readable again, so that the bytes can be compared with those saved before.
  chmod(presets.c_str(), 0600);
  chmod(state.c_str(), 0600);
  EXPECT_EQ(readBytes(presets), savedPresets);
  EXPECT_EQ(readBytes(state), savedState);
  EXPECT_FALSE(fs::exists(presets + ".damaged"));
  EXPECT_FALSE(fs::exists(state + ".damaged"));
}

TEST(PresetFileSafetyTest, AReadOnlyPresetsFolderIsReportedOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  testsupport::TempDir dir;
  // Entries can be listed and opened but not created, so nothing the manager tries to save here
  // can succeed.
  chmod(dir.path().c_str(), 0555);
  EXPECT_EXIT(
      {
        CHILD_CHECK(testsupport::becomeUnprivileged());
        CustomPresetsManager manager(dir.path().string());
        TestLook look("Blur");
        for (int change = 0; change < 3; ++change) {
          // Each round changes both the preset list and the stack, giving several failed saves.
          // The matcher wants the warning to appear, but not a second time.
          manager.addPreset(std::make_shared<CustomPreset>(foundation::Array{step("Hue")}, "P"));
          manager.pushEffect(&look);
        }
        std::exit(0);
      },
      testing::ExitedWithCode(0),
      testing::AllOf(testing::ContainsRegex("may not be kept"),
                     testing::Not(testing::ContainsRegex("not be kept.*not be kept"))));
  // Writable again so that the temporary directory can be cleaned up.
  chmod(dir.path().c_str(), 0755);
}

TEST(PresetFileSafetyTest, APresetHoldsAtMostAHundredSteps) {
  testsupport::TempDir dir;
  const auto stepsOf = [](size_t count) {
    foundation::Array steps;
    for (size_t i = 0; i < count; ++i)
      steps.push_back(step("Sepia"));
    return steps;
  };
  // Written from raw objects, which lets the test put more steps into a file than the program
  // would. Exactly 100 is still accepted; the message for the other file names the count it found.
  writeArchive(dir.file("hundred"), *rawPreset("Long", stepsOf(100)));
  writeArchive(dir.file("more"), ObjectArray{rawPreset("Longer", stepsOf(10000))});
  const auto hundred = PresetArchive::readPresetFile(dir.file("hundred"));
  ASSERT_TRUE(hundred.has_value());
  EXPECT_EQ(hundred->front()->ppStackArray().size(), 100u);
  foundation::Error error;
  EXPECT_FALSE(PresetArchive::readPresetFile(dir.file("more"), &error));
  EXPECT_THAT(error.message, testing::HasSubstr("10000 steps; a preset holds at most 100"));

  // Nor is one made that could not be read back.
  CustomPresetsManager manager(std::nullopt);
  TestLook look("Sepia");
  // The stack itself may grow past the limit. It is making a preset from 101 effects that fails,
  // and removing one brings it to the 100 that are allowed.
  for (int i = 0; i < 101; ++i)
    manager.pushEffect(&look);
  EXPECT_EQ(manager.createCustomPresetWithName("Too long"), nullptr);
  manager.removeLastEffectOrPreset();
  EXPECT_NE(manager.createCustomPresetWithName("Just right"), nullptr);
}

TEST(PresetFileSafetyTest, AOnePresetFileTellsWhatIsWrongWithIt) {
  testsupport::TempDir dir;
  // A file may hold a list or a single preset. When the single one is faulty, the error has to
  // name the bad field, not complain that the file is no list.
  writeArchive(dir.file("single"),
               *rawPreset("Bad", {step("Sepia", {{"Param1NumberValue", "x"}})}));
  foundation::Error error;
  EXPECT_FALSE(PresetArchive::readPresetFile(dir.file("single"), &error));
  EXPECT_THAT(error.message, testing::HasSubstr("\"Param1NumberValue\" is not a finite number"));
  EXPECT_THAT(error.message, testing::Not(testing::HasSubstr("array was expected")));
}

// The names are written with a marker character that is then turned into a NUL in the file.
TEST(PresetFileSafetyTest, NamesHoldingANulAreRefusedNotCutShort) {
  testsupport::TempDir dir;
  struct Case {
    const char* what;
    std::string name, effect;
  };
  // One case marks the preset's name and the other an effect's name, as the two are read from
  // different places in the file.
  for (const Case& c :
       {Case{"preset name", "Warm#Sepia", "Sepia"}, Case{"effect name", "Warm", "Sep#ia"}}) {
    writeArchive(dir.file("preset"), *rawPreset(c.name, {step(c.effect)}));
    std::string bytes = readBytes(dir.file("preset"));
    // Exactly one marker may occur, so that the replacement hits the name and nothing else. One
    // byte is swapped for another, so the lengths and offsets in the archive stay valid.
    ASSERT_EQ(std::count(bytes.begin(), bytes.end(), '#'), 1) << c.what;
    std::replace(bytes.begin(), bytes.end(), '#', '\0');
    writeBytes(dir.file("preset"), bytes);
    foundation::Error error;
    EXPECT_FALSE(PresetArchive::readPresetFile(dir.file("preset"), &error)) << c.what;
    EXPECT_THAT(error.message, testing::HasSubstr("NUL")) << c.what;
  }
}

} // namespace
