/*
 * Runs a strip of thumbnails and serves as data source and delegate for the strip, its pop-over,
 * its dialogs and its search field. The current tab, category, favourites switch and search text
 * decide which list the strip shows. Lists and cells are cached between reloads, so a change to
 * the presets has to drop the affected cache before the strip is reloaded. The selection is held
 * as an index, a cell pointer and a remembered item name, and is passed on to the owner. The
 * preset commands share one dialog slot: opening a dialog closes the last one and clears its
 * state.
 */
#pragma once

#include "app/PresetsSharedLoaderDelegate.h"
#include "canvas/QVImageViewDataSource.h"
#include "canvas/QVImageViewPostProcessDelegate.h"
#include "kit/LXDialog.h"
#include "kit/LXTextView.h"
#include "kit/QVAbstractProgressIndicator.h"
#include "kit/QVLXPopoverView.h"
#include "kit/QVPopoverViewDataSource.h"
#include "kit/QVPopoverViewDelegate.h"
#include "kit/QVTableViewCellDelegate.h"
#include "kit/QVTableViewDataSource.h"
#include "kit/QVTableViewDelegate.h"
#include "platform/appkit/TextField.h"
#include "platform/appkit/ViewController.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationCenter.h"

#include <QPointer>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CustomPreset;
class CustomPresetsManager;
class PostProcess;
class PostProcessesManager;
class SelectPostProcessViewControllerOwner;

namespace appkit {
class ImageView;
class ScrollView;
class TextField;
} // namespace appkit
namespace foundation {
class UndoManager;
}
namespace kit {
class LXButton;
class QVButton;
class QVLXPopoverView;
class QVTableView;
class QVTableViewCell;
} // namespace kit

