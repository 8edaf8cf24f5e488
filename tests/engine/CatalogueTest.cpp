/*
 * Checks the effect catalogue from three sides: the rows of CatalogueTable, the effects a
 * PostProcessesManager builds from them through EffectFactory, and the look-up by name. The
 * fixture registers the effect classes before each test, since a manager calls the builders while
 * it is constructed. List position, row index and get_index are one number, which lets the tests
 * go from a row straight to its effect. The factory and the user defaults are process-wide, so the
 * tests that change them clean up and build managers of their own.
 */
#include "effects/RegisterEffects.h"
#include "engine/CatalogueTable.h"
#include "engine/EffectFactory.h"
#include "engine/PostProcess.h"
#include "engine/PostProcessesManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/NSImage.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using foundation::UserDefaults;

class CatalogueTest : public ::testing::Test {
protected:
  void SetUp() override { registerAllEffects(); }
};

// Stands in for an effect class registered by the effects layer.
class RecordingLook : public PostProcess {
public:
  // Differs from "Sepia", the table's name for row 112, so an entry made by a replaced builder can
  // be told from the usual one.
  std::string get_name() const override { return "Recording Look"; }
};

// Replaces a class's builder for one test and puts the previous one back.
class ScopedRegistration {
public:
  ScopedRegistration(std::string className, EffectBuilder builder)
      : className_(std::move(className)),
        previous_(EffectFactory::shared().registerBuilder(className_, std::move(builder))) {}
  // An empty previous_ means the class had no builder before, so the entry is removed rather than
  // left with an empty one.
  ~ScopedRegistration() {
    if (previous_)
      EffectFactory::shared().registerBuilder(className_, previous_);
    else
      EffectFactory::shared().unregister(className_);
  }

private:
  // Must stay declared before previous_: members are initialised in declaration order, and the
  // initialiser of previous_ reads className_ after the parameter has been moved from.
  std::string className_;
  EffectBuilder previous_;
};

TEST_F(CatalogueTest, TableHasTheStatedShape) {
  const std::vector<CatalogueRow>& rows = CatalogueTable::rows();
  ASSERT_EQ(rows.size(), size_t(CatalogueTable::kEntryCount));
  int looks = 0, typedLooks = 0, overlays = 0, frames = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    const CatalogueRow& row = rows[i];
    EXPECT_EQ(row.index, int(i));
    EXPECT_FALSE(row.displayName.empty()) << i;
    EXPECT_FALSE(row.category.empty()) << i;
    switch (row.kind) {
    case CatalogueKind::Look:
      ++looks;
      typedLooks += row.type.has_value();
      break;
    case CatalogueKind::Overlay:
      ++overlays;
      EXPECT_EQ(row.className, "PP_ImageFilter");
      EXPECT_FALSE(row.type.has_value());
      break;
    case CatalogueKind::Frame:
      ++frames;
      EXPECT_GE(row.index, CatalogueTable::kNonFrameCount) << "frames take the last positions";
      EXPECT_EQ(row.className, "PP_OV_Frame");
      break;
    }
  }
  EXPECT_EQ(looks, 136);
  EXPECT_EQ(typedLooks, 97);
  EXPECT_EQ(overlays, 36);
  // Together with the position check above, this count means the frames fill the whole end of the
  // table. The other 136 looks + 36 overlays = 172 rows take positions 0 to 171.
  EXPECT_EQ(frames, CatalogueTable::kEntryCount - CatalogueTable::kNonFrameCount);
  EXPECT_EQ(rows[171].className, "PP_CS");
  EXPECT_EQ(rows[171].type, 4);
}

