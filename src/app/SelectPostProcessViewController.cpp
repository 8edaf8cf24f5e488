/*
 * Fills a horizontal strip with cells for effects, frames or presets, and runs the controls above
 * it that decide which of them show. Tab, category, favourites state and search text are narrowed
 * to one list by currentList() or filteredPresets(), and the table takes its column count and
 * cells from that list. Lists, category names and cells are cached, so a change of filter,
 * favourites state or source has to drop the caches before the strip reloads. A change of category
 * goes through chooseCategoryAtIndex(), which scrolls back, reloads, stores the choice and selects
 * the item remembered for the tab. The selection is handed on to owner_.
 */
#include "app/SelectPostProcessViewController.h"

#include "app/SelectPostProcessViewControllerOwner.h"
#include "app/StripPicture.h"
#include "canvas/QVImageView.h"
#include "engine/CustomPresetsManager.h"
#include "engine/PostProcess.h"
#include "engine/PostProcessesManager.h"
#include "kit/QVButton.h"
#include "kit/QVTableView.h"
#include "kit/QVTableViewCell.h"
#include "platform/appkit/ClipView.h"
#include "platform/appkit/GraphicsContext.h"
#include "platform/appkit/ImageLibrary.h"
#include "platform/appkit/ImageView.h"
#include "platform/appkit/ScrollView.h"
#include "platform/appkit/ViewAnimator.h"
#include "platform/foundation/UndoManager.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/services/QVSLocalization.h"

#include <QLineEdit>

#include <algorithm>
#include <cctype>
#include <set>

using appkit::Rect;
using foundation::NotificationCenter;
using foundation::UserDefaults;
using kit::QVButton;
using kit::QVTableViewCell;

namespace {

// The strip with the hide offset's 21 points under it, and the controls band over it: a
// hidden strip leaves the controls band in sight.
constexpr double kBottomContentHeight = 239;
// The strip spans y 21 to 209. buildControlsBar() puts its controls at 239 - 24 - 3 = 212, so a
// change to one of these heights has to be carried into kBottomContentHeight as well.
constexpr double kStripHeight = 188;
constexpr double kStripY = 21;
constexpr double kArrowWidth = 24;
constexpr double kControlsHeight = 24;
// Indexed by selectedTab_, so the order must follow the tab values. The strings are also the keys
// under which the selected item and the scroll offset of a tab are remembered.
constexpr const char* kTabIdentifiers[] = {"Effects", "Frames", "Presets"};
// Titles of the chosen tab and of the favourites check box when on.
constexpr appkit::Color kSelectedTitleColor{1.0, 0.72, 0.16, 1};
// Same order as kTabIdentifiers; validateTabButtonsImages() adds "_on" or "_off" to get the image
// name.
constexpr const char* kTabImagePrefixes[] = {"effects_tab", "frames_tab", "presets_tab"};

// Works byte by byte, so in the "C" locale letters outside ASCII keep their case. The lambda takes
// unsigned char because std::tolower is undefined for negative values, which a plain char may
// hold.
std::string lowerCased(const std::string& text) {
  std::string lower = text;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  return lower;
}

// Wraps an action without arguments in the callback form a control expects. Title and action are
// in place before awakeFromNib() runs, and the button joins its parent last. The callers' actions
// capture the controller, so it must outlive any click.
QVButton* makeButton(appkit::View& parent, const Rect& frame, const std::string& title,
                     std::function<void()> action) {
  auto* button = new QVButton(frame);
  button->setTitle(title);
  button->setAction([action = std::move(action)](appkit::Control&) { action(); });
  button->awakeFromNib();
  parent.addSubview(button);
  return button;
}

// Darkens an edge of the strip without taking the clicks meant for the cells under it.
class EdgeShadowView : public appkit::ImageView {
public:
  using appkit::ImageView::ImageView;
  appkit::View* hitTest(appkit::Point) override { return nullptr; }
};

// A name without a picture leaves the button's current image as it was, so a missing picture does
// not blank the button.
void setButtonImages(QVButton& button, const std::string& image) {
  if (auto picture = appkit::imageNamed(image)) button.setImage(picture);
}

} // namespace

// Builds no views: loadView() makes them, and viewDidLoad() adds the observers. Until then the
// view pointers are unset, which is why many methods first test isViewLoaded() or a pointer.
SelectPostProcessViewController::SelectPostProcessViewController(PostProcessesManager& effects,
                                                                 CustomPresetsManager& presets)
    : effects_(effects), presets_(presets) {}

// Takes callbacks away before the state they use. The observers go first, so that a notification
// cannot reach an object that is half torn down, and the cells go last.
SelectPostProcessViewController::~SelectPostProcessViewController() {
  presetsShareViewController_.reset();
  _presetsLoader.reset();
  presetsObserver_.reset();
  favoritesObserver_.reset();
  // Undo actions such as the one selectTab() registers capture this object, so they must not stay
  // in the manager after it.
  if (undoManager_) undoManager_->removeAllActionsWithTarget(this);
  if (popoverView_) delete popoverView_.data();
  _currentDialog.reset();
  closingDialog_.reset();
  // Undoes the links made in viewDidLoad(), so that a table still alive after this object has
  // nobody left to call.
  if (_postProcessesTableView) {
    _postProcessesTableView->setDelegate(nullptr);
    _postProcessesTableView->setDataSource(nullptr);
  }
  if (_searchField) _searchField->setTextDelegate(nullptr);
  // _selectedCell only points at a cell that _effectsCells owns, so it is cleared before the cells
  // are destroyed.
  _selectedCell = nullptr;
  _effectsCells.clear();
}

// Moving to another manager takes this object's actions off the old one. Setting the same manager
// again keeps them.
void SelectPostProcessViewController::setUndoManager(foundation::UndoManager* undoManager) {
  if (undoManager_ && undoManager_ != undoManager) undoManager_->removeAllActionsWithTarget(this);
  undoManager_ = undoManager;
}

// Cached lists and cells hold pointers to effects of the former source, so all of them are dropped
// together with the selection. The strip is not reloaded here. An empty function brings back the
// manager's own list.
void SelectPostProcessViewController::setCatalogueSource(std::function<EffectList()> source) {
  catalogueSource_ = std::move(source);
  dropListCaches();
  dropCategoryCaches();
  _effectsCells.clear();
  _selectedCell = nullptr;
  _currentEffectIndex = -1;
}

// ---- set-up ---------------------------------------------------------------------------------

