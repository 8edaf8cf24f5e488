/*
 * Tests the effect browser by calling its click handlers and delegate methods directly and reading
 * back its lists, buttons, dialogs and undo steps. A fixture feeds it a small catalogue of fake
 * effects and a fake owner that records what the browser asks of it. Time is driven by a test
 * clock: draining it closes an undo step, advancing it plays slides, fades and delays. The effects
 * manager, the user defaults and the sharing hooks are shared by the whole process, so tests must
 * leave them as they would like to find them.
 */
#include "appkit/AppKitTestSupport.h"
#include "support/TempDir.h"

#include "app/FilterToolbarViewController.h"
#include "app/PresetSharingHooks.h"
#include "app/SelectPostProcessViewController.h"
#include "app/SelectPostProcessViewControllerOwner.h"
#include "canvas/QVImageView.h"
#include "engine/CustomPreset.h"
#include "engine/CustomPresetsManager.h"
#include "engine/PostProcess.h"
#include "engine/PostProcessesManager.h"
#include "kit/LXDialogButton.h"
#include "kit/QVButton.h"
#include "kit/QVTableView.h"
#include "kit/QVTableViewCell.h"
#include "platform/appkit/ClipView.h"
#include "platform/appkit/ImageLibrary.h"
#include "platform/appkit/ScrollView.h"
#include "platform/appkit/Window.h"
#include "platform/foundation/UndoManager.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/services/QVSLocalization.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using appkit::Rect;
using Browser = SelectPostProcessViewController;

// An effect that has just what the browser sorts and filters by: a name, a category, and whether
// it is a frame. The last flag decides whether a click on the canvas may place its centre.
class FakeEffect : public PostProcess {
public:
  FakeEffect(std::string name, std::string category, bool frame = false, bool center = false)
      : name_(std::move(name)), category_(std::move(category)), frame_(frame), center_(center) {}
  std::string get_name() const override { return name_; }
  std::string get_categorie() const override { return category_; }
  bool isFrame() const override { return frame_; }
  bool isCenterSupported() const override { return center_; }

private:
  std::string name_, category_;
  bool frame_, center_;
};

// Keeps the browser's calls in order, so that a test can check both what was asked and how often.
// The pointers are borrowed and start as null, which stands for a host without canvas, spinner or
// frame until a test sets one.
class FakeOwner : public SelectPostProcessViewControllerOwner {
public:
  ImagePtr image() override { return photo; }
  QVImageView* imageView() override { return canvas; }
  appkit::View* contentView() override { return content; }
  void selectPostProcess(PostProcess* effect) override { selectedEffects.push_back(effect); }
  void selectPreset(std::shared_ptr<CustomPreset> preset) override {
    selectedPresets.push_back(preset);
  }
  void setTool(int tool) override { tools.push_back(tool); }
  void validateUndoRedoButtonsState() override { ++undoValidations; }
  void newTabSelected(unsigned tab) override { tabs.push_back(tab); }
  PostProcess* currentFrameEffect() override { return frame; }
  void frameButtonClick() override { ++frameClicks; }
  void showEffectsSidebar() override { ++sidebars; }
  void slidersDidChange() override { ++sliderChanges; }
  appkit::View* effectCenterProgress() override { return spinner; }
  appkit::View* spinnerBackground() override { return spinnerPlate; }
  // Unlike the recorded lists this keeps just the latest state, so a test sees whether the spinner
  // ended up on or off.
  void setEffectCenterProgressSpinning(bool on) override { spinning = on; }

  ImagePtr photo;
  QVImageView* canvas = nullptr;
  appkit::View* content = nullptr;
  appkit::View* spinner = nullptr;
  appkit::View* spinnerPlate = nullptr;
  PostProcess* frame = nullptr;
  std::vector<PostProcess*> selectedEffects;
  std::vector<std::shared_ptr<CustomPreset>> selectedPresets;
  std::vector<int> tools;
  std::vector<unsigned> tabs;
  int undoValidations = 0, frameClicks = 0, sidebars = 0, sliderChanges = 0;
  bool spinning = false;
};

// Made on first use and never deleted, so one manager serves each test in the process. What a test
// leaves in its queue would be met by the next one, hence the cleaning in TearDown.
PostProcessesManager& effectManager() {
  static PostProcessesManager* manager = new PostProcessesManager;
  return *manager;
}

// Expected messages go through the same lookup as the browser's own, so the checks do not depend
// on the language in use.
std::string text(const std::string& key) {
  return services::QVSLocalization::localizedStringForKey(key);
}

// Keeps the list's order, so a comparison checks sorting as well as content.
std::vector<std::string> namesOf(const Browser::EffectList& list) {
  std::vector<std::string> names;
  for (PostProcess* effect : list)
    names.push_back(effect->get_name());
  return names;
}

// Holds a browser in a window together with all it refers to. Members are destroyed from the last
// to the first, so the order of the declarations matters: the effects must outlive the browser,
// which works with plain pointers to them.
class BrowserTest : public ::testing::Test {
protected:
  void SetUp() override {
    // A category stored by an earlier test would otherwise narrow the first list.
    foundation::UserDefaults::standardUserDefaults().resetForTesting();
    // The order is deliberately unsorted, so an index into effects is not a place in the strip.
    // The effects tab shows Blur, Grain, INK sketch, Pink, Sketch 2, Sketch 10, Swirl: place 6 is
    // Swirl, which is effects[4], while effects[6] is the frame Gilt.
    effects.push_back(std::make_unique<FakeEffect>("Sketch 10", "Artistic"));
    effects.push_back(std::make_unique<FakeEffect>("Sketch 2", "Artistic"));
    effects.push_back(std::make_unique<FakeEffect>("Pink", "Color"));
    effects.push_back(std::make_unique<FakeEffect>("INK sketch", "artistic ink"));
    effects.push_back(std::make_unique<FakeEffect>("Swirl", "Distort", false, true));
    effects.push_back(std::make_unique<FakeEffect>("Oak", "Wood", true));
    effects.push_back(std::make_unique<FakeEffect>("Gilt", "Classic", true));
    effects.push_back(std::make_unique<FakeEffect>("Grain", "Color"));
    effects.push_back(std::make_unique<FakeEffect>("Birch", "Wood", true));
    effects.push_back(std::make_unique<FakeEffect>("Blur", "Distort"));
    for (size_t i = 0; i < effects.size(); ++i)
      effects[i]->init(int32_t(i));

    window = std::make_unique<appkit::Window>(Rect(0, 0, 1000, 600), appkit::Window::Borderless);
    owner.content = window->contentView();
    owner.photo = appkit::imageWithColor({400, 300}, {0.4, 0.5, 0.6, 1});
    // What is registered within one turn of the event loop becomes one undo step; endStep closes
    // it.
    undo.setGroupsByEvent(true);
    presets.setUndoManager(&undo);
    effectManager().setOriginalImage(owner.photo);
    // Nothing is rendered, so requests for thumbnails stay in the queue, where they can be
    // counted.
    effectManager().setGeneratingOn(false);
    makeBrowser();
  }