// The name is the effect's identity (favourites, stored parameters, presets, look-ups):
// two entries may not share one, and a "." would hide an entry from the name look-up.
TEST_F(CatalogueTest, DisplayNamesAreUniqueAndDotFree) {
  std::set<std::string> names;
  for (const CatalogueRow& row : CatalogueTable::rows()) {
    EXPECT_TRUE(names.insert(row.displayName).second) << row.displayName;
    // The look-up drops the text up to the first dot, so an entry named "A.B" would be searched
    // for as "B" and not be found.
    EXPECT_EQ(row.displayName.find('.'), std::string::npos) << row.displayName;
  }
}

TEST_F(CatalogueTest, RowsCarryTheirLiterals) {
  struct Expected {
    int index;
    const char* className;
    // Empty means the row carries no type, which differs from type 0: row 112 has none, while row
    // 37 has 0.
    std::optional<int> type;
    const char* name;
    const char* category;
  };
  // Class and type together pick the variant: rows 139 and 140 share type 0 but differ in class.
  // Types need not follow the position either, as row 170 has type 5 and row 171 has type 4.
  const Expected cases[] = {
      {0, "PP_Aged", std::nullopt, "Aged", "Vintage"},
      {13, "PP_Effects_Bundle3", 6, "Dixon", "Groovy Lo-Fi"},
      {37, "PP_Effects_Bundle1", 0, "Stencil Poster Red", "Grunge"},
      {40, "PP_Effects_Bundle1", 4, "Grunge Rays Sepia", "Grunge"},
      {49, "PP_Blur", 2, "Vertical Blur", "Blur"},
      {112, "PP_Sepia", std::nullopt, "Sepia", "Vintage"},
      {133, "PP_Mosaic1", 2, "Pixelate", "SFX"},
      {139, "PP_LensFilter", 0, "Red Lense", "Color Lenses"},
      {140, "PP_LensFilter_Hard", 0, "Red Lense Mono", "Color Lenses"},
      {158, "PP_LensFilter_Hard", 9, "Turquoise Lense Mono", "Color Lenses"},
      {170, "PP_CS", 5, "Cyan Stroke", "Color Strokes"},
      {171, "PP_CS", 4, "Magenta Stroke", "Color Strokes"},
  };
  for (const Expected& e : cases) {
    const CatalogueRow& row = CatalogueTable::row(e.index);
    EXPECT_EQ(row.className, e.className) << e.index;
    EXPECT_EQ(row.type, e.type) << e.index;
    EXPECT_EQ(row.displayName, e.name) << e.index;
    EXPECT_EQ(row.category, e.category) << e.index;
  }

  const CatalogueRow& vignette = CatalogueTable::row(131);
  EXPECT_EQ(vignette.displayName, "Vignette White 5");
  EXPECT_EQ(vignette.overlay.imageName, "VignetteWhite5.jpg");
  EXPECT_EQ(vignette.overlay.blendMode, 18);

  // The number in a frame's name is not its frameIndex: "Classic Frame 5" has 6 and "G&A Frame 9"
  // has 10.
  const CatalogueRow& classic5 = CatalogueTable::row(205);
  EXPECT_EQ(classic5.displayName, "Classic Frame 5");
  EXPECT_EQ(classic5.frame.galleryIndex, 1);
  EXPECT_EQ(classic5.frame.frameIndex, 6);

  const CatalogueRow& grunge9 = CatalogueTable::row(183);
  EXPECT_EQ(grunge9.displayName, "G&A Frame 9");
  EXPECT_EQ(grunge9.frame.frameIndex, 10);
  EXPECT_TRUE(grunge9.frame.imageUnderFrame);
  EXPECT_TRUE(grunge9.frame.simpleFrame);
  EXPECT_FLOAT_EQ(grunge9.frame.scale, 7.0f);
}

TEST_F(CatalogueTest, EveryEntryReportsItsPosition) {
  const PostProcessesManager& manager = PostProcessesManager::sharedPostProcessesManager();
  const std::vector<PostProcess*>& entries = manager.postProcesses();
  ASSERT_EQ(entries.size(), size_t(CatalogueTable::kEntryCount));
  for (size_t i = 0; i < entries.size(); ++i) {
    // Fatal, because the next check dereferences the entry.
    ASSERT_NE(entries[i], nullptr);
    EXPECT_EQ(entries[i]->get_index(), int(i));
  }
}