std::unique_ptr<appkit::View> SelectPostProcessViewController::loadView() {
  // Only a starting width: the subviews are placed against it, and their resizing masks then make
  // them stretch or keep to the right edge as the window changes.
  const double width = 1000;
  auto root = std::make_unique<appkit::View>(Rect(0, 0, width, kBottomContentHeight));
  root->setAutoresizingMask(appkit::ViewWidthSizable | appkit::ViewMaxYMargin);
  buildStrip(*root, width);
  buildControlsBar(*root, width, kBottomContentHeight);
  return root;
}

// Builds the strip from back to front: the arrows lie under the scroll view, the edge shadows and
// the info label over it. The scroll view leaves 24 points free on either side for the arrow
// buttons, so at width 1000 it runs from x = 24 to 976.
void SelectPostProcessViewController::buildStrip(appkit::View& root, double width) {
  stripScrollView_ =
      new appkit::ScrollView(Rect(kArrowWidth, kStripY, width - 2 * kArrowWidth, kStripHeight));
  stripScrollView_->setAutoresizingMask(appkit::ViewWidthSizable);
  stripScrollView_->setDrawsBackground(false);
  root.addSubview(stripScrollView_);
  _postProcessesTableView = new kit::QVTableView;
  stripScrollView_->setDocumentView(_postProcessesTableView);

  arrowsContainerView_ = new appkit::View(Rect(0, kStripY, width, kStripHeight));
  arrowsContainerView_->setAutoresizingMask(appkit::ViewWidthSizable);
  makeButton(*arrowsContainerView_, Rect(0, kStripHeight / 2 - 20, kArrowWidth, 40), "<",
             [this] { scrollEffectsLeft(); });
  auto* right = makeButton(*arrowsContainerView_,
                           Rect(width - kArrowWidth, kStripHeight / 2 - 20, kArrowWidth, 40), ">",
                           [this] { scrollEffectsRight(); });
  right->setAutoresizingMask(appkit::ViewMinXMargin);
  // Only the arrow buttons take clicks: the container itself lies under the strip.
  root.addSubview(arrowsContainerView_, appkit::View::Ordering::Below, stripScrollView_);

  // One lambda makes both shadows and tells the side from x: at width 1000 the left one sits at 24
  // and the right one at 964, either side of the middle.
  auto makeShadow = [&](double x, unsigned mask) {
    auto* shadow = new EdgeShadowView(Rect(x, kStripY, 12, kStripHeight));
    const bool fadesRight = x < width / 2;
    shadow->setImage(
        appkit::imageWithSize({12, kStripHeight}, false, [&](appkit::GraphicsContext& c) {
          for (int column = 0; column < 12; ++column) {
            // Depth falls from the outer edge inwards, and squaring it makes the fade steeper near
            // the edge. On the left, column 0 gets an alpha of 0.5, column 6 gets 0.5 * 0.5 * 0.5
            // = 0.125, and column 11 is close to 0. The right shadow is the mirror image.
            const double depth = fadesRight ? 1 - column / 12.0 : (column + 1) / 12.0;
            c.setFillColor({0, 0, 0, 0.5 * depth * depth});
            c.fillRect(Rect(column, 0, 1, kStripHeight));
          }
        }));
    shadow->setAutoresizingMask(mask);
    root.addSubview(shadow);
    return shadow;
  };
  _leftShadow = makeShadow(kArrowWidth, 0);
  _rightShadow = makeShadow(width - kArrowWidth - 12, appkit::ViewMinXMargin);

  // Centred on the strip: 21 + 94 - 10 = 105 for a label 20 points high. It stays hidden until
  // validateInfoTableLabel() finds something to say.
  _infoTableLabel = appkit::TextField::labelWithString(
      "", Rect(kArrowWidth, kStripY + kStripHeight / 2 - 10, width - 2 * kArrowWidth, 20));
  _infoTableLabel->setAlignment(appkit::TextAlignment::Center);
  _infoTableLabel->setTextColor({1, 1, 1, 0.6});
  _infoTableLabel->setAutoresizingMask(appkit::ViewWidthSizable);
  _infoTableLabel->setHidden(true);
  root.addSubview(_infoTableLabel);
}

// Places the controls at their natural widths from two starting points: the left group from x = 8,
// the right group back from the right edge. At width 1000 the left group would end at 868 while
// the frame button starts at 788; layoutControlsBar() shares out the room there is.
void SelectPostProcessViewController::buildControlsBar(appkit::View& root, double width,
                                                       double height) {
  const double y = height - kControlsHeight - 3;
  double x = 8;
  // Each call moves x on by the width plus a gap of 4, so the order of the calls below is the
  // order on screen. The first tab takes 8 to 88 and the second starts at 92.
  auto next = [&](double w) {
    const Rect frame(x, y, w, kControlsHeight);
    x += w + 4;
    return frame;
  };
  _tabButtonEffects = makeButton(root, next(80), "Effects", [this] { effectsTabButtonClick(); });
  _tabButtonFrames = makeButton(root, next(80), "Frames", [this] { framesTabButtonClick(); });
  _tabButtonPresets = makeButton(root, next(80), "Presets", [this] { presetsTabButtonClick(); });
  x += 12;
  _favoritesCheckBox =
      makeButton(root, next(90), "Favorites", [this] { favoritesCheckBoxClick(); });
  // Both names stand for the same button, so a change made through one shows in the other.
  _tabButtonFavorites = _favoritesCheckBox;
  _categoriesPopupButton =
      makeButton(root, next(150), "", [this] { categoriesPopupButtonClick(); });
  _categoriesPopupButton->setDropDown(true);
  _searchField = new kit::LXTextView(next(150));
  _searchField->setStyle(kit::LXTextView::SearchBar);
  // Taken by a click, not when the window opens: a focused field's blinking caret repaints
  // the strip around it twice a second in a window at rest.
  if (auto* editor = _searchField->findChild<QLineEdit*>()) editor->setFocusPolicy(Qt::ClickFocus);
  root.addSubview(_searchField);
  _addPresetButton = makeButton(root, next(90), "Add Preset", [this] { addPresetButtonClick(); });
  _addPresetWithShareCodeButton =
      makeButton(root, next(100), "Preset Code", [this] { addPresetWithShareCodeClick(); });

  // Right-hand group: frame, previous, random, next; the corner with the hide button.
  const double cornerWidth = 34;
  _cornerView =
      new appkit::View(Rect(width - cornerWidth, y - 2, cornerWidth, kControlsHeight + 4));
  _cornerView->setAutoresizingMask(appkit::ViewMinXMargin);
  root.addSubview(_cornerView);
  _hidePostProcessesButton = makeButton(*_cornerView, Rect(4, 2, 26, kControlsHeight), "v",
                                        [this] { hidePostProcessesButtonClick(); });
  // Counts back from the corner view: a gap of 8, three buttons of 30 with 4 after each, a gap of
  // 8, then the frame button's 60. At width 1000 that gives 788, and the next button ends at 958,
  // 8 points short of the corner.
  x = width - cornerWidth - 8 - 3 * 34 - 8 - 60;
  frameButton_ = makeButton(root, next(60), "Frame", [this] {
    if (owner_) owner_->frameButtonClick();
  });
  x += 8;
  _previousEffectButton =
      makeButton(root, next(30), "<", [this] { buttonShowPreviousEffectPreviewClick(); });
  _randomButton = makeButton(root, next(30), "?", [this] { randomButtonClick(); });
  _nextEffectButton =
      makeButton(root, next(30), ">", [this] { buttonShowNextEffectPreviewClick(); });
  for (appkit::View* view :
       {static_cast<appkit::View*>(frameButton_), static_cast<appkit::View*>(_previousEffectButton),
        static_cast<appkit::View*>(_randomButton), static_cast<appkit::View*>(_nextEffectButton)})
    view->setAutoresizingMask(appkit::ViewMinXMargin);
}

