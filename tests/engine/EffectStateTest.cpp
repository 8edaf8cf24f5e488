/*
 * Checks the state kept for an effect: parameter values, favourite and hidden flags, weights and
 * the preview image, with the notifications sent on a change. NamedLook lets a test choose the
 * effect's name, and the name forms the storage keys, so two objects with one name share what is
 * stored. SetUp empties the defaults before each test. restart() stores and rereads them, so the
 * checks after it see saved values instead of those left in memory.
 */
#include "engine/PostProcess.h"
#include "engine/SortHidePostProcessSupportManager.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/NSImage.h"
#include "platform/imageio/ImageDestination.h"
#include "support/EffectHarness.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

using foundation::UserDefaults;

class NamedLook : public PostProcess {
public:
  explicit NamedLook(std::string name, bool withParameters = true)
      : name_(std::move(name)), withParameters_(withParameters) {}
  std::string get_name() const override { return name_; }
  // Creates the parameter on the first call and returns the same object afterwards, so a value set
  // through it is kept. Without parameters the result is null, which callers have to expect.
  PostProcessParameter* param_1() override {
    if (withParameters_ && !m_param_1)
      m_param_1 = std::make_unique<PostProcessParameter>("Amount", 0.0, 1.0, 0.5);
    return m_param_1.get();
  }
  PostProcessParameter* param_2() override {
    if (withParameters_ && !m_param_2)
      m_param_2 = std::make_unique<PostProcessParameter>("Size", 0.0, 100.0, 10.0);
    return m_param_2.get();
  }

private:
  std::string name_;
  bool withParameters_;
};

class EffectStateTest : public ::testing::Test {
protected:
  void SetUp() override {
    UserDefaults::standardUserDefaults().resetForTesting();
    // The support manager keeps what it has loaded, so clearing the defaults alone could leave
    // flags from an earlier test in effect.
    SortHidePostProcessSupportManager::sharedSortHidePostProcessSupportManager()
        .forgetLoadedForTesting();
  }
  // What a restart of the application sees.
  static void restart() {
    // The order matters: values are written first, then reread, then the support manager drops its
    // loaded copy so that its next answer comes from the reread defaults.
    UserDefaults::standardUserDefaults().synchronize();
    UserDefaults::standardUserDefaults().reloadForTesting();
    SortHidePostProcessSupportManager::sharedSortHidePostProcessSupportManager()
        .forgetLoadedForTesting();
  }
};

TEST_F(EffectStateTest, StoredParameterKeysReplaceOnlySpaces) {
  const std::tuple<std::string, int, std::string> cases[] = {
      {"Sepia", 1, "SepiaPostProcessParam_1"},
      {"Red Lense", 2, "Red_LensePostProcessParam_2"},
      {"Black & White  2", 1, "Black_&_White__2PostProcessParam_1"},
  };
  for (const auto& [name, n, key] : cases)
    EXPECT_EQ(NamedLook(name).parameterKey(n), key);
  EXPECT_EQ(NamedLook("Old Film").get_preview_image_file_name(), "Old_Film");
}

