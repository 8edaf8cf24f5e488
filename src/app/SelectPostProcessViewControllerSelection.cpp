// Selection, the chain buttons, hiding the strip and effect centres of the effect browser.
#include "app/SelectPostProcessViewController.h"

#include "app/FilterToolbarViewController.h"
#include "app/SelectPostProcessViewControllerOwner.h"
#include "canvas/QVImageView.h"
#include "engine/PostProcess.h"
#include "kit/QVButton.h"
#include "kit/QVTableView.h"
#include "kit/QVTableViewCell.h"
#include "platform/appkit/ClipView.h"
#include "platform/appkit/ScrollView.h"
#include "platform/appkit/ViewAnimator.h"
#include "platform/foundation/UndoManager.h"

#include <cmath>
#include <cstdlib>
#include <ctime>

using appkit::Rect;
using foundation::NotificationCenter;
using kit::QVTableViewCell;

namespace {

// Keys of selectedItemsNames_, indexed by the tab number. The order must follow EffectsTab,
// FramesTab and PresetsTab, and PresetsTab must stay the last index, since the bounds checks below
// test against it.
constexpr const char* kTabIdentifiers[] = {"Effects", "Frames", "Presets"};
constexpr double kCornerFadeDelay = 0.3;

} // namespace

// Registers the action with this controller as its target and then has the owner refresh its undo
// and redo buttons. Without an undo manager the action is dropped and the selection simply can't
// be undone.
void SelectPostProcessViewController::registerUndo(std::function<void()> action) {
  if (!undoManager_) return;
  // What is picked in the browser is no change to the photo itself.
  undoManager_->registerUndo(this, std::move(action), /*changesDocument=*/false);
  if (owner_) owner_->validateUndoRedoButtonsState();
}

// Unmarks the old cell before marking the new one, so one cell at most is shown as selected
// through _selectedCell. A null cell just clears the selection.
void SelectPostProcessViewController::highlightCell(QVTableViewCell* cell) {
  if (_selectedCell && _selectedCell != cell) _selectedCell->setSelected(false);
  _selectedCell = cell;
  if (cell) cell->setSelected(true);
}

// A custom preset takes precedence over a post process. A cell that has neither leaves the owner
// untold.
void SelectPostProcessViewController::tellOwnerOfCell(QVTableViewCell& cell) {
  if (!owner_) return;
  if (cell.customPreset())
    owner_->selectPreset(cell.customPreset());
  else if (cell.postProcess())
    owner_->selectPostProcess(cell.postProcess());
}

// A preset is filed under Presets whichever tab is showing. A post process goes under Frames only
// while that tab is selected, and under Effects otherwise.
void SelectPostProcessViewController::rememberItemOfCell(QVTableViewCell& cell) {
  if (cell.customPreset())
    selectedItemsNames_[kTabIdentifiers[PresetsTab]] = cell.customPreset()->name();
  else if (cell.postProcess())
    selectedItemsNames_[kTabIdentifiers[selectedTab_ == FramesTab ? FramesTab : EffectsTab]] =
        cell.postProcess()->get_name();
}

// Works as a toggle: a click on the selected cell clears the selection, a click on another cell
// selects it. Undo, the random button and deselectCurrentEffect come through here too, by way of
// selectEffectIndex, so they get the same bookkeeping as a click.
void SelectPostProcessViewController::qvTableView(kit::QVTableView&, int64_t index) {
  QVTableViewCell* cell = cellForIndex(index);
  if (!cell) return;
  const int64_t before = _currentEffectIndex;
  // Undo clicks the earlier index again. From cell 2 to cell 5 it clicks 2. With nothing selected
  // before, it passes -1, which selectEffectIndex turns into the current index 5, and that second
  // click on 5 deselects it.
  registerUndo([this, before] { selectEffectIndex(before, true); });
  _currentEffectIndex = index;
  if (cell == _selectedCell) {
    cell->setSelected(false);
    _selectedCell = nullptr;
    NotificationCenter::defaultCenter().post(kEffectsSidebarStateNotification,
                                             app::FilterToolbarViewController::boolNumber(false));
    if (owner_) owner_->setTool(0);
    // From here -1 stands for no selection. It has to replace the index stored above, or the chain
    // buttons would step on from a cell that is no longer selected.
    _currentEffectIndex = -1;
    cleanSelectedItems();
    if (selectedTab_ == FramesTab && owner_) owner_->frameButtonClick();
    _validateChainEffectsButtons();
  } else {
    highlightCell(cell);
    tellOwnerOfCell(*cell);
    rememberItemOfCell(*cell);
    if (cell->postProcess() && owner_) owner_->showEffectsSidebar();
    _validateChainEffectsButtons();
    // The canvas picks the crosshair up from needsToShowCrosshairCursor when the mouse moves.
  }
  placeCenterSpinner();
}