// The left-hand group of the controls band shares the room the right-hand group leaves it:
// on a narrow window the search field and the category list give way first, then the
// buttons tighten, so that no control covers another. Where even that is too wide, the
// preset buttons and then the search field leave the band (their commands stay in the
// menus and the presets tab), so that the tabs, Favorites and the category list show.
void SelectPostProcessViewController::layoutControlsBar() {
  // The frame button marks the right limit of the left group, so without it there is nothing to
  // measure against.
  if (!isViewLoaded() || !frameButton_) return;
  // What the last layout hid is shown again before anything is measured. Otherwise the test for
  // hidden views below would leave it out, and it would not come back when the window grows.
  // QPointer skips views deleted in the meantime.
  for (const QPointer<appkit::View>& view : droppedByLayout_)
    if (view) view->setHidden(false);
  droppedByLayout_.clear();
  struct Item {
    appkit::View* view;
    double natural, smallest, gapAfter;
  };
  // The natural widths and gaps repeat those of buildControlsBar() and must change with them; the
  // 16 after Presets is its usual gap of 4 plus the extra 12. The order here is the order on
  // screen.
  std::vector<Item> items{
      {_tabButtonEffects, 80, 60, 4},       {_tabButtonFrames, 80, 60, 4},
      {_tabButtonPresets, 80, 60, 16},      {_favoritesCheckBox, 90, 70, 4},
      {_categoriesPopupButton, 150, 84, 4}, {_searchField, 150, 80, 4},
      {_addPresetButton, 90, 84, 4},        {_addPresetWithShareCodeButton, 100, 92, 4}};
  // Views that are gone or hidden for another reason, such as the category list on the presets
  // tab, take no room and are not laid out.
  std::erase_if(items, [](const Item& item) { return !item.view || item.view->isHidden(); });
  const double start = 8;
  const double room = frameButton_->frame().origin.x - 8 - start;
  // The pointer to member picks which of the two widths is summed, so natural and smallest totals
  // count the same items and gaps.
  auto total = [&](double Item::*width) {
    double sum = 0;
    for (const Item& item : items)
      sum += item.*width + item.gapAfter;
    return sum;
  };
  // Controls leave in this order, and only until the rest fits at its smallest widths. With all
  // eight shown the smallest total is 634; in a room of 600 the preset code button leaves, 634 -
  // 96 = 538 fits, and the others stay.
  for (appkit::View* leaving :
       {static_cast<appkit::View*>(_addPresetWithShareCodeButton),
        static_cast<appkit::View*>(_addPresetButton), static_cast<appkit::View*>(_searchField)}) {
    if (total(&Item::smallest) <= room) break;
    auto found = std::find_if(items.begin(), items.end(),
                              [leaving](const Item& item) { return item.view == leaving; });
    if (found == items.end()) continue;
    leaving->setHidden(true);
    droppedByLayout_.emplace_back(leaving);
    items.erase(found);
  }
  // Taken after the removals, so only the remaining items share the room. With all eight at width
  // 1000, room is 788 - 8 - 8 = 772, natural 864 and smallest 634, so give is 138 / 230 = 0.6: a
  // tab gets 60 + 20 * 0.6 = 72 points and the search field 80 + 70 * 0.6 = 122. Clamping at 0
  // keeps the widths from falling below the smallest.
  const double natural = total(&Item::natural), smallest = total(&Item::smallest);
  // 1 keeps the natural widths; 0 the smallest ones.
  const double give = natural <= room ? 1 : std::max(0.0, (room - smallest) / (natural - smallest));
  double x = start;
  for (const Item& item : items) {
    const double width = item.smallest + (item.natural - item.smallest) * give;
    Rect frame = item.view->frame();
    item.view->setFrame(Rect(x, frame.origin.y, width, frame.size.height));
    x += width + item.gapAfter;
  }
}

// Order matters here: the tab buttons and the category are settled first, then the table gets its
// delegate and data source, and the reload after that fills the strip. The reloads triggered
// earlier run while the table has no data source from here.
void SelectPostProcessViewController::viewDidLoad() {
  presetsObserver_ = NotificationCenter::defaultCenter().addObserver(
      CustomPresetsManager::kPresetsDidChangeNotification, &presets_,
      [this](const foundation::Notification&) { presetsDidChange(); });
  _searchField->setTextDelegate(this);
  isStarting_ = true;
  validateTabButtonsImages();
  // No sender is given, unlike for the presets above, since the favourite mark belongs to the
  // single effects and not to one manager.
  favoritesObserver_ = NotificationCenter::defaultCenter().addObserver(
      PostProcess::kFavoriteStateDidChangeNotification, nullptr,
      [this](const foundation::Notification&) { favoritesChanged(); });
  bottomContentViewHidden_ = false;
  _categoriesPopupActive = false;
  chooseCategoryAtIndex(qvPopoverViewSelectedCellIndex());
  _postProcessesTableView->setDelegate(this);
  _postProcessesTableView->setDataSource(this);
  reloadEffectsTableView();
  validateInfoTableLabel();
  if (hostedInExtension_) layoutForExtension();
}