TEST_F(CatalogueTest, SharedManagerIsBuiltOnce) {
  PostProcessesManager& first = PostProcessesManager::sharedPostProcessesManager();
  // Comparing the entry's address as well as the manager's shows that the second call did not
  // rebuild the list inside the same object.
  PostProcess* entry0 = first.postProcesses()[0];
  PostProcessesManager& second = PostProcessesManager::sharedPostProcessesManager();
  EXPECT_EQ(&first, &second);
  EXPECT_EQ(second.postProcesses()[0], entry0);
  EXPECT_EQ(first.maxCountEffects(), 7u);
  EXPECT_EQ(first.maxCountPresets(), 7u);
}

TEST_F(CatalogueTest, NonFrameEntriesEndWithTheLastColorStroke) {
  const PostProcessesManager& manager = PostProcessesManager::sharedPostProcessesManager();
  const std::vector<PostProcess*> nonFrames = manager.nonFrameProcesses();
  ASSERT_EQ(nonFrames.size(), size_t(CatalogueTable::kNonFrameCount));
  // Index equal to position shows that the list is the leading part of the catalogue, in order and
  // without gaps.
  for (size_t i = 0; i < nonFrames.size(); ++i)
    EXPECT_EQ(nonFrames[i]->get_index(), int(i));
  EXPECT_EQ(nonFrames.back()->get_name(), "Magenta Stroke");
  for (int i = CatalogueTable::kNonFrameCount; i < CatalogueTable::kEntryCount; ++i)
    EXPECT_TRUE(manager.postProcesses()[size_t(i)]->isFrame()) << i;
}

TEST_F(CatalogueTest, EveryRowIsBuiltFromItsRegisteredClass) {
  const PostProcessesManager& manager = PostProcessesManager::sharedPostProcessesManager();
  for (const CatalogueRow& row : CatalogueTable::rows()) {
    EXPECT_TRUE(EffectFactory::shared().isRegistered(row.className)) << row.className;
    const PostProcess* entry = manager.postProcesses()[size_t(row.index)];
    // One class serves all overlays and another all frames, so their names and categories have to
    // come from the row; a name fixed in the class could not match them.
    if (row.kind != CatalogueKind::Look) {
      EXPECT_EQ(entry->get_name(), row.displayName) << row.index;
      EXPECT_EQ(entry->get_categorie(), row.category) << row.index;
    }
  }
}

// The table's names and categories are what the listing shows without building the looks;
// a built look must report exactly the same, or presets and favourites that were saved
// under one would miss the other.
TEST_F(CatalogueTest, BuiltLooksReportTheNameAndCategoryTheTableRecords) {
  const PostProcessesManager& manager = PostProcessesManager::sharedPostProcessesManager();
  for (const CatalogueRow& row : CatalogueTable::rows()) {
    const PostProcess* entry = manager.postProcesses()[size_t(row.index)];
    EXPECT_EQ(entry->get_name(), row.displayName) << row.index << " " << row.className;
    EXPECT_EQ(entry->get_categorie(), row.category) << row.index << " " << row.className;
    EXPECT_EQ(entry->isFrame(), row.kind == CatalogueKind::Frame) << row.index;
  }
}