// Centres the spinner on the preview and puts it to rest, with its background hidden;
// previewClickedAtPoint brings both back. For a preview centre of (400, 300) and a spinner of 32
// by 32, the spinner's origin is (384, 284) and the background's (360, 260).
void SelectPostProcessViewController::placeCenterSpinner() {
  if (!owner_ || !owner_->imageView()) return;
  appkit::View* spinner = owner_->effectCenterProgress();
  appkit::View* background = owner_->spinnerBackground();
  if (!spinner) return;
  const appkit::Point center = owner_->imageView()->previewCenter();
  const appkit::Size size = spinner->frame().size;
  const appkit::Point origin{center.x - size.width / 2, center.y - size.height / 2};
  spinner->setFrameOrigin(origin);
  if (background) {
    background->setFrameOrigin({origin.x - 24, origin.y - 24});
    background->setHidden(true);
  }
  owner_->setEffectCenterProgressSpinning(false);
}

// Acts as a click on the given cell. An index of -1 means the current one, so it clicks the
// selected cell again and thereby deselects it; the scroll that follows then does nothing, because
// the current index has become -1.
void SelectPostProcessViewController::selectEffectIndex(int64_t index, bool withScroll) {
  if (!_postProcessesTableView) return;
  qvTableView(*_postProcessesTableView, index == -1 ? _currentEffectIndex : index);
  if (withScroll) _scrollToCellToSelectedIndex();
}

// Goes through the click path, so unlike deselectAll it registers an undo step, tells the owner
// and forgets the remembered name.
void SelectPostProcessViewController::deselectCurrentEffect() {
  if (_selectedCell) selectEffectIndex(-1, true);
}

// Resets only the selection state and the two chain buttons. It registers no undo, leaves the
// owner untold and keeps the remembered names.
void SelectPostProcessViewController::deselectAll() {
  if (_selectedCell) _selectedCell->setSelected(false);
  _selectedCell = nullptr;
  _currentEffectIndex = -1;
  if (_nextEffectButton) _nextEffectButton->setEnabled(true);
  if (_previousEffectButton) _previousEffectButton->setEnabled(false);
}

// A tab number past PresetsTab is ignored, which keeps the index within kTabIdentifiers. The same
// holds for removeSelectedItemName.
void SelectPostProcessViewController::setSelectedItemName(unsigned tab, const std::string& name) {
  if (tab <= PresetsTab) selectedItemsNames_[kTabIdentifiers[tab]] = name;
}

void SelectPostProcessViewController::removeSelectedItemName(unsigned tab) {
  if (tab <= PresetsTab) selectedItemsNames_.erase(kTabIdentifiers[tab]);
}

// Forgets the current tab's remembered item. The filter is lifted only if the search field holds
// text, so a deselection without a search leaves the filter as it was.
void SelectPostProcessViewController::cleanSelectedItems() {
  selectedItemsNames_.erase(kTabIdentifiers[selectedTab_]);
  if (_searchField && !_searchField->string().empty()) {
    _searchField->clearSearchField();
    setFilterString(std::nullopt);
  }
}