// Reduces the controls to what the extension offers: no presets, search, frame button or arrows.
// The rest moves into the room this frees.
void SelectPostProcessViewController::layoutForExtension() {
  _addPresetButton->removeFromSuperview();
  // The pointer is cleared because layoutControlsBar() takes a null view as one that is not there.
  _addPresetButton = nullptr;
  frameButton_->setHidden(true);
  _searchField->setHidden(true);
  // The random button sits at the right of this bar, between the buttons of its group:
  // moved by the room freed on the left it would leave the view or cover its neighbours. It
  // takes the hidden frame button's place instead, held to the right edge like its group.
  const Rect slot = frameButton_->frame();
  Rect random = _randomButton->frame();
  // Lines up the right edges: with the frame button at 788 to 848, a random button 30 wide goes to
  // 818.
  random.origin.x = slot.origin.x + slot.size.width - random.size.width;
  _randomButton->setFrame(random);
  arrowsContainerView_->setHidden(true);
  // Closes the gap the Presets tab leaves by moving the two controls left by its width. From the
  // starting layout, Favorites goes from 272 to 192 and the category list from 366 to 286.
  const double e = _tabButtonPresets->frame().size.width;
  _tabButtonPresets->setHidden(true);
  for (appkit::View* view : {static_cast<appkit::View*>(_favoritesCheckBox),
                             static_cast<appkit::View*>(_categoriesPopupButton)}) {
    Rect frame = view->frame();
    frame.origin.x -= e;
    view->setFrame(frame);
  }
}

// ---- lists ----------------------------------------------------------------------------------

SelectPostProcessViewController::EffectList SelectPostProcessViewController::catalogue() const {
  // The source function runs on each call, so its result is not kept here; the lists built from it
  // are cached by the callers. Entries may be null, and the loops over the catalogue skip them.
  return catalogueSource_ ? catalogueSource_() : effects_.postProcesses();
}

// Looks in the same place as catalogue(), so a name is not resolved to an effect that the strip's
// own source lacks. The first match wins; an unknown name gives null.
PostProcess* SelectPostProcessViewController::postProcessWithName(const std::string& name) const {
  if (!catalogueSource_) return effects_.postProcessWithName(name);
  for (PostProcess* effect : catalogue())
    if (effect && effect->get_name() == name) return effect;
  return nullptr;
}

// filterString_ is kept in lower case by setFilterString(), so only the name is lowered here. The
// match may be anywhere in the name, and an unnamed item passes whatever the filter is.
bool SelectPostProcessViewController::visibleFilteredName(const std::string& name) const {
  if (name.empty() || !filterString_ || filterString_->empty()) return true;
  return lowerCased(name).find(*filterString_) != std::string::npos;
}

// Orders names as people count: "Film 2" comes before "Film 10", where a plain comparison puts the
// 1 first. Runs of digits are compared as numbers, everything else byte by byte. "Film 07" and
// "Film 7" are equal here, so a stable sort keeps their given order.
bool SelectPostProcessViewController::numericLess(const std::string& a, const std::string& b) {
  size_t i = 0, j = 0;
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  while (i < a.size() && j < b.size()) {
    if (isDigit(a[i]) && isDigit(b[j])) {
      size_t endA = i, endB = j;
      while (endA < a.size() && isDigit(a[endA]))
        ++endA;
      while (endB < b.size() && isDigit(b[endB]))
        ++endB;
      // Compare the runs by value without converting: skip leading zeros, then length.
      size_t startA = i, startB = j;
      // Stops before the last digit, so a run of zeros such as "000" becomes "0" and not an empty
      // string.
      while (startA + 1 < endA && a[startA] == '0')
        ++startA;
      while (startB + 1 < endB && b[startB] == '0')
        ++startB;
      const std::string runA = a.substr(startA, endA - startA);
      const std::string runB = b.substr(startB, endB - startB);
      // Without leading zeros the longer run is the larger number, and runs of equal length
      // compare as text just as they do by value. Nothing is converted, so a very long run cannot
      // overflow.
      if (runA.size() != runB.size()) return runA.size() < runB.size();
      if (runA != runB) return runA < runB;
      i = endA;
      j = endB;
      continue;
    }
    if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
    ++i;
    ++j;
  }
  // One name has run out with no difference found: the one with less left comes first, so "Film"
  // precedes "Film 2". Neither index passes the end of its string, so the subtractions cannot
  // wrap.
  return a.size() - i < b.size() - j;
}

// Applies tab, favourite mark, hidden flag and, when asked, the search text to the whole
// catalogue. On the presets tab neither tab test applies, so effects and frames both pass.
SelectPostProcessViewController::EffectList
SelectPostProcessViewController::postProcessesFavorite(bool favorite, bool filtered) {
  EffectList list;
  for (PostProcess* effect : catalogue()) {
    if (!effect) continue;
    if (selectedTab_ == EffectsTab && effect->isFrame()) continue;
    if (selectedTab_ == FramesTab && !effect->isFrame()) continue;
    if (favorite && !effect->favorite()) continue;
    if (effect->isHidden()) continue;
    if (filtered && !visibleFilteredName(effect->get_name())) continue;
    list.push_back(effect);
  }
  std::stable_sort(list.begin(), list.end(),
                   [](PostProcess* a, PostProcess* b) { return a->get_name() < b->get_name(); });
  return list;
}

SelectPostProcessViewController::EffectList
SelectPostProcessViewController::processForCategory(const std::string& category, bool favorite) {
  // The search text is not part of the key, so setFilterString() has to drop both caches. The
  // favourites have a cache of their own, which reloadEffectsTableView() clears because marks can
  // change between reloads.
  CategoryCache& cache = favorite ? _processesOnCategoriesFavorite : _processesOnCategories;
  // The tab is part of the key: a category name may exist among effects and frames alike.
  const std::string key = std::to_string(selectedTab_) + ":" + category;
  auto cached = cache.find(key);
  if (cached == cache.end()) {
    EffectList list;
    // The "all" titles are not categories of an effect, so they are answered by the unrestricted
    // list instead of a comparison with get_categorie().
    if (category == kAllEffects || category == kAllFrames || category == kAllEffectsAndFrames) {
      list = postProcessesFavorite(favorite, true);
    } else {
      for (PostProcess* effect : catalogue()) {
        if (!effect || effect->get_categorie() != category || effect->isHidden()) continue;
        if (favorite && !effect->favorite()) continue;
        if (!favorite && selectedTab_ == EffectsTab && effect->isFrame()) continue;
        if (!favorite && selectedTab_ == FramesTab && !effect->isFrame()) continue;
        if (!visibleFilteredName(effect->get_name())) continue;
        list.push_back(effect);
      }
    }
    // An empty result is stored too, so a category without matches is not searched again until the
    // cache is dropped.
    cached = cache.emplace(key, std::move(list)).first;
  }
  // Sorts a copy, which leaves the cached list in its own order. The numeric order given here is
  // the one that column indexes refer to.
  EffectList sorted = cached->second;
  std::stable_sort(sorted.begin(), sorted.end(), [](PostProcess* a, PostProcess* b) {
    return numericLess(a->get_name(), b->get_name());
  });
  return sorted;
}