  // The browser goes first because it uses the window, the owner and the presets. The presets are
  // then cut off from the undo manager, which is declared after them and so is destroyed before
  // them.
  void TearDown() override {
    browser.reset();
    window.reset();
    presets.setUndoManager(nullptr);
    // The shared manager must not keep requests for effects that are destroyed with this fixture.
    effectManager().cleanGeneratedEffectsPresets();
  }

  void makeBrowser() {
    browser = std::make_unique<Browser>(effectManager(), presets);
    // The source reads effects when it is called and hands out plain pointers; the fixture stays
    // their owner.
    browser->setCatalogueSource([this] {
      Browser::EffectList list;
      for (auto& effect : effects)
        list.push_back(effect.get());
      return list;
    });
    browser->setOwner(&owner);
    browser->setUndoManager(&undo);
    window->contentView()->addSubview(browser->view());
    // The reload comes last, when the source, the owner's photo and the view in the window are all
    // there to fill the strip from.
    browser->reloadEffectsTableView();
  }

  // Ends the automatic undo group of the step just taken.
  void endStep() { clock.drain(); }

  // Thirty more looks in the catalogue, so that the strip scrolls.
  void useLongStrip() {
    // Together with the seven ordinary effects this makes 37 cells of width 194, about 7,200 in
    // all against a window of 1000. The new names sort between Blur and Grain, so the first and
    // last cells stay Blur and Swirl.
    for (int i = 0; i < 30; ++i)
      effects.push_back(std::make_unique<FakeEffect>("Extra " + std::to_string(i), "More"));
    // This changes the catalogue alone; the tests that use it call reloadEffectsTableView
    // afterwards to refill the strip.
    browser->setCatalogueSource([this] {
      Browser::EffectList list;
      for (auto& effect : effects)
        list.push_back(effect.get());
      return list;
    });
  }

  // Goes straight to the table's delegate method, without a mouse event. Ending the step
  // afterwards gives each click an undo step of its own.
  void click(int64_t index) {
    browser->qvTableView(*browser->postProcessesTableView(), index);
    endStep();
  }

  std::string selectedName() {
    kit::QVTableViewCell* cell = browser->selectedCell();
    if (!cell) return "";
    // A cell carries either an effect or a preset, so a cell without an effect must have a preset
    // to name.
    return cell->postProcess() ? cell->postProcess()->get_name() : cell->customPreset()->name();
  }

  // The preset has no effects in it, which is enough where only names and selection matter. The
  // caller and the manager share the same object, so a rename made by the browser shows in the
  // returned pointer.
  std::shared_ptr<CustomPreset> addListedPreset(const std::string& name) {
    auto preset = std::make_shared<CustomPreset>(foundation::Array{}, name);
    presets.addPreset(preset);
    return preset;
  }

  // Declared first, so it is there before anything animates and is destroyed after the rest.
  appkit::testing::TestClock clock;
  testsupport::TempDir folder;
  // Built from the folder's path, so the folder has to be declared above it.
  CustomPresetsManager presets{folder.path().string()};
  foundation::UndoManager undo;
  std::vector<std::unique_ptr<FakeEffect>> effects;
  FakeOwner owner;
  std::unique_ptr<appkit::Window> window;
  std::unique_ptr<Browser> browser;
};

// ---- lists ------------------------------------------------------------------------------------

TEST_F(BrowserTest, TabsListTheirKindSortedWithNumbersByValue) {
  // Upper case does not put INK sketch first, and 2 comes before 10 because digits are compared as
  // a number.
  EXPECT_EQ(namesOf(browser->currentList()),
            (std::vector<std::string>{"Blur", "Grain", "INK sketch", "Pink", "Sketch 2",
                                      "Sketch 10", "Swirl"}));
  browser->selectTab(Browser::FramesTab);
  EXPECT_EQ(namesOf(browser->currentList()), (std::vector<std::string>{"Birch", "Gilt", "Oak"}));
  // Categories: case-insensitive order, only the tab's kind.
  browser->selectTab(Browser::EffectsTab);
  // Classic and Wood hold frames only, so they are missing here. The entry for everything takes
  // index 0, which moves the real categories to 1 and up.
  EXPECT_EQ(
      browser->qvPopoverViewTableViewCellsArray(),
      (std::vector<std::string>{"All Effects", "Artistic", "artistic ink", "Color", "Distort"}));
  browser->selectTab(Browser::PresetsTab);
  EXPECT_TRUE(browser->qvPopoverViewTableViewCellsArray().empty());
  EXPECT_TRUE(browser->categoriesPopupButton()->isHidden());
}

TEST_F(BrowserTest, SearchMatchesAnyPartOfANameRegardlessOfCase) {
  struct Case {
    std::optional<std::string> filter;
    std::vector<std::string> names;
  };
  // The text may sit inside a name, as "ink" does in Pink. It does not work the other way round:
  // "Pinkish" contains a whole name and still finds nothing.
  for (const Case& c :
       {Case{"ink", {"INK sketch", "Pink"}},
        Case{"SKETCH", {"INK sketch", "Sketch 2", "Sketch 10"}}, Case{"Pinkish", {}},
        Case{std::nullopt,
             {"Blur", "Grain", "INK sketch", "Pink", "Sketch 2", "Sketch 10", "Swirl"}}}) {
    browser->setFilterString(c.filter);
    EXPECT_EQ(namesOf(browser->currentList()), c.names) << c.filter.value_or("(none)");
    EXPECT_EQ(browser->numberOfColumns(), int64_t(c.names.size()));
  }
  // Typing in the search field filters too; an empty field lists everything.
  browser->searchField()->insertText("blu");
  EXPECT_EQ(browser->filterString(), std::optional<std::string>("blu"));
  EXPECT_EQ(namesOf(browser->currentList()), (std::vector<std::string>{"Blur"}));
  browser->searchField()->clearSearchField();
  // The delegate method is called by hand after clearing. An empty field must end as no filter at
  // all, not as a filter holding an empty string.
  browser->textDidChangeInTextView(*browser->searchField());
  EXPECT_FALSE(browser->filterString().has_value());
}

TEST_F(BrowserTest, HiddenEffectsAreNotListed) {
  effects[2]->setHidden(true);
  // Setting a filter and removing it makes the browser build its list anew, now with Pink hidden.
  browser->setFilterString("x");
  browser->setFilterString(std::nullopt);
  const auto names = namesOf(browser->currentList());
  // The names were copied before this, so showing Pink again does not alter what is checked below.
  effects[2]->setHidden(false);
  EXPECT_EQ(std::count(names.begin(), names.end(), "Pink"), 0);
  EXPECT_EQ(names.size(), 6u);
}