// The effect browser under the canvas: a strip of effect, frame or preset thumbnails with
// three tabs, a categories pop-over, a favourites filter, a search field, previous, next
// and random buttons, and the commands that add, rename, delete and share user presets.
// It tells its owner (the main window controller) what the user picked, answers the
// canvas's questions about the bottom panel, and places effect centres. Main thread only.
class SelectPostProcessViewController : public appkit::ViewController,
                                        public kit::QVTableViewDataSource,
                                        public kit::QVTableViewDelegate,
                                        public kit::QVTableViewCellDelegate,
                                        public kit::QVPopoverViewDataSource,
                                        public kit::QVPopoverViewDelegate,
                                        public kit::LXDialogDelegate,
                                        public kit::LXTextViewTextDelegate,
                                        public QVImageViewDataSource,
                                        public QVImageViewPostProcessDelegate,
                                        public PresetsSharedLoaderDelegate {
public:
  using PresetPtr = std::shared_ptr<CustomPreset>;
  using EffectList = std::vector<PostProcess*>;

  // The values index tabImageNames_, so they have to stay 0, 1 and 2 unless that array changes
  // too. Favourites have a button and a click handler of their own, but no value here.
  enum Tab : unsigned { EffectsTab = 0, FramesTab = 1, PresetsTab = 2 };

  static constexpr const char* kCategoriesKey = "k_Categories_Popover_Selected_Cell_Key";
  static constexpr const char* kFramesCategoriesKey = "kCategoriesPopoverSelectedCellFramesKey";
  static constexpr const char* kAllEffects = "All Effects";
  static constexpr const char* kAllFrames = "All Frames";
  static constexpr const char* kAllEffectsAndFrames = "All Effects and Frames";
  static constexpr const char* kEffectsSidebarStateNotification = "effectsSidebarStateWasChanged";
  // Preset cells are 30 wider than effect cells, so a scroll offset means a different column on
  // each kind of tab. Counting widths alone, an offset of 970 is the left edge of effect cell 5 (5
  // x 194), but falls inside preset cell 4 (4 x 224 = 896).
  static constexpr int64_t kEffectCellWidth = 194;
  static constexpr int64_t kPresetCellWidth = 224;
  // A cell therefore covers 7 to 181 vertically.
  static constexpr double kCellY = 7, kCellHeight = 174;
  static constexpr double kHiddenStripExtra = 21;

  // The managers are not owned and must outlive the browser.
  SelectPostProcessViewController(PostProcessesManager& effects, CustomPresetsManager& presets);
  // Declared here and defined elsewhere because _effectsCells holds unique_ptrs to
  // QVTableViewCell, which is only forward-declared above; destroying them needs the complete
  // type.
  ~SelectPostProcessViewController() override;

  // ---- wiring -----------------------------------------------------------------------------
  SelectPostProcessViewControllerOwner* owner() const { return owner_; }
  // The pointer is borrowed and may be null. Deleting a preset and showing a dialog both test it,
  // and new code that reports to the owner has to do the same.
  void setOwner(SelectPostProcessViewControllerOwner* owner) { owner_ = owner; }
  foundation::UndoManager* undoManager() const { return undoManager_; }
  void setUndoManager(foundation::UndoManager* undoManager);
  // The effects the browser lists, in catalogue order; the effect manager's by default.
  void setCatalogueSource(std::function<EffectList()> source);
  // Hosted in the photo library's editing extension: no preset, frame, search or arrows.
  void setHostedInExtension(bool hosted) { hostedInExtension_ = hosted; }

  // ---- state ------------------------------------------------------------------------------
  unsigned selectedTab() const { return selectedTab_; }
  int64_t currentEffectIndex() const { return _currentEffectIndex; }
  // Borrowed from the cell cache. Renaming or deleting the preset it shows disposes of the cell,
  // so read it again after such a command instead of keeping it.
  kit::QVTableViewCell* selectedCell() const { return _selectedCell; }
  const std::map<std::string, std::string>& selectedItemsNames() const {
    return selectedItemsNames_;
  }
  // The item a tab remembers as selected, by name ("Frames": the frame now drawn).
  void setSelectedItemName(unsigned tab, const std::string& name);
  void removeSelectedItemName(unsigned tab);
  const std::optional<std::string>& filterString() const { return filterString_; }
  void setFilterString(const std::optional<std::string>& filter);
  bool bottomContentViewHidden() const { return bottomContentViewHidden_; }
  bool categoriesPopupActive() const { return _categoriesPopupActive; }
  // Reads null once the pop-over has been destroyed, because the field behind it is a QPointer.
  kit::QVLXPopoverView* popoverView() const { return popoverView_; }

  // ---- outlets ----------------------------------------------------------------------------
  appkit::View* bottomContentView() { return view(); }
  kit::QVTableView* postProcessesTableView() const { return _postProcessesTableView; }
  appkit::ScrollView* stripScrollView() const { return stripScrollView_; }
  kit::QVButton* tabButton(unsigned tab) const;
  kit::QVButton* categoriesPopupButton() const { return _categoriesPopupButton; }
  kit::QVButton* favoritesCheckBox() const { return _favoritesCheckBox; }
  kit::QVButton* previousEffectButton() const { return _previousEffectButton; }
  kit::QVButton* nextEffectButton() const { return _nextEffectButton; }
  kit::QVButton* randomButton() const { return _randomButton; }
  kit::QVButton* addPresetButton() const { return _addPresetButton; }
  kit::QVButton* frameButton() const { return frameButton_; }
  kit::LXTextView* searchField() const { return _searchField; }
  appkit::TextField* infoTableLabel() const { return _infoTableLabel; }
  appkit::View* cornerView() const { return _cornerView; }
  appkit::View* arrowsContainerView() const { return arrowsContainerView_; }
  appkit::View* leftShadow() const { return _leftShadow; }
  appkit::View* rightShadow() const { return _rightShadow; }
  // The images the tab buttons show now ("effects_tab_on", ...), for the skin and tests.
  const std::string& tabButtonImageName(unsigned tab) const { return tabImageNames_[tab]; }

  // ---- lists ------------------------------------------------------------------------------
  // Effects of the current tab's kind, optionally favourites only and passing the search,
  // sorted by name.
  EffectList postProcessesFavorite(bool favorite, bool filtered);
  // The strip's list for a category of the current tab.
  EffectList processForCategory(const std::string& category, bool favorite);
  // The strip's list as it stands (effects and frames tabs).
  EffectList currentList();
  // The current tab's category names (none on the presets tab).
  std::vector<std::string> categories();
  // Use the reference at once and don't keep it: adding, renaming or deleting a preset resets the
  // cached list.
  const std::vector<PresetPtr>& filteredPresets();
  bool visibleFilteredName(const std::string& name) const;
  // Plain comparison, but runs of digits compare by their value ("2" before "10").
  static bool numericLess(const std::string& a, const std::string& b);

  // ---- commands ---------------------------------------------------------------------------
  void effectsTabButtonClick();
  void framesTabButtonClick();
  void presetsTabButtonClick();
  void favoritesTabButtonClick();
  void favoritesCheckBoxClick();
  void categoriesPopupButtonClick();
  void randomButtonClick();
  void buttonShowNextEffectPreviewClick();
  void buttonShowPreviousEffectPreviewClick();
  void hidePostProcessesButtonClick();
  void scrollEffectsLeft();
  void scrollEffectsRight();
  void selectTab(unsigned tab);
  void selectEffectIndex(int64_t index, bool withScroll);
  void deselectCurrentEffect();
  void deselectAll();
  void cleanSelectedItems();
  // Reset _filteredPresets before calling this after a change to the presets, as the add, rename
  // and delete commands do; otherwise the strip can be filled from the old list.
  void reloadEffectsTableView();
  // Fits the controls band to the strip's width (after the window changed size).
  void layoutControlsBar();
  void scrollToSelectedEffectIfNeaded();
  void hidePostProcessesPreviewsAnimated(bool animated, bool fully);
  void showPostProcessesPreviewsAnimated(bool animated);
  // Chooses a category of the current tab (0: all), as the pop-over does.
  void chooseCategoryAtIndex(int64_t index);

  // ---- preset commands --------------------------------------------------------------------
  void addPresetButtonClick();
  // Starts a chain of two dialogs. The first takes the code and starts the loader; when the loader
  // answers with a preset, that dialog closes and addPreset opens the second one, where the preset
  // gets its name. Nothing is stored until that name is confirmed.
  void addPresetWithShareCodeClick();
  // Works on the selected cell, and does nothing when that cell shows no user preset.
  void exportPresetMenuItemClick();
  bool isPresetExportValid() const;
  // Offers a new preset for naming.
  void addPreset(PresetPtr preset);
  // The dialog belongs to _currentDialog, so the caller must not delete it. The call only creates
  // it; it becomes visible through showDialog, and a size other than the default is set between
  // the two.
  kit::LXDialog* createDialogWithStyle(unsigned style);
  void closeCurrentDialog();
  // Null when no dialog is open. A dialog that is still fading out has already left this slot and
  // is not reported.
  kit::LXDialog* currentDialog() const { return _currentDialog.get(); }
  // Shared by the adding and the renaming dialog, and null in the others. The Ok handler tells
  // those two apart by the preset that is set, not by this field.
  kit::LXTextView* presetNameTextField() const { return _presetNameTextField; }
  // Non-null only while the code dialog is open. The Ok handler relies on that to recognise this
  // dialog, which has no preset of its own.
  kit::LXTextView* presetCodeTextField() const { return _presetCodeTextField; }
  // The line that tells the user why a name or a code was refused. The delete, share and plain
  // message dialogs have none, so it is null there.
  appkit::TextField* infoForDialog() const { return _infoForDialog; }
  kit::QVAbstractProgressIndicator* loadIndicator() const { return _loadIndicator; }
  const PresetPtr& presetForAdding() const { return _presetForAdding; }
  // The running loader of the code dialog, and the content of the share dialog.
  PresetSharingHooks::Loader* presetsLoader() const { return _presetsLoader.get(); }
  // Null unless the share dialog is open and a share panel could be made for the preset.
  appkit::ViewController* presetsShareViewController() const {
    return presetsShareViewController_.get();
  }
  // Answers of the preset loader; those of a loader that is no longer current are ignored.
  void presetsSharedLoaderRecievedPreset(PresetSharingHooks::Loader& loader,
                                         PresetPtr preset) override;
  // Unlike a received preset, a failure leaves the dialog and its loader in place, so the user can
  // correct the code and press Ok again.
  void presetsSharedLoaderDidFailLoadPresetWithErrorMessage(PresetSharingHooks::Loader& loader,
                                                            const std::string& message) override;

  // ---- strip ------------------------------------------------------------------------------
  int64_t numberOfColumns() override;
  int64_t widthForColumnAtIndex(int64_t index) override;
  appkit::View* cellForColumnAtIndex(int64_t index) override;
  void qvTableView(kit::QVTableView& tableView, int64_t index) override;
  void qvTableViewDidScroll() override;
  // Only asks for confirmation. The preset is removed when the Ok button of that dialog is
  // pressed.
  void deleteButtonClickInTableViewCell(kit::QVTableViewCell& cell) override;
  void shareButtonClickInTableViewCell(kit::QVTableViewCell& cell) override;
  // Editing here means renaming: the dialog offers the name and nothing else of the preset.
  void editButtonClickInTableViewCell(kit::QVTableViewCell& cell) override;

  // ---- categories pop-over ----------------------------------------------------------------
  int64_t qvPopoverViewTableCellHeight() override { return 20; }
  int64_t qvPopoverViewTableViewWidth() override;
  std::vector<std::string> qvPopoverViewTableViewCellsArray() override;
  int64_t qvPopoverViewSelectedCellIndex() override;
  // At 20 per row this leaves room for 40 rows, counting the rows alone.
  int64_t qvPopoverViewMaxPopoverHeight() override { return 800; }
  appkit::Font qvPopoverViewFont() override { return appkit::Font::fontWithName("Helvetica", 13); }
  void qvPopoverViewDidSelectCellAtIndex(kit::QVLXPopoverView& popover, int64_t row) override;
  void qvPopoverViewWantsRelease(kit::QVLXPopoverView& popover, bool release) override;
  // Row 0 is the entry for all items, as in chooseCategoryAtIndex, and the line sets it apart from
  // the single categories below it.
  bool qvPopoverViewHasBottomSeparatorAtIndex(kit::QVLXPopoverView&, int64_t row) override {
    return row == 0;
  }

  // ---- dialogs, search field, canvas ------------------------------------------------------
  void destructiveButtonClickInDialog(kit::LXDialog& dialog) override;
  void okButtonClickInDialog(kit::LXDialog& dialog) override;
  void textDidChangeInTextView(kit::LXTextView& textView) override;
  long appButtomContentViewHeight() override;
  bool needsToShowCrosshairCursor() override;
  void previewClickedAtPoint(graphics::Point point, const graphics::Rect& previewFrame) override;
  void previewDoubleClickedWithActionString(const std::string& action) override;

protected:
  std::unique_ptr<appkit::View> loadView() override;
  void viewDidLoad() override;

private:
  using CategoryCache = std::map<std::string, EffectList>;

  // Set-up.
  void buildControlsBar(appkit::View& root, double width, double height);
  void buildStrip(appkit::View& root, double width);
  void layoutForExtension();

  // Lists and caches.
  EffectList catalogue() const;
  PostProcess* postProcessWithName(const std::string& name) const;
  std::string currentCategoryName();
  bool favoritesOn() const;
  void dropListCaches();
  void dropCategoryCaches();
  int64_t cellWidth() const;
  // The result can be null, so test it before use, as confirmRenaming does.
  kit::QVTableViewCell* cellForIndex(int64_t index);
  int64_t indexOfCellInList(const kit::QVTableViewCell* cell);
  int selectedCellTag();

  // Selection.
  void registerUndo(std::function<void()> action);
  // When a selected cell has been replaced, the selection is rebuilt in three steps: this one,
  // then tellOwnerOfCell, then rememberItemOfCell. confirmRenaming shows the sequence.
  void highlightCell(kit::QVTableViewCell* cell);
  void tellOwnerOfCell(kit::QVTableViewCell& cell);
  void rememberItemOfCell(kit::QVTableViewCell& cell);
  void placeCenterSpinner();
  void chainStep(int direction);
  // Also called after each Ok in the current dialog, because deleting a preset can take the
  // selection away.
  void _validateChainEffectsButtons();
  void _scrollToCellToSelectedIndex();
  void selectRememberedEffect();
  void selectRememberedPreset();

  // Controls.
  void validateTabButtonsImages();
  void validateFavoritesControls();
  void validateCategoriesButton();
  void validateInfoTableLabel();
  void updateShadows();
  void favoritesChanged();
  void presetsDidChange();
  void titleCategoriesButton(const std::string& name);
  double scrollOffset() const;
  void setScrollOffset(double x, bool animated);
  void saveScrollOffset();
  void restoreScrollOffset(bool animated);
  appkit::Rect visibleStripBounds() const;
  void zoomCanvasToFit(bool animated);

  // Preset dialogs.
  appkit::TextField* addDialogLabel(kit::LXDialog& dialog, const std::string& text,
                                    const appkit::Rect& frame);
  appkit::TextField* addMessageLine(kit::LXDialog& dialog);
  kit::LXTextView* addEntryField(kit::LXDialog& dialog, const std::string& text,
                                 const appkit::Rect& frame);
  // The message is passed through localized(), so callers hand over either a string key or plain
  // English text, not text that is already translated.
  void showDialog(kit::LXDialog& dialog, const std::string& message);
  void offerPresetForEditing(const PresetPtr& preset);
  void confirmDeleting();
  // Needs an open dialog with a message line, since each refusal is written there. Pass a null
  // `allowed` for a new preset, so that any name already taken is refused. `sameAsAllowed` is
  // written only when it becomes true; the caller has to start it at false.
  bool checkPresetName(const std::string& name, const PresetPtr& allowed, bool* sameAsAllowed);
  void confirmAdding();
  void confirmRenaming();
  void confirmLoadingByCode();
  void showShareDialog(const PresetPtr& preset);
  // Switches the flag, the spinner and the dialog's controls together. Change loadingByCode_
  // through this while the code dialog is open, or the controls and the flag drift apart.
  void setLoadingByCode(bool loading);
  void releasePresetsLoader();

  PostProcessesManager& effects_;
  CustomPresetsManager& presets_;
  std::function<EffectList()> catalogueSource_;
  // Borrowed, and null until setOwner is called.
  SelectPostProcessViewControllerOwner* owner_ = nullptr;
  foundation::UndoManager* undoManager_ = nullptr;
  bool hostedInExtension_ = false;

  // Outlets (children of the view).
  kit::QVTableView* _postProcessesTableView = nullptr;
  appkit::ScrollView* stripScrollView_ = nullptr;
  kit::QVButton* _hidePostProcessesButton = nullptr;
  kit::QVButton* _tabButtonEffects = nullptr;
  kit::QVButton* _tabButtonFrames = nullptr;
  kit::QVButton* _tabButtonFavorites = nullptr;
  kit::QVButton* _tabButtonPresets = nullptr;
  appkit::View* _cornerView = nullptr;
  appkit::View* _leftShadow = nullptr;
  appkit::View* _rightShadow = nullptr;
  kit::LXTextView* _searchField = nullptr;
  kit::QVButton* _addPresetButton = nullptr;
  kit::QVButton* _addPresetWithShareCodeButton = nullptr;
  kit::QVButton* _categoriesPopupButton = nullptr;
  kit::QVButton* _previousEffectButton = nullptr;
  kit::QVButton* _nextEffectButton = nullptr;
  kit::QVButton* _randomButton = nullptr;
  appkit::TextField* _infoTableLabel = nullptr;
  kit::QVButton* _favoritesCheckBox = nullptr;
  kit::QVButton* frameButton_ = nullptr;
  // Controls of the band the window is too narrow for, hidden by the layout alone.
  std::vector<QPointer<appkit::View>> droppedByLayout_;
  appkit::View* arrowsContainerView_ = nullptr;
  // Indexed by Tab. tabButtonImageName does no range check, so a tab of 3 or more would read past
  // the end.
  std::string tabImageNames_[3];

  // State.
  unsigned selectedTab_ = EffectsTab;
  // 0 stands for all items, the same numbering as chooseCategoryAtIndex.
  int64_t _selectedCategoryIndex = 0;
  // -1 while nothing is selected; deleting the selected preset puts it back to that.
  int64_t _currentEffectIndex = -1;
  // Points into _effectsCells and doesn't own the cell. It must be cleared or moved before that
  // cell leaves the cache, or it is left dangling.
  kit::QVTableViewCell* _selectedCell = nullptr;
  // Owns the cells. A preset's key is "preset_" plus its name, such as "preset_Warm", so a rename
  // makes the old key useless and its entry has to be dropped while the old name is still known.
  std::map<std::string, std::unique_ptr<kit::QVTableViewCell>> _effectsCells;
  std::optional<std::vector<std::string>> _categories, _framesCategories;
  CategoryCache _processesOnCategories, _processesOnCategoriesFavorite;
  // Unset means the list has to be built again, which differs from a built list with no entries.
  // Commands that change the presets reset it instead of editing it.
  std::optional<std::vector<PresetPtr>> _filteredPresets;
  std::optional<std::string> filterString_;
  std::map<std::string, std::string> selectedItemsNames_;
  std::map<std::string, double> _tabScrollPositions;
  bool bottomContentViewHidden_ = false;
  bool hideButtonTurned_ = false;
  bool _categoriesPopupActive = false;
  // The pointer clears itself when the pop-over is destroyed, so it can be tested at any time.
  QPointer<kit::QVLXPopoverView> popoverView_;
  bool isStarting_ = false;

  // Preset dialogs.
  std::unique_ptr<kit::LXDialog> _currentDialog;
  std::unique_ptr<kit::LXDialog> closingDialog_; // fading out
  // At most one of these is set, since opening a dialog clears all three first. The Ok handler
  // chooses its action by which one it finds.
  PresetPtr _presetForAdding, _presetForEditing, _presetForDeleting;
  // These point to views inside the dialog. They are QPointers so as not to dangle, and
  // closeCurrentDialog also clears them by hand because the dialog outlives its closing for a
  // while.
  QPointer<kit::LXTextView> _presetNameTextField, _presetCodeTextField;
  QPointer<appkit::TextField> _infoForDialog;
  QPointer<kit::QVAbstractProgressIndicator> _loadIndicator;
  // True from the moment a code is sent until the loader answers or the dialog closes. It blocks a
  // second request, and answers that arrive while it is false are dropped.
  bool loadingByCode_ = false;
  // Lives as long as the code dialog: closing the dialog destroys it, even in the middle of a
  // request.
  std::unique_ptr<PresetSharingHooks::Loader> _presetsLoader;
  // Kept here because the dialog is given only the controller's view; the controller itself has to
  // stay alive while the panel is shown.
  std::unique_ptr<appkit::ViewController> presetsShareViewController_;

  foundation::ObserverToken presetsObserver_;
  foundation::ObserverToken favoritesObserver_;
  // Handed to performAfter with delayed calls that capture this. As the last member it is
  // destroyed first, before the state those calls would use.
  foundation::MainThread::Guard guard_;
};