TEST_F(CatalogueTest, NameLookUpTakesTheTextAfterTheFirstDot) {
  const PostProcessesManager& manager = PostProcessesManager::sharedPostProcessesManager();
  struct Case {
    const char* name;
    int expectedIndex; // -1: no entry
  };
  // The match is exact, including case and trailing spaces. "a.b.Classic Frame 5" is searched for
  // as "b.Classic Frame 5", and "Classic Frame 5." as an empty name; neither exists, since table
  // names are not empty and hold no dot.
  const Case cases[] = {
      {"Classic Frame 5", 205},
      {"MyPreset.Classic Frame 5", 205},
      {".Classic Frame 5", 205},
      {"Art Frame 1", 185},
      {"Sepia", 112},
      {"x.Sepia", 112},
      {"Classic Frame 5.", -1},
      {"a.b.Classic Frame 5", -1},
      {"classic frame 5", -1},
      {"Classic Frame 5 ", -1},
      {"No Such Effect", -1},
      {"", -1},
      {".", -1},
  };
  for (const Case& c : cases) {
    const PostProcess* found = manager.postProcessWithName(c.name);
    if (c.expectedIndex < 0) {
      EXPECT_EQ(found, nullptr) << c.name;
    } else {
      ASSERT_NE(found, nullptr) << c.name;
      EXPECT_EQ(found->get_index(), c.expectedIndex) << c.name;
    }
  }
}

TEST_F(CatalogueTest, RegisteredClassesAreBuiltWithTheRowsInitialiser) {
  // Declared before the registration whose builder captures it by reference, so it is still alive
  // when that builder is replaced again.
  std::vector<int> builtRows;
  ScopedRegistration sepia("PP_Sepia", [&](const CatalogueRow& row) {
    builtRows.push_back(row.index);
    auto look = std::make_unique<RecordingLook>();
    // This builder receives the row and has to pass on the index itself.
    look->init(row.index);
    return std::unique_ptr<PostProcess>(std::move(look));
  });
  // Registers an empty builder just to save the usual one for the end of the test. This has to
  // come before registerEffectClass, or the saved builder would already be the replacement.
  ScopedRegistration strokes("PP_CS", nullptr);
  // This callable gets no row, yet the strokes below must report their row's index and type, so
  // that setup happens outside it.
  registerEffectClass("PP_CS", [] { return std::make_unique<RecordingLook>(); });

  // A local manager, constructed after the replacements so that it uses them. The shared one may
  // already exist with the usual effects.
  PostProcessesManager manager;
  // One element shows that the builder ran once, for row 112 and no other.
  EXPECT_EQ(builtRows, std::vector<int>{112});
  const PostProcess* sepiaEntry = manager.postProcesses()[112];
  EXPECT_EQ(sepiaEntry->get_name(), "Recording Look");
  for (int i = 166; i <= 171; ++i) {
    const PostProcess* stroke = manager.postProcesses()[size_t(i)];
    EXPECT_EQ(stroke->get_index(), i);
    // Dereferencing needs a row that carries a type.
    EXPECT_EQ(stroke->type(), *CatalogueTable::row(i).type);
  }
}

TEST_F(CatalogueTest, FavouritesComeFromTheDefaultsAcrossARestart) {
  UserDefaults& defaults = UserDefaults::standardUserDefaults();
  defaults.resetForTesting();
  {
    // The scope ends the first manager before the second is built, so no favourite can be carried
    // over in an effect object.
    PostProcessesManager manager;
    for (PostProcess* entry : manager.postProcesses())
      EXPECT_FALSE(entry->favorite());
    manager.postProcesses()[205]->on_add_to_fav(); // "Classic Frame 5"
    defaults.setBool(true, "Sepia_fav");
    // A stored false must read as not favourite; the mere presence of the key is not enough.
    defaults.setBool(false, "Aged_fav");
    ASSERT_TRUE(defaults.synchronize());
  }
  // Comes after synchronize, so the second manager sees what was stored.
  defaults.reloadForTesting();
  PostProcessesManager restarted;
  for (PostProcess* entry : restarted.postProcesses()) {
    const bool expected = entry->get_index() == 205 || entry->get_index() == 112;
    EXPECT_EQ(entry->favorite(), expected) << entry->get_name();
  }
  // Clears the favourites so that later tests in this process do not start with them.
  defaults.resetForTesting();
}

} // namespace