TEST_F(BrowserTest, FavouritesCategoryListsBothKindsWhileAllStaysWithItsKind) {
  effects[5]->set_fav(true); // Oak, a frame in Wood
  effects[7]->set_fav(true); // Grain, an effect in Color
  // A frame in a category that effects use as well, so that one category holds favourites of both
  // kinds.
  effects.push_back(std::make_unique<FakeEffect>("Maple", "Color", true));
  effects.back()->set_fav(true);
  browser->setCatalogueSource([this] {
    Browser::EffectList list;
    for (auto& effect : effects)
      list.push_back(effect.get());
    return list;
  });
  browser->favoritesCheckBoxClick();
  // Oak and Maple are favourites too, but as frames they stay out of the effects tab's full list.
  EXPECT_EQ(namesOf(browser->processForCategory("All Effects", true)),
            (std::vector<std::string>{"Grain"}));
  // Within a named category the kind is not looked at once favourites are asked for, so the frame
  // Maple joins Grain.
  EXPECT_EQ(namesOf(browser->processForCategory("Color", true)),
            (std::vector<std::string>{"Grain", "Maple"}));
  // Without favourites the category keeps to the tab's kind.
  EXPECT_EQ(namesOf(browser->processForCategory("Color", false)),
            (std::vector<std::string>{"Grain", "Pink"}));
  EXPECT_TRUE(browser->infoTableLabel()->isHidden());
  // No favourite frames at all... after dropping Oak and Maple: the label says so.
  effects[5]->set_fav(false);
  effects.back()->set_fav(false);
  // The favourites box is still ticked after the switch, and no frame is a favourite any more, so
  // the strip has nothing to show.
  browser->selectTab(Browser::FramesTab);
  EXPECT_FALSE(browser->infoTableLabel()->isHidden());
  EXPECT_EQ(browser->infoTableLabel()->stringValue(), text("kStringInfoLabelHaveNotFrames"));
}

TEST_F(BrowserTest, StoredCategoryChoiceIsLookedUpByName) {
  auto& defaults = foundation::UserDefaults::standardUserDefaults();
  defaults.setString("Color", Browser::kCategoriesKey);
  // Counted with the entry for everything at 0: Artistic 1, artistic ink 2, Color 3.
  EXPECT_EQ(browser->qvPopoverViewSelectedCellIndex(), 3);
  defaults.setString("Vanished", Browser::kCategoriesKey);
  // A stored name that no longer exists falls back on the entry for everything.
  EXPECT_EQ(browser->qvPopoverViewSelectedCellIndex(), 0);
  // The frames tab has a key of its own, and falls back on the effects key.
  browser->selectTab(Browser::FramesTab);
  defaults.removeObjectForKey(Browser::kFramesCategoriesKey);
  defaults.setString("Wood", Browser::kCategoriesKey);
  // With no key for frames the effects key decides. The frame categories are Classic at 1 and Wood
  // at 2.
  EXPECT_EQ(browser->qvPopoverViewSelectedCellIndex(), 2);
  defaults.setString("Classic", Browser::kFramesCategoriesKey);
  // The effects key still says Wood, so this shows that the frames key wins when both are set.
  EXPECT_EQ(browser->qvPopoverViewSelectedCellIndex(), 1);
  // Choosing a category writes its name and lists only it.
  browser->chooseCategoryAtIndex(2);
  EXPECT_EQ(defaults.stringForKey(Browser::kFramesCategoriesKey), "Wood");
  EXPECT_EQ(namesOf(browser->currentList()), (std::vector<std::string>{"Birch", "Oak"}));
  EXPECT_EQ(browser->categoriesPopupButton()->title(), "    Wood");
}

TEST_F(BrowserTest, CellsAreSizedPerTabAndTheStripIsEmptyWithoutAPhoto) {
  EXPECT_EQ(browser->widthForColumnAtIndex(0), 194);
  browser->selectTab(Browser::PresetsTab);
  // No preset is listed yet: the width follows from the tab and not from the index or the cell's
  // content.
  EXPECT_EQ(browser->widthForColumnAtIndex(3), 224);
  addListedPreset("Warm");
  EXPECT_EQ(browser->numberOfColumns(), 1);
  auto* cell = static_cast<kit::QVTableViewCell*>(browser->cellForColumnAtIndex(0));
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->frame(), Rect(0, 7, 224, 174));
  // An index past the last cell gives null rather than an empty cell, so callers have to check.
  EXPECT_EQ(browser->cellForColumnAtIndex(1), nullptr);
  owner.photo = nullptr;
  // The preset is still listed in the manager; the missing photo alone empties the strip.
  EXPECT_EQ(browser->numberOfColumns(), 0);
  browser->selectTab(Browser::EffectsTab);
  EXPECT_EQ(browser->numberOfColumns(), 0);
}

// ---- thumbnails -------------------------------------------------------------------------------

TEST_F(BrowserTest, ThumbnailsAreAskedForTheVisibleCellsWithinTheQueueLimit) {
  useLongStrip();
  // Requests from the fixture's own reload are dropped, so that the queue holds just what the next
  // reload asks for.
  effectManager().cleanGeneratedEffectsPresets();
  browser->reloadEffectsTableView();
  // Counted before the reload: the edge cells were not there yet.
  const int64_t visible = browser->postProcessesTableView()->visibleCellsCount();
  ASSERT_GT(visible, 2);
  const uint64_t limit = effectManager().maxCountEffects();
  // The limit follows the number of cells on view plus a small margin. The range allows for the
  // cells at the edge, which the browser may or may not have counted.
  EXPECT_GE(limit, uint64_t(visible + 1));
  EXPECT_LE(limit, uint64_t(visible + 2));
  EXPECT_EQ(effectManager().maxCountPresets(), limit);
  const auto queued = effectManager().queuedThumbnails();
  EXPECT_LE(queued.size(), limit);
  EXPECT_GE(queued.size(), size_t(visible - 1));
  // Only effects at the strip's start were asked for.
  const Browser::EffectList list = browser->currentList();
  for (const auto& item : queued) {
    // This throws if a preset is in the queue, so it also checks that the effects tab asks for
    // effects alone.
    PostProcess* effect = std::get<PostProcess*>(item);
    const auto at = std::find(list.begin(), list.end(), effect) - list.begin();
    EXPECT_LT(at, visible + 2) << effect->get_name();
  }
  // Scrolling to the end asks for the cells now on view; the oldest requests are dropped.
  appkit::ClipView* clip = browser->stripScrollView()->contentView();
  // The huge offset is cut back to the furthest one the strip allows, which shows its end whatever
  // the cell count.
  clip->setBoundsOrigin(clip->constrainBoundsOrigin({1e6, 0}));
  const auto later = effectManager().queuedThumbnails();
  EXPECT_LE(later.size(), limit);
  // The queue was already near its limit, so the requests for Swirl's end of the strip can only
  // fit by pushing out those for Blur's end.
  EXPECT_NE(std::find(later.begin(), later.end(), ThumbnailQueue::Item(list.back())), later.end());
  EXPECT_EQ(std::find(later.begin(), later.end(), ThumbnailQueue::Item(list.front())), later.end());
}

