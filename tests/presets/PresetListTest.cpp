/*
 * Checks the list that a CustomPresetsManager keeps and what it leaves on disk. A fixture test
 * gets a temporary folder with a manager on it, changes the list by adding, moving, deleting or
 * renaming, and compares the names in memory with those that a second manager reads from the same
 * folder. PostCounter objects count the notifications sent in between. No test flushes or waits,
 * so a change must be on disk by the time the call that made it returns.
 */
#include "PresetTestSupport.h"

#include "engine/CustomPresetsManager.h"
#include "platform/foundation/Uuid.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace presets_test;
using PresetPtr = CustomPresetsManager::PresetPtr;

class PresetListTest : public ::testing::Test {
protected:
  // Makes a new object on every call, so two presets with the same name are still different
  // presets to the manager.
  PresetPtr preset(const std::string& name, foundation::Array steps = {}) {
    return std::make_shared<CustomPreset>(std::move(steps), name);
  }

  std::vector<std::string> names(CustomPresetsManager& m) {
    std::vector<std::string> result;
    for (const PresetPtr& p : m.presets())
      result.push_back(p->name());
    return result;
  }

  // What a restarted program finds in the folder.
  std::vector<std::string> namesAfterRestart() {
    // The fixture's own manager is still alive here, so this one sees what has already been
    // written, not something a destructor would save later.
    CustomPresetsManager restarted(dir.path().string());
    return names(restarted);
  }

  // The folder is declared before the manager: it exists when the manager is built from its path,
  // and it outlives the manager on the way down.
  testsupport::TempDir dir;
  CustomPresetsManager manager{dir.path().string()};
};

TEST_F(PresetListTest, NewNamesTakeTheFirstFreeNumber) {
  EXPECT_EQ(manager.generateNameForNewPreset(), "Preset 1");
  manager.addPreset(preset("Preset 1"));
  manager.addPreset(preset("Preset 3"));
  manager.addPreset(preset("preset 2")); // names match exactly, case and all
  manager.addPreset(preset("Preset 02"));
  // Numbers 1 and 3 are taken, and neither "preset 2" nor "Preset 02" counts as 2, so the gap is
  // filled before 4 is tried.
  EXPECT_EQ(manager.generateNameForNewPreset(), "Preset 2");
  manager.addPreset(preset("Preset 2"));
  // "Preset 2" was added last, behind "Preset 3", so the search goes by the names in use and not
  // by the last entry.
  EXPECT_EQ(manager.generateNameForNewPreset(), "Preset 4");
}

TEST_F(PresetListTest, AddIgnoresNullAndPresetsAlreadyListedAndSavesTheRest) {
  PostCounter changes(CustomPresetsManager::kPresetsDidChangeNotification, &manager);
  const PresetPtr a = preset("A");
  manager.addPreset(a);
  manager.addPreset(a);
  manager.addPreset(nullptr);
  manager.addPreset(preset("A")); // a different preset of the same name is listed
  EXPECT_EQ(names(manager), (std::vector<std::string>{"A", "A"}));
  // Four calls give two posts: the repeated pointer and the null change nothing and announce
  // nothing.
  EXPECT_EQ(changes.count, 2);
  EXPECT_EQ(namesAfterRestart(), (std::vector<std::string>{"A", "A"}));
  // Both listed presets are named "A"; the lookup returns the one that stands first.
  EXPECT_EQ(manager.presetWithName("A"), a);
  EXPECT_EQ(manager.presetWithName("B"), nullptr);
}

TEST_F(PresetListTest, MovesWithinTheListAndRefusesIndexesAtOrPastTheCount) {
  struct Case {
    size_t from, to;
    bool moved;
    std::vector<std::string> order;
  };
  // The target index counts in the list after the preset is taken out. For 0 to 2, removing A
  // leaves B, C, and inserting at 2 gives B, C, A. A move onto its own place, 1 to 1, still counts
  // as moved and still posts.
  const Case cases[] = {
      {0, 2, true, {"B", "C", "A"}},
      {2, 0, true, {"C", "A", "B"}},
      {1, 1, true, {"A", "B", "C"}},
      {2, 1, true, {"A", "C", "B"}},
      {3, 0, false, {"A", "B", "C"}},
      {0, 3, false, {"A", "B", "C"}},
      {CustomPresetsManager::NotFound, 0, false, {"A", "B", "C"}},
  };
  for (const Case& c : cases) {
    // Each case needs its own folder and manager, or it would start from the order the case before
    // it left behind.
    testsupport::TempDir folder;
    CustomPresetsManager m(folder.path().string());
    for (const char* name : {"A", "B", "C"})
      m.addPreset(preset(name));
    // Created after the three adds, so that their posts are not counted with the move's.
    PostCounter changes(CustomPresetsManager::kPresetsDidChangeNotification, &m);
    EXPECT_EQ(m.movePresetAtIndex(c.from, c.to), c.moved) << c.from << " → " << c.to;
    EXPECT_EQ(names(m), c.order) << c.from << " → " << c.to;
    EXPECT_EQ(changes.count, c.moved ? 1 : 0);
    CustomPresetsManager restarted(folder.path().string());
    EXPECT_EQ(names(restarted), c.order) << c.from << " → " << c.to;
  }
}