TEST_F(EffectStateTest, StoredValuesLoadOnceOnFirstPreviewAndResetRemovesThem) {
  auto& defaults = UserDefaults::standardUserDefaults();
  // 0.25 and 42.5 are exact in float, so the comparisons with double values below need no
  // tolerance.
  defaults.setFloat(0.25f, "Red_LensePostProcessParam_1");
  defaults.setFloat(42.5f, "Red_LensePostProcessParam_2");
  NamedLook look("Red Lense");
  look.on_preview_entered();
  EXPECT_DOUBLE_EQ(look.param_1()->value(), 0.25);
  EXPECT_DOUBLE_EQ(look.param_2()->value(), 42.5);

  look.param_1()->setValue(0.9);
  // The stored 0.1 must not replace the 0.9 set on the object, so a second preview keeps the
  // user's change.
  defaults.setFloat(0.1f, "Red_LensePostProcessParam_1");
  look.on_preview_entered(); // loaded once per effect object
  EXPECT_DOUBLE_EQ(look.param_1()->value(), 0.9);

  // Reset does two things: it returns the values to the defaults 0.5 and 10, and removes the
  // stored keys so that the old values cannot come back on the next load.
  look.resetParametrs();
  EXPECT_DOUBLE_EQ(look.param_1()->value(), 0.5);
  EXPECT_DOUBLE_EQ(look.param_2()->value(), 10.0);
  EXPECT_FALSE(defaults.hasKey("Red_LensePostProcessParam_1"));
  EXPECT_FALSE(defaults.hasKey("Red_LensePostProcessParam_2"));

  look.param_2()->setValue(7.0);
  look.saveParametrs();
  restart();
  // Needs a new object, because the first one has already loaded its values and would not read
  // them again.
  NamedLook again("Red Lense");
  again.on_preview_entered();
  EXPECT_DOUBLE_EQ(again.param_2()->value(), 7.0);
}

// A hand-edited defaults file must not push an effect outside its sliders' range.
TEST_F(EffectStateTest, StoredValuesOutsideTheRangeAreClampedAndNonNumbersIgnored) {
  auto& defaults = UserDefaults::standardUserDefaults();
  // The ranges are 0 to 1 and 0 to 100, so 5 is cut to 1 and -3 is raised to 0.
  defaults.setFloat(5.0f, "EditedPostProcessParam_1");
  defaults.setFloat(-3.0f, "EditedPostProcessParam_2");
  NamedLook look("Edited");
  look.on_preview_entered();
  EXPECT_DOUBLE_EQ(look.param_1()->value(), 1.0);
  EXPECT_DOUBLE_EQ(look.param_2()->value(), 0.0);

  // Comparisons with NaN are false, so a plain clamp can let it through. It has to be rejected
  // separately, which leaves the default 0.5.
  defaults.setFloat(std::nanf(""), "GarbledPostProcessParam_1");
  NamedLook garbled("Garbled");
  garbled.on_preview_entered();
  EXPECT_DOUBLE_EQ(garbled.param_1()->value(), 0.5);
}

TEST_F(EffectStateTest, ResetOfAnEffectWithoutParametersChangesNothing) {
  auto& defaults = UserDefaults::standardUserDefaults();
  defaults.setFloat(0.3f, "PlainPostProcessParam_1");
  NamedLook look("Plain", /*withParameters=*/false);
  // With no parameter object there is nothing to reset, so the key stored under this name must
  // survive both calls.
  look.resetParametrs();
  look.on_preview_entered();
  EXPECT_TRUE(defaults.hasKey("PlainPostProcessParam_1"));
  EXPECT_EQ(look.param_1(), nullptr);
}

TEST_F(EffectStateTest, FavouriteToggleIsStoredAndAnnouncedEachTime) {
  NamedLook look("Old Film");
  int posts = 0;
  auto token = foundation::NotificationCenter::defaultCenter().addObserver(
      PostProcess::kFavoriteStateDidChangeNotification, &look,
      [&](const foundation::Notification&) { posts++; });
  EXPECT_FALSE(look.favorite());
  look.on_add_to_fav();
  EXPECT_TRUE(look.favorite());
  restart();
  // Unlike the parameter keys, the favourite key keeps the space in the name.
  EXPECT_TRUE(UserDefaults::standardUserDefaults().boolForKey("Old Film_fav"));
  look.on_add_to_fav();
  EXPECT_FALSE(UserDefaults::standardUserDefaults().boolForKey("Old Film_fav"));
  // One post for switching on and one for switching off.
  EXPECT_EQ(posts, 2);
}