// ---- selection --------------------------------------------------------------------------------

TEST_F(BrowserTest, ClickingSelectsAndClickingAgainDeselectsWithUndo) {
  std::vector<bool> sidebarStates;
  auto observer = foundation::NotificationCenter::defaultCenter().addObserver(
      Browser::kEffectsSidebarStateNotification, nullptr, [&](const foundation::Notification& n) {
        // The state travels as the notification's object; anything other than the shared number
        // for true is recorded as false.
        sidebarStates.push_back(n.object == app::FilterToolbarViewController::boolNumber(true));
      });
  click(2);
  EXPECT_EQ(selectedName(), "INK sketch");
  ASSERT_EQ(owner.selectedEffects.size(), 1u);
  EXPECT_EQ(owner.selectedEffects[0]->get_name(), "INK sketch");
  EXPECT_EQ(owner.sidebars, 1);
  // The choice is remembered by name under the tab's own key, so the effects and frames tabs do
  // not overwrite each other.
  EXPECT_EQ(browser->selectedItemsNames().at("Effects"), "INK sketch");
  EXPECT_EQ(browser->currentEffectIndex(), 2);

  // The second click on the same cell has to undo all the first one did: the selection, the index,
  // the remembered name and the tool.
  click(2);
  EXPECT_EQ(browser->selectedCell(), nullptr);
  EXPECT_EQ(browser->currentEffectIndex(), -1);
  // The list holds one entry, so selecting posted nothing; opening the sidebar went through the
  // owner instead.
  EXPECT_EQ(sidebarStates, std::vector<bool>{false});
  EXPECT_EQ(owner.tools, std::vector<int>{0});
  EXPECT_EQ(browser->selectedItemsNames().count("Effects"), 0u);

  // Undo runs backwards through the clicks: the first brings the selection back, the second
  // removes it again.
  undo.undo();
  endStep();
  EXPECT_EQ(selectedName(), "INK sketch");
  undo.undo();
  endStep();
  EXPECT_EQ(browser->selectedCell(), nullptr);
  // At least one for each undo; further calls are allowed, as clicks may ask for it as well.
  EXPECT_GE(owner.undoValidations, 2);
}

TEST_F(BrowserTest, ChainButtonsStopAtTheEnds) {
  const int64_t count = browser->numberOfColumns();
  // With nothing selected, next goes to the first cell; previous is off.
  EXPECT_FALSE(browser->previousEffectButton()->isEnabled());
  browser->buttonShowNextEffectPreviewClick();
  // With no selection the index is -1, so the step forward lands on 0.
  EXPECT_EQ(browser->currentEffectIndex(), 0);
  EXPECT_EQ(selectedName(), "Blur");
  EXPECT_FALSE(browser->previousEffectButton()->isEnabled());
  browser->buttonShowPreviousEffectPreviewClick();
  EXPECT_EQ(browser->currentEffectIndex(), 0);
  // Ten steps are more than the six that remain from Blur to Swirl; the surplus ones must neither
  // wrap round nor run past the end.
  for (int i = 0; i < 10; ++i)
    browser->buttonShowNextEffectPreviewClick();
  EXPECT_EQ(browser->currentEffectIndex(), count - 1);
  EXPECT_EQ(selectedName(), "Swirl");
  EXPECT_FALSE(browser->nextEffectButton()->isEnabled());
  EXPECT_TRUE(browser->previousEffectButton()->isEnabled());
  browser->buttonShowPreviousEffectPreviewClick();
  EXPECT_EQ(selectedName(), "Sketch 10");
  EXPECT_EQ(owner.selectedEffects.back()->get_name(), "Sketch 10");
}

TEST_F(BrowserTest, AnOffScreenSelectionIsFirstBroughtBackIntoView) {
  useLongStrip();
  browser->reloadEffectsTableView();
  appkit::ClipView* clip = browser->stripScrollView()->contentView();
  EXPECT_DOUBLE_EQ(browser->leftShadow()->alphaValue(), 0);
  // A shadow marks the side on which more cells are out of sight; at the start that is the right
  // one only.
  EXPECT_DOUBLE_EQ(browser->rightShadow()->alphaValue(), 1);
  click(0);
  // Far enough to take the selected first cell out of view, while the selection itself stays.
  clip->setBoundsOrigin(clip->constrainBoundsOrigin({3000, 0}));
  EXPECT_DOUBLE_EQ(browser->leftShadow()->alphaValue(), 1);
  // The shadow lies over the strip's edge but leaves its clicks to the cells.
  const Rect shade = browser->leftShadow()->frame();
  // The point lies 4 inside the shadow's left edge at half its height, so the shadow would be hit
  // if it took clicks.
  appkit::View* hit =
      browser->view()->hitTest({shade.origin.x + 4, shade.origin.y + shade.size.height / 2});
  EXPECT_TRUE(hit && hit->isDescendantOf(browser->postProcessesTableView()));
  // The first press only scrolls back to 0 and leaves the index alone; it takes the second press
  // to move from 0 to 1. Without this a step would start from a cell the user cannot see.
  browser->buttonShowNextEffectPreviewClick();
  EXPECT_EQ(browser->currentEffectIndex(), 0);
  EXPECT_DOUBLE_EQ(clip->bounds().origin.x, 0);
  browser->buttonShowNextEffectPreviewClick();
  EXPECT_EQ(browser->currentEffectIndex(), 1);
  EXPECT_EQ(owner.selectedEffects.back(), browser->currentList()[1]);
}

TEST_F(BrowserTest, TabsKeepTheirScrollOffsets) {
  useLongStrip();
  browser->reloadEffectsTableView();
  appkit::ClipView* clip = browser->stripScrollView()->contentView();
  // This is four cells of 194.
  clip->setBoundsOrigin({776, 0});
  browser->selectTab(Browser::FramesTab);
  // The frames tab has not been scrolled, so it starts at 0 instead of taking over the offset of
  // the effects tab.
  EXPECT_DOUBLE_EQ(clip->bounds().origin.x, 0);
  browser->selectTab(Browser::EffectsTab);
  EXPECT_DOUBLE_EQ(clip->bounds().origin.x, 776);
}

TEST_F(BrowserTest, NextAndPreviousAreUndoneByTheOppositeStep) {
  click(3);
  // The move gets its own undo step, apart from the click, so one undo goes from 4 back to 3 and
  // not to no selection.
  browser->buttonShowNextEffectPreviewClick();
  endStep();
  EXPECT_EQ(browser->currentEffectIndex(), 4);
  undo.undo();
  endStep();
  EXPECT_EQ(browser->currentEffectIndex(), 3);
  undo.redo();
  endStep();
  EXPECT_EQ(browser->currentEffectIndex(), 4);
}