void SelectPostProcessViewController::scrollToSelectedEffectIfNeaded() {
  if (_selectedCell) _scrollToCellToSelectedIndex();
}

void SelectPostProcessViewController::_scrollToCellToSelectedIndex() {
  if (!stripScrollView_ || _currentEffectIndex < 0) return;
  const int64_t w = cellWidth();
  const double visibleWidth = visibleStripBounds().size.width;
  // Puts the middle of the selected cell in the middle of the visible strip. With cells 100 wide
  // and 400 visible, cell 5 has its middle at 550 and gives an offset of 350; cell 0 gives -150,
  // which is raised to 0 below.
  const double c = std::round(double(_currentEffectIndex * w + w / 2) - visibleWidth / 2);
  // The clip view keeps its origin within the strip, so one move is enough here.
  setScrollOffset(c < 0 ? 0 : c, true);
  updateShadows();
}

// Previous is off at the first cell or with nothing selected, next is off at the last cell, and
// random needs at least two cells to choose from.
void SelectPostProcessViewController::_validateChainEffectsButtons() {
  if (!_nextEffectButton) return;
  const int64_t count = numberOfColumns();
  bool next = true, previous = false;
  // A cell kept from another tab or category is not in this strip: it counts as none.
  const int tag = selectedCellTag();
  if (_selectedCell && tag >= 0) {
    previous = tag != kit::QVTableView::kFirstCellTag;
    // The last cell carries the tag count + 199, so in a strip of five cells next goes off at tag
    // 204.
    next = tag != count + 199;
  }
  // The first validation after start leaves next enabled whatever is selected. The flag is used up
  // here, so later calls go by the selection alone.
  if (isStarting_) {
    next = true;
    isStarting_ = false;
  }
  // Comes after the start-up case so that a strip with fewer than two cells disables both buttons
  // even then.
  if (count < 2) next = previous = false;
  _nextEffectButton->setEnabled(next);
  _previousEffectButton->setEnabled(previous);
  _randomButton->setEnabled(count > 1);
}

void SelectPostProcessViewController::buttonShowNextEffectPreviewClick() {
  chainStep(+1);
}

void SelectPostProcessViewController::buttonShowPreviousEffectPreviewClick() {
  chainStep(-1);
}

// Moves the selection by one cell, and its undo is the same step the other way. Unlike a click it
// never toggles: it highlights the new cell directly, tells the owner and remembers the item.
void SelectPostProcessViewController::chainStep(int direction) {
  registerUndo([this, direction] { chainStep(-direction); });
  kit::QVButton* button = direction > 0 ? _nextEffectButton : _previousEffectButton;
  if (!button || !button->isEnabled()) return;
  if (owner_ && owner_->imageView() && owner_->imageView()->isDisabled()) return;
  const int64_t count = numberOfColumns();
  if (count == 0) return;
  const int64_t before = _currentEffectIndex;
  // With nothing selected, either direction begins at cell 0. Otherwise the step stops at the
  // ends: in a strip of ten, +1 from cell 9 gives 9 again.
  const int64_t index = before < 0 ? 0 : std::clamp<int64_t>(before + direction, 0, count - 1);
  const int64_t w = cellWidth();
  const Rect visible = visibleStripBounds();
  const double left = double(index * w);
  // Tests the left edge of the target cell. One that starts exactly at the right border still
  // counts: with 300 to 700 visible and cells 100 wide, stepping from cell 6 to cell 7 at 700 goes
  // ahead, and the strip is then scrolled to uncover it.
  const bool onScreen =
      left <= visible.origin.x + visible.size.width && left >= visible.origin.x - 1;
  if (onScreen || before < 0) {
    _currentEffectIndex = index;
    if (QVTableViewCell* cell = cellForIndex(index)) {
      highlightCell(cell);
      tellOwnerOfCell(*cell);
      rememberItemOfCell(*cell);
    }
    const bool partlyHidden =
        left < visible.origin.x || left + double(w) > visible.origin.x + visible.size.width;
    // A target that is cut off at one side is uncovered by the table's own scrolling. While the
    // strip is hidden the offset is set directly, without animation.
    if (onScreen && partlyHidden && !bottomContentViewHidden_) {
      if (left < visible.origin.x)
        _postProcessesTableView->scrollLeft();
      else
        _postProcessesTableView->scrollRight();
      updateShadows();
    } else if (!onScreen || bottomContentViewHidden_) {
      setScrollOffset(left, false);
    }
  } else {
    // The selected cell is out of sight: this press only brings it back into view.
    _currentEffectIndex = before;
    setScrollOffset(double(before * w), false);
  }
  updateShadows();
  _validateChainEffectsButtons();
}