// Index 0 means "all", and index n stands for names[n - 1]. If the list has become shorter than
// the stored index, say index 3 with two names left, the result falls back to "all".
std::string SelectPostProcessViewController::currentCategoryName() {
  if (_selectedCategoryIndex > 0) {
    const std::vector<std::string> names = categories();
    if (size_t(_selectedCategoryIndex - 1) < names.size())
      return names[size_t(_selectedCategoryIndex - 1)];
  }
  return selectedTab_ == FramesTab ? kAllFrames : kAllEffects;
}

bool SelectPostProcessViewController::favoritesOn() const {
  return _favoritesCheckBox && _favoritesCheckBox->state() == 1;
}

// Column count, cells and index lookups are all taken from this list, which keeps an index valid
// between them as long as the tab, category, favourites state and filter stay the same.
SelectPostProcessViewController::EffectList SelectPostProcessViewController::currentList() {
  if (selectedTab_ == PresetsTab) return {};
  return processForCategory(currentCategoryName(), favoritesOn());
}

// Collects the distinct categories of what the tab shows at present, so the result depends on the
// filter and the favourites state, and the cache must be dropped when either changes. Names that
// differ only in case stay apart, in the byte order of the set.
std::vector<std::string> SelectPostProcessViewController::categories() {
  if (selectedTab_ == PresetsTab) return {};
  auto& cached = selectedTab_ == FramesTab ? _framesCategories : _categories;
  if (cached) return *cached;
  std::set<std::string> distinct;
  for (PostProcess* effect : postProcessesFavorite(favoritesOn(), true))
    distinct.insert(effect->get_categorie());
  std::vector<std::string> names(distinct.begin(), distinct.end());
  std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return lowerCased(a) < lowerCased(b);
  });
  // An empty list is not cached, so the next call looks again, for instance when the catalogue had
  // nothing to give yet.
  if (!names.empty()) cached = names;
  return names;
}

// Built on first use, in the manager's order. The reference returned is good only until
// _filteredPresets is reset by dropListCaches() or presetsDidChange().
const std::vector<SelectPostProcessViewController::PresetPtr>&
SelectPostProcessViewController::filteredPresets() {
  if (!_filteredPresets) {
    _filteredPresets.emplace();
    for (const PresetPtr& preset : presets_.presets())
      if (preset && visibleFilteredName(preset->name())) _filteredPresets->push_back(preset);
  }
  return *_filteredPresets;
}

void SelectPostProcessViewController::dropListCaches() {
  _processesOnCategories.clear();
  _processesOnCategoriesFavorite.clear();
  _filteredPresets.reset();
}

void SelectPostProcessViewController::dropCategoryCaches() {
  _categories.reset();
  _framesCategories.reset();
}

// Stores the filter in lower case and rebuilds all that depends on it. No filter and an empty one
// are both stored as nullopt.
void SelectPostProcessViewController::setFilterString(const std::optional<std::string>& filter) {
  const std::optional<std::string> lowered =
      filter && !filter->empty() ? std::optional<std::string>(lowerCased(*filter)) : std::nullopt;
  // Compared after lowering, so going from "film" to "Film" reloads nothing.
  if (filter && filterString_ && lowered == filterString_) return;
  if (!filter && !filterString_) return;
  dropListCaches();
  dropCategoryCaches();
  filterString_ = lowered;
  // The category list has just changed under the filter, so an old row number may mean another
  // name. The row is found again from the stored name.
  chooseCategoryAtIndex(qvPopoverViewSelectedCellIndex());
  reloadEffectsTableView();
  validateCategoriesButton();
  _validateChainEffectsButtons();
}

void SelectPostProcessViewController::textDidChangeInTextView(kit::LXTextView& textView) {
  if (&textView != _searchField) return;
  const std::string text = textView.string();
  setFilterString(text.empty() ? std::nullopt : std::optional<std::string>(text));
}

// ---- strip data source --------------------------------------------------------------------

int64_t SelectPostProcessViewController::numberOfColumns() {
  if (!owner_ || !owner_->image()) return 0;
  if (selectedTab_ == PresetsTab) return int64_t(filteredPresets().size());
  return int64_t(currentList().size());
}

int64_t SelectPostProcessViewController::cellWidth() const {
  return selectedTab_ == PresetsTab ? kPresetCellWidth : kEffectCellWidth;
}

int64_t SelectPostProcessViewController::widthForColumnAtIndex(int64_t) {
  return cellWidth();
}

// Returns the cached cell of a column or makes it. A cell is kept under its name and reused only
// while it still stands for the same object, so a preset replaced by another of the same name gets
// a new cell. An index outside the list gives null.
kit::QVTableViewCell* SelectPostProcessViewController::cellForIndex(int64_t index) {
  if (index < 0) return nullptr;
  if (selectedTab_ == PresetsTab) {
    const auto& presets = filteredPresets();
    if (size_t(index) >= presets.size()) return nullptr;
    // Holds its own pointer to the preset, so the preset stays alive even if the list it came from
    // is dropped.
    const PresetPtr preset = presets[size_t(index)];
    // The prefix keeps a preset and an effect of the same name from sharing a cell. A new key
    // starts with an empty pointer, which the test below takes as "make one".
    auto& cell = _effectsCells["preset_" + preset->name()];
    if (!cell || cell->customPreset() != preset) {
      // The old cell is about to go, so the selection must not keep pointing at it.
      if (cell.get() == _selectedCell) _selectedCell = nullptr;
      // The strip may be laying the old cell out right now: let it go on the next pass.
      if (cell) cell.release()->deleteLater();
      cell =
          std::make_unique<QVTableViewCell>(Rect(0, kCellY, kPresetCellWidth, kCellHeight), preset);
      cell->setDelegate(this);
      if (owner_) cell->setOriginalImage(StripPicture::of(owner_->image()));
    }
    return cell.get();
  }
  const EffectList list = currentList();
  if (size_t(index) >= list.size()) return nullptr;
  PostProcess* effect = list[size_t(index)];
  auto& cell = _effectsCells["post_process_" + effect->get_name()];
  if (!cell || cell->postProcess() != effect) {
    if (cell.get() == _selectedCell) _selectedCell = nullptr;
    if (cell) cell.release()->deleteLater();
    cell =
        std::make_unique<QVTableViewCell>(Rect(0, kCellY, kEffectCellWidth, kCellHeight), effect);
    // A new cell gets the picture open at this moment; a cell found in the cache is returned with
    // the one it already has.
    if (owner_) cell->setOriginalImage(StripPicture::of(owner_->image()));
  }
  return cell.get();
}