TEST_F(BrowserTest, RandomPicksAnotherCellAndIsOffWithOneCell) {
  browser->chooseCategoryAtIndex(4); // Distort: Blur and Swirl
  ASSERT_EQ(browser->numberOfColumns(), 2);
  EXPECT_TRUE(browser->randomButton()->isEnabled());
  click(0);
  for (int i = 0; i < 4; ++i) {
    const int64_t before = browser->currentEffectIndex();
    browser->randomButtonClick();
    endStep();
    // With two cells the other one is 1 minus the current index. Four rounds make a chance pass
    // unlikely: a pick that could repeat itself would get through all four once in sixteen times.
    EXPECT_EQ(browser->currentEffectIndex(), 1 - before);
  }
  // One undo step per pick.
  const int64_t last = browser->currentEffectIndex();
  undo.undo();
  endStep();
  // If a pick were recorded as two steps, such as deselecting and selecting, a single undo would
  // not land on the pick before.
  EXPECT_EQ(browser->currentEffectIndex(), 1 - last);

  browser->setFilterString("swirl");
  EXPECT_EQ(browser->numberOfColumns(), 1);
  // One cell leaves nothing else to pick or to step to, so the three buttons are all off.
  EXPECT_FALSE(browser->randomButton()->isEnabled());
  EXPECT_FALSE(browser->nextEffectButton()->isEnabled());
  EXPECT_FALSE(browser->previousEffectButton()->isEnabled());
}

TEST_F(BrowserTest, CategoryChangeReselectsTheRememberedEffect) {
  click(6); // Swirl, the last of all effects
  owner.selectedEffects.clear();
  browser->chooseCategoryAtIndex(4); // Distort: Blur, Swirl
  EXPECT_EQ(selectedName(), "Swirl");
  // The effect is found again by name at its new place: 6 among all effects becomes 1 within
  // Distort.
  EXPECT_EQ(browser->currentEffectIndex(), 1);
  // The record was cleared before the change, so this one call is the browser selecting Swirl anew
  // for the owner.
  ASSERT_EQ(owner.selectedEffects.size(), 1u);
  // The last of two cells: previous is on.
  EXPECT_TRUE(browser->previousEffectButton()->isEnabled());
  browser->chooseCategoryAtIndex(1); // Artistic: Swirl is not there
  // The selection is dropped rather than moved to some other effect at the same place.
  EXPECT_EQ(browser->currentEffectIndex(), -1);
  EXPECT_FALSE(browser->previousEffectButton()->isEnabled());
  EXPECT_TRUE(browser->nextEffectButton()->isEnabled());
}

TEST_F(BrowserTest, TabSwitchIsOneUndoStepAndLeavesTheToolWhenNothingIsSelected) {
  browser->selectTab(Browser::FramesTab);
  endStep();
  EXPECT_EQ(browser->selectedTab(), Browser::FramesTab);
  EXPECT_EQ(owner.tabs, std::vector<unsigned>{Browser::FramesTab});
  // Nothing is selected on the new tab, so the owner is told to go back to tool 0.
  EXPECT_EQ(owner.tools, std::vector<int>{0});
  EXPECT_EQ(browser->tabButtonImageName(Browser::FramesTab), "frames_tab_on");
  EXPECT_EQ(browser->tabButtonImageName(Browser::EffectsTab), "effects_tab_off");
  browser->selectTab(Browser::FramesTab); // already there: nothing
  endStep();
  EXPECT_EQ(owner.tabs.size(), 1u);
  undo.undo();
  endStep();
  EXPECT_EQ(browser->selectedTab(), Browser::EffectsTab);
  // The frames button remembers the frame shown over the photo.
  owner.frame = effects[6].get();
  browser->framesTabButtonClick();
  EXPECT_EQ(browser->selectedItemsNames().at("Frames"), "Gilt");
}

TEST_F(BrowserTest, CategoriesPopoverOpensAndASecondClickClosesIt) {
  browser->categoriesPopupButtonClick();
  ASSERT_NE(browser->popoverView(), nullptr);
  EXPECT_TRUE(browser->categoriesPopupActive());
  // The popover is placed in the window's content view rather than inside the browser's own view.
  EXPECT_EQ(browser->popoverView()->superview(), window->contentView());
  browser->categoriesPopupButtonClick();
  EXPECT_EQ(browser->popoverView(), nullptr);
  EXPECT_FALSE(browser->categoriesPopupActive());
}

// ---- canvas -----------------------------------------------------------------------------------

TEST_F(BrowserTest, BottomHeightAndStripHiding) {
  // The canvas lies beneath the browser's panel, which covers its lower part; the bottom margin
  // tells it how much.
  auto* canvas = new QVImageView(Rect(0, 0, 1000, 600));
  window->contentView()->addSubview(canvas, appkit::View::Ordering::Below, browser->view());
  owner.canvas = canvas;
  const double height = browser->view()->frame().size.height;
  EXPECT_EQ(browser->appButtomContentViewHeight(), long(height));
  const double stripHeight = browser->stripScrollView()->frame().size.height;

  // The text passed in makes no difference: whatever it says, the double click hides the strip.
  browser->previewDoubleClickedWithActionString("anything");
  EXPECT_TRUE(browser->bottomContentViewHidden());
  // This drops to 0 at once, before the slide has been played, and the hidden flag is set just as
  // early.
  EXPECT_EQ(browser->appButtomContentViewHeight(), 0);
  clock.advance(1);
  // The panel moves down by the strip's height and 21 more, leaving the controls band in the
  // window.
  EXPECT_DOUBLE_EQ(browser->view()->frame().origin.y, -(stripHeight + 21));
  // What stays in sight of the panel is the canvas's margin; the corner is back.
  EXPECT_DOUBLE_EQ(canvas->bottomMargin(), height - stripHeight - 21);
  EXPECT_DOUBLE_EQ(browser->cornerView()->alphaValue(), 1);

  // The same button works both ways, so here it brings back the strip that the double click hid.
  browser->hidePostProcessesButtonClick();
  clock.advance(1);
  EXPECT_FALSE(browser->bottomContentViewHidden());
  EXPECT_EQ(browser->appButtomContentViewHeight(), long(height));
  EXPECT_DOUBLE_EQ(browser->view()->frame().origin.y, 0);
  EXPECT_DOUBLE_EQ(canvas->bottomMargin(), height);
}