TEST_F(EffectStateTest, HiddenFlagsAndWeightsSurviveARestartAndAreSharedByName) {
  NamedLook a("Sepia"), b("Noir"), twin("Sepia");
  EXPECT_FALSE(a.isHidden());
  EXPECT_EQ(a.weight(), 0u);
  EXPECT_EQ(a.weightInCategory(), 0u);

  // Two names are hidden in turn, so the second write must keep the entry made by the first.
  b.setHidden(true);
  a.setHidden(true);
  a.setWeight(7);
  a.setWeightInCategory(3);
  restart();
  EXPECT_TRUE(b.isHidden());
  EXPECT_TRUE(twin.isHidden());
  EXPECT_EQ(twin.weight(), 7u);
  EXPECT_EQ(twin.weightInCategory(), 3u);

  // The whole dictionary is written, other names included.
  const auto stored = UserDefaults::standardUserDefaults().dictionaryForKey(
      SortHidePostProcessSupportManager::kVisibleDictionaryKey);
  // One entry each for "Sepia" and "Noir"; twin adds none, because entries go by name.
  EXPECT_EQ(stored.size(), 2u);
  b.setHidden(false);
  restart();
  EXPECT_FALSE(b.isHidden());
  EXPECT_TRUE(a.isHidden());

  SortHidePostProcessSupportManager::sharedSortHidePostProcessSupportManager().resetToDefaults();
  EXPECT_FALSE(a.isHidden());
  EXPECT_FALSE(UserDefaults::standardUserDefaults().hasKey(
      SortHidePostProcessSupportManager::kWeightDictionaryKey));
}

TEST_F(EffectStateTest, PreviewImageChangesAreAnnouncedOnce) {
  NamedLook look("Sepia");
  int posts = 0;
  auto token = foundation::NotificationCenter::defaultCenter().addObserver(
      PostProcess::kPreviewImageDidChangeNotification, &look,
      [&](const foundation::Notification&) { posts++; });
  // An empty image is enough, since the test compares the pointer and not the pixels.
  auto image = std::make_shared<graphics::NSImage>();
  look.setPreviewImage(image);
  look.setPreviewImage(image);
  EXPECT_EQ(look.previewImage(), image);
  EXPECT_EQ(posts, 1);
}

// Effects with a thumbnail file of their own (the frames) load it from the resources.
class ThumbnailFileLook : public NamedLook {
public:
  ThumbnailFileLook() : NamedLook("Frame") {}
  bool has_custom_preview_file() const override { return true; }
  // Given without an extension; ".jpg" is added during the load, as the message below shows.
  std::string custom_preview_file() const override { return "frame_thumb"; }
};

TEST_F(EffectStateTest, CustomThumbnailComesFromItsResourceFile) {
  testsupport::TempDir resources;
  auto& bundle = foundation::Bundle::mainBundle();
  bundle.setResourceDirectoryForTesting(resources.path().string());
  ThumbnailFileLook look;

  testing::internal::CaptureStderr();
  // The failed load must not be remembered: the same object has to find the file once it is
  // written.
  EXPECT_EQ(look.previewImage(), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "no preview: frame_thumb.jpg\n");

  auto destination =
      imageio::ImageDestination::createWithPath(resources.file("frame_thumb.jpg"), "public.jpeg");
  ASSERT_TRUE(destination);
  destination->addImage(harness::patch(6, 4, 90, 90, 90)->CGImage());
  ASSERT_TRUE(destination->finalize());
  // The sizes tell the pictures apart: 2 × 2 for the one set here, 6 × 4 for the file.
  look.setPreviewImage(harness::patch(2, 2, 0, 0, 0)); // ignored: the file wins
  auto thumbnail = look.previewImage();
  ASSERT_TRUE(thumbnail);
  EXPECT_EQ(thumbnail->size(), (graphics::Size{6, 4}));
  // The bundle is shared by the whole process, so the temporary folder must not stay set for later
  // tests.
  bundle.setResourceDirectoryForTesting("");
}

} // namespace