// The table's way to a cell, which also queues its preview for generating. The selection code
// calls cellForIndex() instead, so looking up a cell to highlight does not queue anything.
appkit::View* SelectPostProcessViewController::cellForColumnAtIndex(int64_t index) {
  QVTableViewCell* cell = cellForIndex(index);
  if (!cell) return nullptr;
  if (cell->customPreset())
    effects_.pushPresetForGenerating(cell->customPreset());
  else
    effects_.pushEffectForGenerating(cell->postProcess());
  return cell;
}

// Gives -1 for a null cell and for one that the current tab, category or filter does not show. The
// extra test for a missing preset or effect covers a cell of the other kind, kept from another
// tab.
int64_t SelectPostProcessViewController::indexOfCellInList(const kit::QVTableViewCell* cell) {
  if (!cell) return -1;
  if (selectedTab_ == PresetsTab) {
    const auto& presets = filteredPresets();
    auto found = std::find(presets.begin(), presets.end(), cell->customPreset());
    return found == presets.end() || !cell->customPreset() ? -1 : found - presets.begin();
  }
  const EffectList list = currentList();
  auto found = std::find(list.begin(), list.end(), cell->postProcess());
  return found == list.end() || !cell->postProcess() ? -1 : found - list.begin();
}

// Tags are the column index moved up by kFirstCellTag; -1 means that the selected cell is not in
// the current list.
int SelectPostProcessViewController::selectedCellTag() {
  const int64_t index = indexOfCellInList(_selectedCell);
  return index < 0 ? -1 : int(kit::QVTableView::kFirstCellTag + index);
}

void SelectPostProcessViewController::qvTableViewDidScroll() {
  updateShadows();
}

// Brings the strip in line with the current lists. The favourites cache is cleared first, so that
// marks changed since the last reload count.
void SelectPostProcessViewController::reloadEffectsTableView() {
  _processesOnCategoriesFavorite.clear();
  if (!_postProcessesTableView) return;
  // The limits are set before the reload, because cells asked for by the table are pushed for
  // generating. One more than fits is allowed: with 8 visible cells the limit is 9.
  const uint64_t limit = uint64_t(_postProcessesTableView->visibleCellsCount() + 1);
  effects_.setMaxCountEffects(limit);
  effects_.setMaxCountPresets(limit);
  _postProcessesTableView->reloadData();
  updateShadows();
  validateInfoTableLabel();
  _validateChainEffectsButtons();
}

// Only forgets the list; filteredPresets() builds it again when next asked.
void SelectPostProcessViewController::presetsDidChange() {
  _filteredPresets.reset();
  validateInfoTableLabel();
}

// ---- categories -----------------------------------------------------------------------------

int64_t SelectPostProcessViewController::qvPopoverViewTableViewWidth() {
  return _categoriesPopupButton ? int64_t(_categoriesPopupButton->frame().size.width) : 0;
}

// Row 0 is the "all" entry, so row n is categories()[n - 1]. chooseCategoryAtIndex() and
// currentCategoryName() count the same way.
std::vector<std::string> SelectPostProcessViewController::qvPopoverViewTableViewCellsArray() {
  if (selectedTab_ == PresetsTab) return {};
  std::vector<std::string> names = categories();
  names.insert(names.begin(), selectedTab_ == FramesTab ? kAllFrames : kAllEffects);
  return names;
}

// The choice is stored by name, because row numbers shift with the filter. With categories Art and
// Retro, a stored "Retro" gives 1 + 1 = 2. A name not in the list, including the title of the
// "all" entry, gives 0.
int64_t SelectPostProcessViewController::qvPopoverViewSelectedCellIndex() {
  auto& defaults = UserDefaults::standardUserDefaults();
  std::optional<std::string> stored;
  if (selectedTab_ == FramesTab && defaults.hasKey(kFramesCategoriesKey))
    stored = defaults.stringForKey(kFramesCategoriesKey);
  else if (defaults.hasKey(kCategoriesKey))
    stored = defaults.stringForKey(kCategoriesKey);
  if (!stored) return 0;
  const std::vector<std::string> names = categories();
  auto found = std::find(names.begin(), names.end(), *stored);
  return found == names.end() ? 0 : 1 + (found - names.begin());
}

void SelectPostProcessViewController::qvPopoverViewDidSelectCellAtIndex(kit::QVLXPopoverView&,
                                                                        int64_t row) {
  chooseCategoryAtIndex(row);
}

// A popover other than the current one is ignored. The call comes from the popover itself, so it
// is deleted later and not while its own code is running.
void SelectPostProcessViewController::qvPopoverViewWantsRelease(kit::QVLXPopoverView& popover,
                                                                bool) {
  if (&popover != popoverView_.data()) return;
  popover.removeFromSuperview();
  popover.deleteLater();
  popoverView_ = nullptr;
  _categoriesPopupActive = false;
}

void SelectPostProcessViewController::titleCategoriesButton(const std::string& name) {
  if (_categoriesPopupButton) _categoriesPopupButton->setTitle("    " + name);
}

// The central step for a change of category, also used when tab, filter or favourites change. It
// starts from no selection and offset 0, and on the presets tab it ignores the index and only
// selects the remembered preset.
void SelectPostProcessViewController::chooseCategoryAtIndex(int64_t index) {
  if (!isViewLoaded()) return;
  _currentEffectIndex = -1;
  setScrollOffset(0, true);
  if (selectedTab_ != PresetsTab) {
    const std::vector<std::string> names = categories();
    // Valid rows run from 0 to names.size() inclusive, as row 0 is the "all" entry: with two names
    // 0, 1 and 2 are good, and 3 becomes 0.
    if (index < 0 || size_t(index) > names.size()) index = 0;
    const std::string name = index == 0 ? (selectedTab_ == FramesTab ? kAllFrames : kAllEffects)
                                        : names[size_t(index - 1)];
    titleCategoriesButton(name);
    // Set before the reload, since currentList() takes the category from this index. The selection
    // comes after it, as it looks for the effect in the new list.
    _selectedCategoryIndex = index;
    reloadEffectsTableView();
    UserDefaults::standardUserDefaults().setString(
        name, selectedTab_ == FramesTab ? kFramesCategoriesKey : kCategoriesKey);
    selectRememberedEffect();
  } else {
    selectRememberedPreset();
  }
  const int64_t count = numberOfColumns();
  if (_previousEffectButton)
    _previousEffectButton->setEnabled(count >= 2 && _selectedCell &&
                                      selectedCellTag() == count + 199);
}