TEST_F(BrowserTest, EffectCentreIsAFractionOfTheImageFromTheTop) {
  appkit::View spinner(Rect(0, 0, 32, 32)), plate(Rect(0, 0, 80, 80));
  owner.spinner = &spinner;
  owner.spinnerPlate = &plate;
  auto* canvas = new QVImageView(Rect(0, 0, 1000, 600));
  window->contentView()->addSubview(canvas, appkit::View::Ordering::Below, browser->view());
  owner.canvas = canvas;
  // The first rectangle is the preview inside the canvas, and the point is measured in its
  // coordinates.
  browser->previewClickedAtPoint({100, 50}, Rect(0, 0, 200, 150)); // nothing selected: nothing
  EXPECT_EQ(owner.sliderChanges, 0);
  click(6); // Swirl takes a centre
  EXPECT_TRUE(browser->needsToShowCrosshairCursor());
  // The preview is half size: scale 0.5.
  browser->previewClickedAtPoint({100, 50}, Rect(0, 0, 200, 150));
  // The photo is 400 wide: 100 on the preview is 200 on the photo, which is half.
  EXPECT_DOUBLE_EQ(effects[4]->effectCenter().x, 0.5);
  // The view counts upwards and the centre counts from the top, so 50 becomes 100 from the top.
  // That is 200 on the photo, or two thirds of its height of 300.
  EXPECT_DOUBLE_EQ(effects[4]->effectCenter().y, (150.0 - 50.0) / 0.5 / 300.0);
  EXPECT_EQ(owner.sliderChanges, 1);
  // Placing the centre starts the spinner and shows its plate, as a new result is now awaited.
  EXPECT_TRUE(owner.spinning);
  EXPECT_FALSE(plate.isHidden());
  // A new selection parks the spinner on the preview's centre and stops it.
  click(0);
  const appkit::Point center = canvas->previewCenter();
  // Origins are found by taking off half the size: 16 for the spinner of 32, and 40 for the plate
  // of 80.
  EXPECT_EQ(spinner.frame().origin, (appkit::Point{center.x - 16, center.y - 16}));
  EXPECT_EQ(plate.frame().origin, (appkit::Point{center.x - 40, center.y - 40}));
  EXPECT_TRUE(plate.isHidden());
  EXPECT_FALSE(owner.spinning);
  // Blur does not take a centre, so the canvas goes back to its usual cursor.
  EXPECT_FALSE(browser->needsToShowCrosshairCursor());
}

// ---- presets ----------------------------------------------------------------------------------

TEST_F(BrowserTest, AddingWithAnEmptyStackShowsASingleOk) {
  // No effect has been pushed to the presets manager, so there is nothing to save and the browser
  // shows a message instead of asking for a name.
  browser->addPresetButtonClick();
  kit::LXDialog* dialog = browser->currentDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->style(), kit::LXDialog::StyleMessage);
  EXPECT_TRUE(dialog->okButton()->isHidden());
  // The single button left is the destructive one under another title, so closing goes through
  // destructiveButtonClick.
  EXPECT_EQ(dialog->destrurctiveButton()->title(), "Ok");
  dialog->destructiveButtonClick();
  EXPECT_EQ(browser->currentDialog(), nullptr);
}

TEST_F(BrowserTest, NamingANewPresetChecksTheName) {
  addListedPreset("Warm");
  // With one effect on the stack the same button now leads to the naming dialog.
  presets.pushEffect(effects[0].get());
  browser->addPresetButtonClick();
  kit::LXDialog* dialog = browser->currentDialog();
  ASSERT_NE(dialog, nullptr);
  ASSERT_NE(browser->presetNameTextField(), nullptr);
  // One preset is listed already and the proposal is still number 1, so the number is not simply
  // the count plus one.
  EXPECT_EQ(browser->presetNameTextField()->string(), "Preset 1");
  struct Case {
    std::string name, message;
  };
  // An empty name, a taken name and a name with a control character each have a message of their
  // own.
  for (const Case& c : {Case{"", "kStringPresetWithNoNameAlertText"},
                        Case{"Warm", "kStringPresetWithNameExistsAlertText"},
                        Case{"bad\tname", "Invalid preset name"}}) {
    browser->presetNameTextField()->setString(c.name);
    dialog->okButtonClick();
    // A refusal must keep this very dialog open; the next round uses the same pointer, so the test
    // stops here if it was replaced.
    ASSERT_EQ(browser->currentDialog(), dialog) << c.name;
    EXPECT_EQ(browser->infoForDialog()->stringValue(), text(c.message));
  }
  browser->presetNameTextField()->setString("Cool");
  dialog->okButtonClick();
  EXPECT_EQ(browser->currentDialog(), nullptr);
  ASSERT_NE(presets.presetWithName("Cool"), nullptr);
  // Warm and Cool: the three refused attempts have added nothing.
  EXPECT_EQ(presets.presetsCount(), 2u);
}

TEST_F(BrowserTest, RenamingAndDeletingFromTheCellButtons) {
  auto warm = addListedPreset("Warm");
  addListedPreset("Cold");
  browser->selectTab(Browser::PresetsTab);
  ASSERT_EQ(browser->numberOfColumns(), 2);
  // This is Warm: presets stand in the order they were added, not by name as effects do.
  auto* cell = static_cast<kit::QVTableViewCell*>(browser->cellForColumnAtIndex(0));
  browser->editButtonClickInTableViewCell(*cell);
  kit::LXDialog* dialog = browser->currentDialog();
  ASSERT_NE(dialog, nullptr);
  // Its own name: closes without a change.
  dialog->okButtonClick();
  EXPECT_EQ(browser->currentDialog(), nullptr);
  browser->editButtonClickInTableViewCell(*cell);
  // The name belongs to the other preset. The check has to tell that from the preset's own name,
  // which was accepted just above.
  browser->presetNameTextField()->setString("Cold");
  browser->currentDialog()->okButtonClick();
  EXPECT_EQ(browser->infoForDialog()->stringValue(), text("kStringPresetWithNameExistsAlertText"));
  browser->presetNameTextField()->setString("Sunny");
  browser->currentDialog()->okButtonClick();
  EXPECT_EQ(browser->currentDialog(), nullptr);
  // The rename changes the preset object itself, so the pointer held here sees it.
  EXPECT_EQ(warm->name(), "Sunny");

  // Deleting the selected preset leaves the tool first.
  click(0);
  ASSERT_NE(browser->selectedCell(), nullptr);
  // Holding the preset keeps it alive after the deletion, so that the manager can still be asked
  // about it.
  const auto selected = browser->selectedCell()->customPreset();
  // Earlier steps have set the tool too; clearing leaves just the call made by the deletion.
  owner.tools.clear();
  browser->deleteButtonClickInTableViewCell(*browser->selectedCell());
  ASSERT_NE(browser->currentDialog(), nullptr);
  EXPECT_EQ(browser->currentDialog()->style(), kit::LXDialog::StyleMessage);
  // Nothing is deleted until this confirmation.
  browser->currentDialog()->okButtonClick();
  EXPECT_EQ(owner.tools, std::vector<int>{0});
  EXPECT_EQ(browser->selectedCell(), nullptr);
  EXPECT_EQ(presets.indexOfPreset(selected), CustomPresetsManager::NotFound);
  EXPECT_EQ(browser->numberOfColumns(), 1);
}