void SelectPostProcessViewController::randomButtonClick() {
  std::srand(unsigned(std::time(nullptr)));
  const int64_t current = _currentEffectIndex;
  // Takes the index from before the pick. If nothing was selected it is -1, and the undo then
  // clicks the picked cell again, which deselects it.
  registerUndo([this, current] { selectEffectIndex(current, true); });
  const int64_t count = numberOfColumns();
  if (count < 2) return;
  int64_t pick = current;
  // Draws until the pick differs from the current cell, since clicking the selected cell would
  // deselect it. The loop can end because there are at least two cells.
  while (pick == current)
    pick = int64_t(std::rand()) % count;
  // selectEffectIndex registers an undo of its own. Registration is paused around it so that one
  // press of the random button leaves a single undo step, the one registered above.
  if (undoManager_) undoManager_->disableUndoRegistration();
  // With nothing selected, -1 would mean "the current index": select the pick itself.
  selectEffectIndex(pick, true);
  if (undoManager_) undoManager_->enableUndoRegistration();
}

// ---- hiding the strip -------------------------------------------------------------------------

void SelectPostProcessViewController::zoomCanvasToFit(bool animated) {
  if (!owner_ || !owner_->imageView()) return;
  owner_->imageView()->zoomToFitAnimated(animated);
  owner_->imageView()->commitChangesAnimated(animated);
}

void SelectPostProcessViewController::hidePostProcessesButtonClick() {
  bottomContentViewHidden_ = !bottomContentViewHidden_;
  // hideButtonTurned_ holds what the user chose with the button, whereas bottomContentViewHidden_
  // is also set when other code hides the strip. showPostProcessesPreviewsAnimated goes by the
  // former, so a later show doesn't undo the user's choice.
  hideButtonTurned_ = bottomContentViewHidden_;
  if (_hidePostProcessesButton) _hidePostProcessesButton->setTitle(hideButtonTurned_ ? "^" : "v");
  if (bottomContentViewHidden_)
    hidePostProcessesPreviewsAnimated(true, false);
  else
    showPostProcessesPreviewsAnimated(true);
  if (owner_ && owner_->imageView()) {
    owner_->imageView()->zoomToFitAnimated(true);
    owner_->imageView()->commitChangesAnimated(false);
  }
  reloadEffectsTableView();
}

// Slides the whole content view down, either completely or just far enough to leave the controls
// band in sight. The scroll offset is saved first so that showPostProcessesPreviewsAnimated can
// restore it.
void SelectPostProcessViewController::hidePostProcessesPreviewsAnimated(bool animated, bool fully) {
  saveScrollOffset();
  bottomContentViewHidden_ = true;
  appkit::View* content = view();
  const double offset = fully ? content->frame().size.height
                              : stripScrollView_->frame().size.height + kHiddenStripExtra;
  const appkit::Point contentOrigin{content->frame().origin.x, -offset};
  if (animated) {
    content->animator().setFrameOrigin(contentOrigin);
  } else {
    content->setFrameOrigin(contentOrigin);
  }
  // The corner (with the hide button) lies in the controls band that stays in sight: it
  // only blinks out and fades back in.
  _cornerView->setAlphaValue(0);
  foundation::MainThread::performAfter(
      kCornerFadeDelay, [this] { _cornerView->animator().setAlphaValue(1); }, guard_, "corner");
  if (owner_ && owner_->imageView()) {
    // The canvas keeps clear only what is still in sight. With content 150 high and an offset of
    // 110 the margin is 40; fully hidden, it is 0.
    owner_->imageView()->setBottomMargin(std::max(0.0, content->frame().size.height - offset));
    owner_->imageView()->zoomToFitAnimated(animated);
    owner_->imageView()->commitChangesAnimated(animated);
  }
}