// Highlights the effect last used on this tab if the current list has it. The owner is told only
// when a cell with an effect is selected, so a name that no longer leads to an effect passes
// nothing on.
void SelectPostProcessViewController::selectRememberedEffect() {
  const auto remembered = selectedItemsNames_.find(kTabIdentifiers[selectedTab_]);
  PostProcess* effect =
      remembered == selectedItemsNames_.end() ? nullptr : postProcessWithName(remembered->second);
  if (effect) {
    const EffectList list = currentList();
    auto found = std::find(list.begin(), list.end(), effect);
    if (found != list.end()) {
      if (QVTableViewCell* cell = cellForIndex(found - list.begin())) highlightCell(cell);
    }
    if (owner_ && _selectedCell && _selectedCell->postProcess())
      owner_->selectPostProcess(_selectedCell->postProcess());
  }
  _currentEffectIndex = indexOfCellInList(_selectedCell);
  // With nothing selected in this list there is no previous item, but next and random can start
  // from scratch once there are two or more to choose from.
  if (_currentEffectIndex < 0) {
    const int64_t count = numberOfColumns();
    _nextEffectButton->setEnabled(count >= 2);
    _previousEffectButton->setEnabled(false);
    _randomButton->setEnabled(count >= 2);
  } else {
    _validateChainEffectsButtons();
  }
}

// Unlike the effects, a remembered preset goes to the owner even when the filter keeps its cell
// out of the strip. With no preset to return to, the preview in the image view is taken away.
void SelectPostProcessViewController::selectRememberedPreset() {
  const auto remembered = selectedItemsNames_.find(kTabIdentifiers[PresetsTab]);
  PresetPtr preset = remembered == selectedItemsNames_.end()
                         ? nullptr
                         : presets_.presetWithName(remembered->second);
  if (preset) {
    const auto& presets = filteredPresets();
    auto found = std::find(presets.begin(), presets.end(), preset);
    if (found != presets.end()) {
      if (QVTableViewCell* cell = cellForIndex(found - presets.begin())) highlightCell(cell);
    }
    if (owner_) owner_->selectPreset(preset);
  } else if (owner_ && owner_->imageView()) {
    owner_->imageView()->setPreviewImageAnimated(nullptr, true);
  }
  _currentEffectIndex = indexOfCellInList(_selectedCell);
  if (_currentEffectIndex < 0) {
    const int64_t count = numberOfColumns();
    if (count >= 2) {
      _nextEffectButton->setEnabled(true);
      _previousEffectButton->setEnabled(false);
    }
  } else {
    _validateChainEffectsButtons();
  }
}

// Works as a switch: a click while the list is open closes it. The popover is added to the owner's
// content view and covers all its bounds, so the button's place is converted to that view first.
void SelectPostProcessViewController::categoriesPopupButtonClick() {
  if (!isViewLoaded()) return;
  if (popoverView_) {
    kit::QVLXPopoverView* popover = popoverView_.data();
    popover->removeFromSuperview();
    popover->deleteLater();
    popoverView_ = nullptr;
    _categoriesPopupActive = false;
    return;
  }
  appkit::View* content = owner_ ? owner_->contentView() : nullptr;
  if (!content) return;
  const Rect button =
      _categoriesPopupButton->convertRectToView(_categoriesPopupButton->bounds(), content);
  appkit::Point origin{button.origin.x, button.origin.y + button.size.height + 10};
  const Rect strip = stripScrollView_->frame();
  // A negative y means that the view is partly slid out below, and only the rest counts as
  // visible. At height 239 and y = -200 that is 39, less than the strip's 188, so the popover is
  // moved down; at y = 0 all 239 count and it stays.
  const double visibleHeight =
      view()->frame().size.height + std::min(0.0, view()->frame().origin.y);
  if (strip.size.height > visibleHeight) origin.y -= strip.size.height + kHiddenStripExtra;
  auto* popover = new kit::QVLXPopoverView(content->bounds(), origin);
  popover->setDelegate(this);
  popover->setDataSource(this);
  content->addSubview(popover);
  // Recorded before show(), because qvPopoverViewWantsRelease() ignores a popover that is not this
  // one.
  popoverView_ = popover;
  _categoriesPopupActive = true;
  popover->show();
}

// ---- tabs and favourites --------------------------------------------------------------------

kit::QVButton* SelectPostProcessViewController::tabButton(unsigned tab) const {
  switch (tab) {
  case EffectsTab:
    return _tabButtonEffects;
  case FramesTab:
    return _tabButtonFrames;
  case PresetsTab:
    return _tabButtonPresets;
  default:
    return nullptr;
  }
}

void SelectPostProcessViewController::effectsTabButtonClick() {
  selectTab(EffectsTab);
}

// The frame in use becomes the remembered item of this tab. It is written after the switch, so
// selectRememberedEffect() picks it up the next time it runs.
void SelectPostProcessViewController::framesTabButtonClick() {
  selectTab(FramesTab);
  if (owner_)
    if (PostProcess* frame = owner_->currentFrameEffect())
      selectedItemsNames_[kTabIdentifiers[FramesTab]] = frame->get_name();
}

void SelectPostProcessViewController::presetsTabButtonClick() {
  selectTab(PresetsTab);
}

// Refreshes the controls for the favourites state as it stands; only favoritesCheckBoxClick()
// turns it over.
void SelectPostProcessViewController::favoritesTabButtonClick() {
  if (!isViewLoaded()) return;
  dropCategoryCaches();
  validateFavoritesControls();
  _validateChainEffectsButtons();
}

void SelectPostProcessViewController::favoritesCheckBoxClick() {
  if (!isViewLoaded()) return;
  // The state changes first, because the lists and categories read it through favoritesOn(). Those
  // cached for the old state are then dropped before anything is rebuilt.
  _favoritesCheckBox->setState(favoritesOn() ? 0 : 1);
  dropListCaches();
  dropCategoryCaches();
  validateFavoritesControls();
  chooseCategoryAtIndex(qvPopoverViewSelectedCellIndex());
  reloadEffectsTableView();
  validateCategoriesButton();
  _validateChainEffectsButtons();
}

// Choosing the current tab or a number past the last tab does nothing, so no empty undo step is
// registered.
void SelectPostProcessViewController::selectTab(unsigned tab) {
  if (tab > PresetsTab || tab == selectedTab_) return;
  const unsigned old = selectedTab_;
  // Undoing goes through selectTab() again, which registers the way back in turn.
  registerUndo([this, old] { selectTab(old); });
  if (owner_) owner_->newTabSelected(tab);
  // Must come before selectedTab_ changes, as the offset is filed under the current tab.
  saveScrollOffset();
  selectedTab_ = tab;
  validateTabButtonsImages();
  if (!_selectedCell && owner_) owner_->setTool(0);
  // Generating is paused during the reload and resumed only if it was on before, so a pause set
  // elsewhere is kept.
  const bool generating = effects_.isGeneratingOn();
  effects_.setGeneratingOn(false);
  reloadEffectsTableView();
  _validateChainEffectsButtons();
  if (generating) effects_.setGeneratingOn(true);
  // Comes last: choosing the category has scrolled to 0, and the offset can only be limited to the
  // right content once the new tab's cells are loaded.
  restoreScrollOffset(true);
}