TEST_F(BrowserTest, ShareFromTheMenuNeedsASelectedPreset) {
  addListedPreset("Warm");
  EXPECT_FALSE(browser->isPresetExportValid());
  click(0); // an effect
  // A selected effect does not count; only a selected preset can be shared.
  EXPECT_FALSE(browser->isPresetExportValid());
  browser->selectTab(Browser::PresetsTab);
  click(0);
  EXPECT_TRUE(browser->isPresetExportValid());
  // No sharing hooks are installed in this test, and the dialog opens all the same.
  browser->exportPresetMenuItemClick();
  ASSERT_NE(browser->currentDialog(), nullptr);
  EXPECT_EQ(browser->currentDialog()->style(), kit::LXDialog::StyleCloseOnly);
}

// Stands in for the sharing layer's loader: records the codes and answers when told.
class FakeLoader : public PresetSharingHooks::Loader {
public:
  // Keeps a reference to the caller's list, so that list has to live for as long as codes may
  // still be loaded.
  explicit FakeLoader(std::vector<std::string>& codes) : codes_(codes) {}
  void loadPresetWithCode(const std::string& code) override { codes_.push_back(code); }

private:
  std::vector<std::string>& codes_;
};

// Installs hooks that record their use, and takes them out again on leaving the scope, so later
// tests run without them. The hooks hold a pointer to this object, so it must stay where it is
// until then.
class InstalledHooks {
public:
  InstalledHooks() {
    PresetSharingHooks::install(
        [this](PresetsSharedLoaderDelegate&) {
          auto loader = std::make_unique<FakeLoader>(codes);
          // The plain pointer is noted before ownership passes to the browser. It becomes invalid
          // once the browser drops the loader.
          loaders.push_back(loader.get());
          return loader;
        },
        [this](std::shared_ptr<CustomPreset> preset) {
          shared.push_back(preset);
          return std::make_unique<appkit::ViewController>();
        });
  }
  ~InstalledHooks() { PresetSharingHooks::uninstall(); }
  std::vector<std::string> codes;
  std::vector<PresetSharingHooks::Loader*> loaders;
  std::vector<std::shared_ptr<CustomPreset>> shared;
};

TEST_F(BrowserTest, LoadingByCode) {
  InstalledHooks hooks;
  browser->addPresetWithShareCodeClick();
  kit::LXDialog* dialog = browser->currentDialog();
  ASSERT_NE(dialog, nullptr);
  // The loader is made when the dialog opens, before any code has been typed.
  ASSERT_EQ(hooks.loaders.size(), 1u);
  PresetSharingHooks::Loader& loader = *browser->presetsLoader();
  // The slashes and dots are refused in the dialog itself; the loader is never asked, as the empty
  // list of codes shows.
  browser->presetCodeTextField()->setString("ab/../c");
  dialog->okButtonClick();
  EXPECT_EQ(browser->infoForDialog()->stringValue(),
            text("Preset code contains illegal characters"));
  EXPECT_TRUE(hooks.codes.empty());

  // A pasted code keeps the spaces and line end around it: they are not part of it.
  browser->presetCodeTextField()->setString(" \tAB12cd \n");
  dialog->okButtonClick();
  EXPECT_EQ(hooks.codes, std::vector<std::string>{"AB12cd"});
  // While the answer is awaited OK is off, so the same dialog cannot send a second request.
  EXPECT_TRUE(browser->loadIndicator()->isAnimating());
  EXPECT_FALSE(dialog->okButton()->isEnabled());
  // An answer from a loader that is not the dialog's own changes nothing.
  FakeLoader stranger(hooks.codes);
  browser->presetsSharedLoaderDidFailLoadPresetWithErrorMessage(stranger, "elsewhere");
  EXPECT_TRUE(browser->loadIndicator()->isAnimating());
  // The same failure from the dialog's own loader is shown, and OK comes back on for another try.
  browser->presetsSharedLoaderDidFailLoadPresetWithErrorMessage(loader, "No preset with that code");
  EXPECT_EQ(browser->infoForDialog()->stringValue(), "No preset with that code");
  EXPECT_FALSE(browser->loadIndicator()->isAnimating());
  EXPECT_TRUE(dialog->okButton()->isEnabled());

  // Takes the name the received preset will bring, so that the naming dialog has something to
  // refuse.
  addListedPreset("Shared");
  dialog->okButtonClick();
  auto received = std::make_shared<CustomPreset>(foundation::Array{}, "Shared");
  browser->presetsSharedLoaderRecievedPreset(loader, received);
  EXPECT_EQ(browser->currentDialog(), nullptr);
  // The loader goes together with its dialog, so the reference taken above must not be used from
  // here on.
  EXPECT_EQ(browser->presetsLoader(), nullptr);
  // The naming dialog waits a moment after the first one closes: it is not there after 0.2, but it
  // is after 0.4.
  clock.advance(0.2);
  EXPECT_EQ(browser->currentDialog(), nullptr);
  clock.advance(0.2);
  ASSERT_NE(browser->currentDialog(), nullptr);
  EXPECT_EQ(browser->presetForAdding(), received);
  EXPECT_EQ(browser->presetNameTextField()->string(), "Shared");
  // Its name is taken: refused like any new preset.
  browser->currentDialog()->okButtonClick();
  EXPECT_EQ(browser->infoForDialog()->stringValue(), text("kStringPresetWithNameExistsAlertText"));
}

TEST_F(BrowserTest, SharingAPresetPutsTheSharePanelInTheDialogUntilItCloses) {
  InstalledHooks hooks;
  auto warm = addListedPreset("Warm");
  browser->selectTab(Browser::PresetsTab);
  auto* cell = static_cast<kit::QVTableViewCell*>(browser->cellForColumnAtIndex(0));
  browser->shareButtonClickInTableViewCell(*cell);
  ASSERT_EQ(hooks.shared.size(), 1u);
  // The very preset of the clicked cell is handed over, not a copy.
  EXPECT_EQ(hooks.shared[0], warm);
  appkit::ViewController* panel = browser->presetsShareViewController();
  ASSERT_NE(panel, nullptr);
  EXPECT_TRUE(panel->view()->isDescendantOf(browser->currentDialog()->view()));
  // Closing the dialog has to release the panel as well, or the browser would go on holding a
  // controller whose dialog has gone.
  browser->currentDialog()->destructiveButtonClick();
  EXPECT_EQ(browser->presetsShareViewController(), nullptr);
}