// Brings the strip back unless the user has folded it with the hide button; in that case it goes
// to the partly hidden state, so after a full hide only the controls band returns.
void SelectPostProcessViewController::showPostProcessesPreviewsAnimated(bool animated) {
  if (!hideButtonTurned_) {
    bottomContentViewHidden_ = false;
    appkit::View* content = view();
    const appkit::Point contentOrigin{content->frame().origin.x, 0};
    if (animated)
      content->animator().setFrameOrigin(contentOrigin);
    else
      content->setFrameOrigin(contentOrigin);
    if (animated) {
      _cornerView->setAlphaValue(0);
      foundation::MainThread::performAfter(
          kCornerFadeDelay, [this] { _cornerView->animator().setAlphaValue(1); }, guard_, "corner");
    }
    if (owner_ && owner_->imageView()) {
      owner_->imageView()->setBottomMargin(content->frame().size.height);
      zoomCanvasToFit(animated);
    }
  } else {
    hidePostProcessesPreviewsAnimated(animated, false);
  }
  _validateChainEffectsButtons();
  reloadEffectsTableView();
  // Restored last, after the cells have been reloaded. It is the counterpart of the save in
  // hidePostProcessesPreviewsAnimated.
  restoreScrollOffset(animated);
}

// ---- canvas -----------------------------------------------------------------------------------

long SelectPostProcessViewController::appButtomContentViewHeight() {
  // Hidden counts as no height at all, even when the controls band is still in sight.
  if (bottomContentViewHidden_) return 0;
  return long(view()->frame().size.height);
}

bool SelectPostProcessViewController::needsToShowCrosshairCursor() {
  return _selectedCell && _selectedCell->postProcess() &&
         _selectedCell->postProcess()->isCenterSupported();
}

// Turns a click on the preview into the effect's centre, given as fractions of the image. The
// frame's origin isn't subtracted, so the point must already be relative to the frame.
void SelectPostProcessViewController::previewClickedAtPoint(graphics::Point point,
                                                            const graphics::Rect& previewFrame) {
  if (!owner_ || !_selectedCell || !_selectedCell->postProcess()) return;
  const auto image = owner_->image();
  if (!image || image->size().width <= 0 || image->size().height <= 0) return;
  const double width = image->size().width, height = image->size().height;
  const double frameHeight = previewFrame.size.height;
  const double s = double(float(frameHeight / height));
  if (s <= 0) return;
  // Undoes the preview scale and flips y. For an image of 4000 by 2000 in a frame 500 high, s is
  // 0.25, and a click at (250, 125) gives x = 250 / 0.25 / 4000 = 0.25 and y = 375 / 0.25 / 2000 =
  // 0.75.
  const graphics::Point center{point.x / s / width, (frameHeight - point.y) / s / height};
  // The background is raised before the spinner so that the spinner ends up on top of it.
  if (appkit::View* background = owner_->spinnerBackground()) {
    background->setHidden(false);
    background->raise();
  }
  if (appkit::View* spinner = owner_->effectCenterProgress()) {
    spinner->setHidden(false);
    spinner->raise();
  }
  owner_->setEffectCenterProgressSpinning(true);
  // The centre must be stored before the owner hears of the change, so that whatever it does in
  // response finds the new value.
  _selectedCell->postProcess()->setEffectCenter(center);
  owner_->slidersDidChange();
}

void SelectPostProcessViewController::previewDoubleClickedWithActionString(const std::string&) {
  hidePostProcessesButtonClick();
}