// Does more than set images: it also shows or hides the category and favourites controls and
// chooses the category again, which reloads the strip and restores the tab's selection.
void SelectPostProcessViewController::validateTabButtonsImages() {
  for (unsigned tab = EffectsTab; tab <= PresetsTab; ++tab) {
    const std::string prefix = kTabImagePrefixes[tab];
    const bool on = tab == selectedTab_;
    tabImageNames_[tab] = prefix + (on ? "_on" : "_off");
    if (QVButton* button = tabButton(tab)) {
      // The chosen tab shows its alternate title, in the accent colour.
      button->setSelectedButtonFontColor(kSelectedTitleColor);
      button->setAlternateTitle(button->title());
      button->setState(on ? 1 : 0);
      setButtonImages(*button, tabImageNames_[tab]);
    }
  }
  if (!_categoriesPopupButton) return;
  if (selectedTab_ == PresetsTab) {
    _categoriesPopupButton->setHidden(true);
    _favoritesCheckBox->setHidden(true);
    // The index has no meaning on the presets tab; the call is made for the preset selection in
    // it.
    chooseCategoryAtIndex(0);
  } else {
    _categoriesPopupButton->setHidden(false);
    _favoritesCheckBox->setHidden(false);
    // With nothing left to show under the current filter and favourites state, the category list
    // is disabled.
    _categoriesPopupButton->setEnabled(!postProcessesFavorite(favoritesOn(), true).empty());
    chooseCategoryAtIndex(qvPopoverViewSelectedCellIndex());
  }
}

void SelectPostProcessViewController::validateFavoritesControls() {
  if (!isViewLoaded()) return;
  if (favoritesOn()) {
    // Kept before chooseCategoryAtIndex() below scrolls to 0, so that the place in the full list
    // can be looked up again when favourites are turned off.
    saveScrollOffset();
    setButtonImages(*_favoritesCheckBox, "favorites_clicked");
    _favoritesCheckBox->setSelectedButtonFontColor(kSelectedTitleColor);
    _favoritesCheckBox->setAlternateTitle(_favoritesCheckBox->title());
  } else {
    setButtonImages(*_favoritesCheckBox, "favorites");
  }
  _categoriesPopupButton->setHidden(false);
  chooseCategoryAtIndex(qvPopoverViewSelectedCellIndex());
  _categoriesPopupButton->setEnabled(!postProcessesFavorite(favoritesOn(), true).empty());
  if (!favoritesOn()) restoreScrollOffset(true);
}

void SelectPostProcessViewController::validateCategoriesButton() {
  if (!_categoriesPopupButton) return;
  if (selectedTab_ == PresetsTab) {
    _categoriesPopupButton->setHidden(true);
    return;
  }
  _categoriesPopupButton->setEnabled(!postProcessesFavorite(favoritesOn(), true).empty());
}

// Only the category button follows at once. The cached favourites stay until
// reloadEffectsTableView() clears them.
void SelectPostProcessViewController::favoritesChanged() {
  validateCategoriesButton();
}

// The label tells that the tab has no favourites at all, so the search text is left out of the
// test: a search that merely finds none of them leaves the label hidden.
void SelectPostProcessViewController::validateInfoTableLabel() {
  if (!_infoTableLabel) return;
  if (favoritesOn() && selectedTab_ != PresetsTab) {
    const std::optional<std::string> filter = filterString_;
    filterString_.reset();
    const bool none = postProcessesFavorite(true, false).empty();
    filterString_ = filter;
    if (none) {
      _infoTableLabel->setStringValue(services::QVSLocalization::localizedStringForKey(
          selectedTab_ == FramesTab ? "kStringInfoLabelHaveNotFrames"
                                    : "kStringInfoLabelHaveNotFavorites"));
      _infoTableLabel->setHidden(false);
      return;
    }
  }
  _infoTableLabel->setHidden(true);
}

// ---- scrolling --------------------------------------------------------------------------------

double SelectPostProcessViewController::scrollOffset() const {
  return stripScrollView_ ? stripScrollView_->contentView()->bounds().origin.x : 0;
}

// The offset is limited to what the clip view allows, so one saved for a longer list cannot scroll
// past the end of a shorter one. A strip that is not visible jumps there without animation.
void SelectPostProcessViewController::setScrollOffset(double x, bool animated) {
  if (!stripScrollView_) return;
  appkit::ClipView* clip = stripScrollView_->contentView();
  const appkit::Point origin = clip->constrainBoundsOrigin({x, 0});
  if (animated && clip->isVisible())
    clip->animator().setBoundsOrigin(origin);
  else
    clip->setBoundsOrigin(origin);
}

void SelectPostProcessViewController::saveScrollOffset() {
  _tabScrollPositions[kTabIdentifiers[selectedTab_]] = scrollOffset();
}

// A tab whose offset has not been saved yet starts at the left end.
void SelectPostProcessViewController::restoreScrollOffset(bool animated) {
  auto found = _tabScrollPositions.find(kTabIdentifiers[selectedTab_]);
  setScrollOffset(found == _tabScrollPositions.end() ? 0 : found->second, animated);
}

appkit::Rect SelectPostProcessViewController::visibleStripBounds() const {
  return stripScrollView_ ? stripScrollView_->contentView()->bounds() : Rect();
}

// A shadow shows only on a side where there is more to scroll to. Both are made together in
// buildStrip(), so testing the left one is enough.
void SelectPostProcessViewController::updateShadows() {
  if (!_postProcessesTableView || !_leftShadow) return;
  _leftShadow->setAlphaValue(_postProcessesTableView->canScrollLeft() ? 1 : 0);
  _rightShadow->setAlphaValue(_postProcessesTableView->canScrollRight() ? 1 : 0);
}

void SelectPostProcessViewController::scrollEffectsLeft() {
  if (!isViewLoaded()) return;
  _postProcessesTableView->scrollLeft();
  updateShadows();
}

void SelectPostProcessViewController::scrollEffectsRight() {
  if (!isViewLoaded()) return;
  _postProcessesTableView->scrollRight();
  updateShadows();
}