// A share panel whose view fills the whole dialog, as the real one does once sharing failed.
class CoveringPanel : public appkit::ViewController {
protected:
  // Large enough to lie over the close button, unless the dialog keeps that button on top.
  std::unique_ptr<appkit::View> loadView() override {
    return std::make_unique<appkit::View>(Rect(0, 0, 380, 310));
  }
};

TEST_F(BrowserTest, TheSharePresetDialogClosesByItsCloseButtonAndByEscape) {
  // Installed by hand because this test needs its own panel. The loader hook gives null, as no
  // code is loaded here.
  PresetSharingHooks::install(
      [](PresetsSharedLoaderDelegate&) { return nullptr; },
      [](std::shared_ptr<CustomPreset>) { return std::make_unique<CoveringPanel>(); });
  addListedPreset("Warm");
  browser->selectTab(Browser::PresetsTab);
  auto* cell = static_cast<kit::QVTableViewCell*>(browser->cellForColumnAtIndex(0));
  // Both ways of closing run on the same browser, so the second round also shows that the dialog
  // can be opened again after the first.
  for (bool byEscape : {false, true}) {
    SCOPED_TRACE(byEscape ? "Escape" : "close button");
    browser->shareButtonClickInTableViewCell(*cell);
    kit::LXDialog* dialog = browser->currentDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_NE(browser->presetsShareViewController(), nullptr);
    if (byEscape) {
      QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, "\x1b");
      QApplication::sendEvent(window.get(), &escape);
    } else {
      // The click lands on whatever is topmost under the button's middle.
      appkit::Control* close = dialog->closeButton();
      const QPoint middle = close->mapTo(window.get(), close->rect().center());
      // Looking up the widget at that point, instead of sending the click to the button, is what
      // would reveal a panel lying over it.
      QWidget* hit = window->childAt(middle);
      ASSERT_NE(hit, nullptr);
      EXPECT_EQ(hit, static_cast<QWidget*>(close));
      for (auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        // Qt reports the buttons held after the event: the left one on press, none on release. The
        // position is given in the hit widget's own coordinates and on the screen.
        QMouseEvent event(type, QPointF(hit->mapFrom(window.get(), middle)),
                          QPointF(window->mapToGlobal(middle)), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                          Qt::NoModifier);
        QApplication::sendEvent(hit, &event);
      }
    }
    EXPECT_EQ(browser->currentDialog(), nullptr);
    EXPECT_EQ(browser->presetsShareViewController(), nullptr);
    // Lets the closing fade run out before the next round opens a new dialog.
    clock.advance(1);
  }
  PresetSharingHooks::uninstall();
}

TEST_F(BrowserTest, WithoutASharingServiceLoadingByCodeFailsClearly) {
  browser->addPresetWithShareCodeClick();
  browser->presetCodeTextField()->setString("AB12cd");
  // With no hooks installed nobody can load the code. The dialog must stay open, say so, and turn
  // OK back on instead of waiting for ever.
  browser->currentDialog()->okButtonClick();
  ASSERT_NE(browser->currentDialog(), nullptr);
  EXPECT_FALSE(browser->infoForDialog()->stringValue().empty());
  EXPECT_TRUE(browser->currentDialog()->okButton()->isEnabled());
}

TEST_F(BrowserTest, OneDialogAtATime) {
  browser->addPresetWithShareCodeClick();
  kit::LXDialog* first = browser->currentDialog();
  browser->addPresetButtonClick();
  // Opening the second dialog replaces the first instead of stacking on it or being refused.
  EXPECT_NE(browser->currentDialog(), first);
  clock.advance(1); // the first one fades out
  // The count is of the dialogs that still exist, so it is checked after the fade has been played.
  EXPECT_EQ(kit::LXDialog::countOfDialogs(), 1);
  // A click in a dialog that is no longer current does nothing.
  first->okButtonClick();
  EXPECT_NE(browser->currentDialog(), nullptr);
  browser->closeCurrentDialog();
  clock.advance(1);
  EXPECT_EQ(kit::LXDialog::countOfDialogs(), 0);
}

} // namespace

namespace {

TEST_F(BrowserTest, HostedInTheExtensionDropsPresetFrameSearchAndArrows) {
  // Measured on the ordinary browser, since the hosted one is compared with it after this one is
  // gone.
  const double favoritesX = browser->favoritesCheckBox()->frame().origin.x;
  const double presetsWidth = browser->tabButton(Browser::PresetsTab)->frame().size.width;
  browser.reset();
  browser = std::make_unique<Browser>(effectManager(), presets);
  // Set before the first call of view(), because the controls are built there and the setting
  // decides which ones.
  browser->setHostedInExtension(true);
  browser->setOwner(&owner);
  browser->view();
  // This button is not made at all, so code that uses it has to allow for null; the other dropped
  // controls exist but are hidden.
  EXPECT_EQ(browser->addPresetButton(), nullptr);
  EXPECT_TRUE(browser->frameButton()->isHidden());
  EXPECT_TRUE(browser->searchField()->isHidden());
  EXPECT_TRUE(browser->arrowsContainerView()->isHidden());
  EXPECT_TRUE(browser->tabButton(Browser::PresetsTab)->isHidden());
  // The favourites box moves left by exactly the width of the missing presets tab, closing the
  // gap.
  EXPECT_DOUBLE_EQ(browser->favoritesCheckBox()->frame().origin.x, favoritesX - presetsWidth);
  // The random button stays in the view, clear of its neighbours, however wide the window.
  const double height = browser->view()->frame().size.height;
  // The layout is worked out anew for each width, so one width alone would not show the button
  // running into its neighbours.
  for (double width : {1024.0, 1280.0, 1600.0}) {
    SCOPED_TRACE(width);
    browser->view()->setFrame(appkit::Rect(0, 0, width, height));
    const appkit::Rect random = browser->randomButton()->frame();
    EXPECT_GE(random.origin.x, 0);
    EXPECT_LE(random.origin.x + random.size.width, width);
    for (const appkit::View* neighbour :
         {static_cast<const appkit::View*>(browser->previousEffectButton()),
          static_cast<const appkit::View*>(browser->nextEffectButton()),
          static_cast<const appkit::View*>(browser->cornerView())})
      EXPECT_FALSE(random.intersects(neighbour->frame()));
  }
}

TEST_F(BrowserTest, DeselectingAFrameTakesTheFrameAway) {
  browser->selectTab(Browser::FramesTab);
  // The frames are sorted as Birch, Gilt, Oak, so place 1 is Gilt.
  click(1);
  EXPECT_EQ(selectedName(), "Gilt");
  EXPECT_EQ(browser->selectedItemsNames().at("Frames"), "Gilt");
  click(1);
  // Removing a frame goes through the owner's frameButtonClick, since the owner holds the frame
  // shown over the photo. The remembered name has to go as well.
  EXPECT_EQ(owner.frameClicks, 1);
  EXPECT_EQ(browser->selectedItemsNames().count("Frames"), 0u);
}

} // namespace