TEST_F(PresetListTest, DeletesAtEitherEndAndIgnoresPresetsNotListed) {
  std::vector<PresetPtr> all;
  for (const char* name : {"A", "B", "C", "D"}) {
    all.push_back(preset(name));
    manager.addPreset(all.back());
  }
  manager.deletePreset(all.front());
  manager.deletePreset(all.back());
  EXPECT_EQ(names(manager), (std::vector<std::string>{"B", "C"}));
  // Deletion goes by identity: this new "B" shares a name with a listed preset but is not that
  // preset, so the list stays B, C.
  manager.deletePreset(preset("B"));
  manager.deletePreset(nullptr);
  // The front is B at this point. Erasing it shifts or destroys the very pointer that was passed
  // in, so deletePreset must not depend on its argument after the erase.
  manager.deletePreset(manager.presets().front()); // a reference into the list itself
  EXPECT_EQ(names(manager), (std::vector<std::string>{"C"}));
  EXPECT_EQ(namesAfterRestart(), (std::vector<std::string>{"C"}));
  // One preset is left, so index 1 is just past the end and must give null.
  EXPECT_EQ(manager.presetWithIndex(1), nullptr);
  EXPECT_EQ(manager.indexOfPreset(all[1]), CustomPresetsManager::NotFound);
  // C was added at index 2 and has moved down to 0, since A and B before it are gone.
  EXPECT_EQ(manager.indexOfPreset(all[2]), 0u);
}

TEST_F(PresetListTest, ListedPresetsAreSavedWhenRenamedAndComeBackWithoutThumbnails) {
  const foundation::Array steps = {
      step("Sepia", {{"Param1NumberValue", 0.1f}}),
      step("Explosion", {{"CenterEffectXValueKey", 0.25f}, {"CenterEffectYValueKey", 1.0f}})};
  const PresetPtr listed = preset("Before", steps);
  listed->setPreviewImage(std::make_shared<graphics::NSImage>());
  manager.addPreset(listed);
  const std::string uuid = listed->uuidPreset();
  EXPECT_EQ(listed->uuidPreset(), uuid);

  PostCounter renamed(CustomPreset::kNameDidChangeNotification, listed.get());
  PostCounter changes(CustomPresetsManager::kPresetsDidChangeNotification, &manager);
  // Setting the name it already has posts nothing, so after both calls each counter stands at 1
  // and not 2.
  listed->setName("Before");
  listed->setName("After");
  EXPECT_EQ(renamed.count, 1);
  EXPECT_EQ(changes.count, 1);
  preset("Unlisted")->setName("Other");
  EXPECT_EQ(changes.count, 1);

  CustomPresetsManager restarted(dir.path().string());
  // Stops the test on a wrong count, because the lines below dereference the preset at index 0.
  ASSERT_EQ(restarted.presetsCount(), 1u);
  const PresetPtr back = restarted.presetWithIndex(0);
  EXPECT_EQ(back->name(), "After");
  EXPECT_EQ(back->ppStackArray(), steps);
  EXPECT_EQ(back->previewImage(), nullptr);
  // The identifier stays the same for the life of one object, but a preset read back from disk
  // gets a new one, so it cannot be used to recognise a preset across restarts.
  EXPECT_NE(back->uuidPreset(), uuid);
}

TEST_F(PresetListTest, ResettingThumbnailsClearsEachAndAnnouncesOnlyRealChanges) {
  const PresetPtr withImage = preset("A");
  const PresetPtr withoutImage = preset("B");
  withImage->setPreviewImage(std::make_shared<graphics::NSImage>());
  manager.addPreset(withImage);
  manager.addPreset(withoutImage);
  // Both counters start after setPreviewImage, so the post made by the setup is left out.
  PostCounter a(CustomPreset::kImageDidChangeNotification, withImage.get());
  PostCounter b(CustomPreset::kImageDidChangeNotification, withoutImage.get());
  manager.resetAllPreviewImages();
  EXPECT_EQ(withImage->previewImage(), nullptr);
  EXPECT_EQ(a.count, 1);
  EXPECT_EQ(b.count, 0);
}

TEST_F(PresetListTest, WithoutAFolderNothingIsWrittenButTheListWorks) {
  CustomPresetsManager detached(std::nullopt);
  detached.addPreset(preset("A"));
  // A pushed preset does not join the list: the count below stays at 1, for "A".
  detached.pushPreset(preset("B"));
  EXPECT_EQ(detached.presetsCount(), 1u);
  EXPECT_EQ(detached.currentPostProcessesAndPresetsArray().size(), 1u);
  EXPECT_FALSE(detached.presetsFilePath().has_value());
}

TEST(SharedCustomPresetsManager, LivesInTheApplicationSupportFolder) {
  CustomPresetsManager& shared = CustomPresetsManager::sharedCustomPresetsManager();
  EXPECT_EQ(&shared, &CustomPresetsManager::sharedCustomPresetsManager());
  // Stops here without a path, since the next line dereferences it.
  ASSERT_TRUE(shared.savedStateFilePath().has_value());
  const std::filesystem::path state(*shared.savedStateFilePath());
  EXPECT_EQ(state.filename(), "SharedCustomPresetsManagerSavedState");
  EXPECT_EQ(state.parent_path().filename(), "lumiscope");
  EXPECT_EQ(std::filesystem::path(*shared.presetsFilePath()).filename(), "presets");
}

} // namespace
