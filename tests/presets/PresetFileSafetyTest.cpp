#include "PresetTestSupport.h"

#include "engine/CustomPresetsManager.h"
#include "engine/PresetArchive.h"
#include "support/TempDir.h"
#include "support/Unprivileged.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace {

using namespace presets_test;
using foundation::ObjectArray;

namespace fs = std::filesystem;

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
    CustomPresetsManager manager(dir.path().string());
    EXPECT_EQ(manager.presetsCount(), 0u);
  }
  EXPECT_EQ(readBytes(presets + ".damaged"), "bplist00 first");
  EXPECT_EQ(readBytes(presets + ".damaged-2"), "bplist00 second");
}

// Presets the user cannot read right now (a permission changed by mistake) are still the
// user's: they are neither set aside nor written over.
TEST(PresetFileSafetyTest, UnreadablePresetFilesStayAndAreNotWrittenOver) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  testsupport::TempDir dir;
  const std::string presets = dir.file("presets");
  const std::string state = dir.file(CustomPresetsManager::kSavedStateFileName);
  ASSERT_TRUE(PresetArchive::writePresets(
      {std::make_shared<CustomPreset>(foundation::Array{step("Sepia")}, "Mine")}, presets));
  ASSERT_TRUE(PresetArchive::writeSavedState({ObjectArray{step("Sepia")}, 3}, state));
  const std::string savedPresets = readBytes(presets);
  const std::string savedState = readBytes(state);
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
  chmod(presets.c_str(), 0600);
  chmod(state.c_str(), 0600);
  EXPECT_EQ(readBytes(presets), savedPresets);
  EXPECT_EQ(readBytes(state), savedState);
  EXPECT_FALSE(fs::exists(presets + ".damaged"));
  EXPECT_FALSE(fs::exists(state + ".damaged"));
}

} // namespace
