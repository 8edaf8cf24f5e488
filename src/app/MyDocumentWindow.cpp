/*
 * Builds the main window's view tree in code and hands back pointers to its parts in one outlets
 * struct. The window comes first, then the canvas, the strip along the bottom, the top bar and
 * last the start view, which is built but not put into the window. `buildTopBar` creates the
 * buttons at provisional places; `layoutTopBar` then measures the visible ones and sets the frames
 * that count. Nothing here repeats that layout, so it has to be called again after the bar's
 * width, a button's title or its visibility changes. Positions count from the bottom left, so a
 * larger y is higher up.
 */
#include "app/MyDocumentWindow.h"

#include "app/SuperFilterToolbarViewPro.h"
#include "canvas/DrawingToolbarController.h"
#include "canvas/QVImageView.h"
#include "kit/LXDropView.h"
#include "kit/LXView.h"
#include "kit/QVButton.h"
#include "kit/QVTopBarView.h"
#include "platform/appkit/ImageView.h"
#include "platform/appkit/TextField.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

using appkit::Rect;

constexpr double kButtonHeight = 26;
constexpr double kButtonGap = 6;
constexpr double kBarMargin = 12;

const appkit::Color kTopBarColor{0.16, 0.16, 0.17, 1};
const appkit::Color kSplashTextColor{0.92, 0.92, 0.92, 1};
const appkit::Color kSplashDimTextColor{0.6, 0.6, 0.62, 1};

// A padding is the total added to a title's width, both sides together, not the room on each side.
// The compact pair is used when the bar is too narrow for the normal one.
constexpr double kTitlePadding = 26;
constexpr double kCompactTitlePadding = 12;
constexpr double kCompactButtonGap = 3;
constexpr double kGroupGap = 10;

double buttonWidthForTitle(const std::string& title, double padding = kTitlePadding) {
  // The least width shrinks with the padding, so a title counts as at least 8 points wide at
  // either spacing. A title of 6 points gives 34 at padding 26 and 20 at padding 12.
  return std::max(34.0 - (kTitlePadding - padding),
                  appkit::Font::systemFontOfSize(13).sizeOfString(title).width + padding);
}

// Lays buttons out from `x` in the bar's vertical middle, left to right; answers the x
// after the last one.
class ButtonRow {
public:
  ButtonRow(appkit::View& bar, double x, unsigned mask) : bar_(bar), x_(x), mask_(mask) {}

  kit::QVButton* add(const std::string& title) {
    double width = buttonWidthForTitle(title);
    double y = (MyDocumentWindowOutlets::kTopBarHeight - kButtonHeight) / 2;
    auto* button = new kit::QVButton(Rect(x_, y, width, kButtonHeight));
    button->setTitle(title);
    button->setAutoresizingMask(mask_);
    // No nib file loads this button, so the call that normally follows loading is made by hand,
    // once the title and the resizing mask are set.
    button->awakeFromNib();
    bar_.addSubview(button);
    // The gap is added after the last button too, so `x()` is already where a following button
    // belongs.
    x_ += width + kButtonGap;
    return button;
  }
  void skip(double gap) { x_ += gap; }
  double x() const { return x_; }

private:
  appkit::View& bar_;
  double x_;
  unsigned mask_;
};

double rowWidth(const std::vector<std::string>& titles) {
  double width = 0;
  for (const auto& title : titles)
    width += buttonWidthForTitle(title) + kButtonGap;
  // There is one gap fewer than there are titles. An empty list would give a negative width, so
  // callers pass at least one title.
  return width - kButtonGap;
}

void buildTopBar(MyDocumentWindowOutlets& o, appkit::Size content) {
  double h = MyDocumentWindowOutlets::kTopBarHeight;
  o.topBarView = new appkit::View(Rect(0, content.height - h, content.width, h));
  // The flexible margin is the one below the bar, which keeps it at the window's top edge while
  // the height changes.
  o.topBarView->setAutoresizingMask(appkit::ViewWidthSizable | appkit::ViewMinYMargin);
  o.contentView->addSubview(o.topBarView);
  o.topBar = new kit::QVTopBarView(Rect(0, 0, content.width, h));
  o.topBar->setBackgroundColor(kTopBarColor);
  o.topBar->setAutoresizingMask(appkit::ViewWidthSizable | appkit::ViewHeightSizable);
  o.topBarView->addSubview(o.topBar);
  appkit::View& bar = *o.topBar;

  ButtonRow menu(bar, kBarMargin, appkit::ViewMaxXMargin);
  o.menuButton = menu.add("Menu");
  // Open gets a view of its own, so that hiding this view takes the button away whatever the
  // button's own state. It starts with no width and is widened once the button's size is known.
  o.openView = new appkit::View(Rect(menu.x(), 0, 0, h));
  bar.addSubview(o.openView);
  ButtonRow open(*o.openView, 0, appkit::ViewMaxXMargin);
  o.openButton = open.add("Open");
  o.openView->setFrameSize({open.x(), h});
  ButtonRow left(bar, menu.x() + open.x(), appkit::ViewMaxXMargin);
  o.saveButton = left.add("Save");
  o.shareButton = left.add("Share");
  left.skip(10);
  o.undoButton = left.add("Undo");
  o.redoButton = left.add("Redo");
  o.quorvelAppCenterButton = left.add("Apps");
  o.quorvelAppCenterButton->setHidden(true); // no launcher on this platform
  // Apply and Cancel start where Open does and take the place of the ordinary commands. They stay
  // hidden until something shows them.
  ButtonRow plugin(bar, menu.x(), appkit::ViewMaxXMargin);
  o.applyPluginButton = plugin.add("Apply");
  o.cancelPluginButton = plugin.add("Cancel");
  o.applyPluginButton->setHidden(true);
  o.cancelPluginButton->setHidden(true);

  std::vector<std::string> tabs{"Effects", "Crop", "Rotate", "Adjust"};
  double tabsX = (content.width - rowWidth(tabs)) / 2;
  ButtonRow middle(bar, tabsX, appkit::ViewMinXMargin | appkit::ViewMaxXMargin);
  o.fxToolButton = middle.add(tabs[0]);
  o.cropToolButton = middle.add(tabs[1]);
  o.rotateToolButton = middle.add(tabs[2]);
  o.adjustButton = middle.add(tabs[3]);

  std::vector<std::string> right{"Compare", "Fit", "1:1", "+", "-", "Full Screen"};
  // The 16 stands for the two skips of 8 further down; if one of them changes, this has to change
  // too, or the row no longer ends at the margin.
  double rightX = content.width - kBarMargin - rowWidth(right) - 16;
  ButtonRow tail(bar, rightX, appkit::ViewMinXMargin);
  o.compareButton = tail.add(right[0]);
  // The quick compare takes the full-screen button's place on systems that have no
  // full-screen command of their own.
  o.quickCompareButton =
      new kit::QVButton(Rect(content.width - kBarMargin - buttonWidthForTitle("Split"),
                             (h - kButtonHeight) / 2, buttonWidthForTitle("Split"), kButtonHeight));
  o.quickCompareButton->setTitle("Split");
  o.quickCompareButton->setAutoresizingMask(appkit::ViewMinXMargin);
  o.quickCompareButton->awakeFromNib();
  bar.addSubview(o.quickCompareButton);
  tail.skip(8);
  o.fitToScreenButton = tail.add(right[1]);
  o.actualSizeButton = tail.add(right[2]);
  o.zoomInButton = tail.add(right[3]);
  o.zoomOutButton = tail.add(right[4]);
  tail.skip(8);
  o.fullScreenButton = tail.add(right[5]);

  o.spinnerBackground = new appkit::View(Rect(tabsX - 40, (h - 24) / 2, 24, 24));
  o.spinnerBackground->setAutoresizingMask(appkit::ViewMinXMargin | appkit::ViewMaxXMargin);
  bar.addSubview(o.spinnerBackground);
  // Both outlets name the same view, so hiding or moving one does the same to the other.
  o.effectCenterProgress = o.spinnerBackground;
}

appkit::TextField* label(const std::string& text, const Rect& frame, double size,
                         const appkit::Color& color, bool bold = false) {
  auto* field = new appkit::TextField(frame);
  field->setStringValue(text);
  field->setFont(bold ? appkit::Font::boldSystemFontOfSize(size)
                      : appkit::Font::systemFontOfSize(size));
  field->setTextColor(color);
  field->setAlignment(appkit::TextAlignment::Center);
  field->setDrawsBackground(false);
  field->setBordered(false);
  field->setEditable(false);
  field->setSelectable(false);
  return field;
}

kit::QVButton* splashButton(appkit::View& panel, const std::string& title, double y) {
  double width = 220;
  // Centred across the panel: with a panel width of 460 the button starts at 120 and ends at 340.
  auto* button = new kit::QVButton(Rect((panel.frame().size.width - width) / 2, y, width, 30));
  button->setTitle(title);
  button->awakeFromNib();
  panel.addSubview(button);
  return button;
}

void buildSplashView(MyDocumentWindowOutlets& o, appkit::Size content) {
  // The outlets own this view directly and it is not added to the content view here; whoever shows
  // the start view has to put it into a window.
  o.splashView = std::make_unique<appkit::View>(Rect(0, 0, content.width, content.height));
  o.splashView->setAutoresizingMask(appkit::ViewWidthSizable | appkit::ViewHeightSizable);
  o.splashViewBackground = new kit::LXView(o.splashView->bounds());
  o.splashViewBackground->setAutoresizingMask(appkit::ViewWidthSizable | appkit::ViewHeightSizable);
  o.splashView->addSubview(o.splashViewBackground);
  // The start view covers the top bar: its own Menu button stands where the bar's does, so
  // the menu stays a click away while no photo is open.
  {
    double h = MyDocumentWindowOutlets::kTopBarHeight;
    auto* bar = new appkit::View(Rect(0, content.height - h, content.width, h));
    bar->setAutoresizingMask(appkit::ViewWidthSizable | appkit::ViewMinYMargin);
    o.splashView->addSubview(bar);
    o.splashMenuButton = ButtonRow(*bar, kBarMargin, appkit::ViewMaxXMargin).add("Menu");
  }

  appkit::Size panel{460, 330};
  o.splashViewContent =
      new kit::LXDropView(Rect((content.width - panel.width) / 2,
                               (content.height - panel.height) / 2, panel.width, panel.height));
  // All four margins are flexible and the size is not, so the panel stays centred at its fixed
  // size when the window grows.
  o.splashViewContent->setAutoresizingMask(appkit::ViewMinXMargin | appkit::ViewMaxXMargin |
                                           appkit::ViewMinYMargin | appkit::ViewMaxYMargin);
  o.splashViewContent->setBackgroundColor(appkit::Color{0.13, 0.13, 0.14, 1});
  o.splashView->addSubview(o.splashViewContent);
  kit::LXDropView& p = *o.splashViewContent;

  o.appName = label("", Rect(0, 262, panel.width, 40), 28, kSplashTextColor, true);
  p.addSubview(o.appName);
  o.splashMessageTextField =
      label("", Rect(20, 226, panel.width - 40, 24), 13, kSplashDimTextColor);
  p.addSubview(o.splashMessageTextField);
  auto* hint =
      label("Drop a photo here, or", Rect(0, 196, panel.width, 20), 13, kSplashDimTextColor);
  p.addSubview(hint);
  o.splashOpenImageButton = splashButton(p, "Open Image...", 150);
  o.splashOpenRecentButton = splashButton(p, "Open Recent", 110);
  // The icon stands 8 points to the right of the Open Recent button: that ends at 340 and the icon
  // starts at 230 + 118 = 348. With y at 113, its 24 points are centred on the button's 30, which
  // start at 110.
  o.recentsButtonImageView = new appkit::ImageView(Rect(panel.width / 2 + 118, 113, 24, 24));
  p.addSubview(o.recentsButtonImageView);
  o.splashImportPhotoButton = splashButton(p, "Import from Camera...", 70);
  o.versionLabel = label("", Rect(0, 14, panel.width, 18), 11, kSplashDimTextColor);
  p.addSubview(o.versionLabel);
}

// One spacing of the top bar: the title padding inside each button and the gap between.
struct BarSpacing {
  double padding;
  double gap;
};

// A row of the bar's buttons, hidden ones left out; `gapBefore` adds room before a button.
struct BarItem {
  kit::QVButton* button;
  double gapBefore = 0;
};

double visibleRowWidth(const std::vector<BarItem>& row, BarSpacing spacing) {
  double width = 0;
  bool first = true;
  for (const BarItem& item : row) {
    // A hidden or absent button takes neither width nor gap, and the first visible one drops its
    // `gapBefore`: with Save and Share hidden, Undo starts the row without its extra 10.
    // `placeRow` follows the same rules and has to keep doing so, or the measured widths would not
    // match the placed rows.
    if (!item.button || item.button->isHidden()) continue;
    if (!first) width += spacing.gap + item.gapBefore;
    width += buttonWidthForTitle(item.button->title(), spacing.padding);
    first = false;
  }
  return width;
}

// Lays the row from `x` on, in `parent`'s coordinates unless a button lives in another
// view (the Open button in its own view); answers the x after the last one.
double placeRow(const std::vector<BarItem>& row, double x, BarSpacing spacing) {
  bool first = true;
  for (const BarItem& item : row) {
    // Hidden buttons keep their old frames. If the whole row is hidden, `x` comes back unchanged.
    if (!item.button || item.button->isHidden()) continue;
    if (!first) x += spacing.gap + item.gapBefore;
    const double width = buttonWidthForTitle(item.button->title(), spacing.padding);
    const double y = (MyDocumentWindowOutlets::kTopBarHeight - kButtonHeight) / 2;
    item.button->setFrame(Rect(x, y, width, kButtonHeight));
    x += width;
    first = false;
  }
  return x;
}

} // namespace

void layoutTopBar(MyDocumentWindowOutlets& o, double width) {
  if (!o.topBar) return;
  const double h = MyDocumentWindowOutlets::kTopBarHeight;
  const bool openShown = o.openView && !o.openView->isHidden();
  // The Apply button alone decides which group stands on the left. The group not chosen is neither
  // measured nor placed.
  const bool pluginShown = o.applyPluginButton && !o.applyPluginButton->isHidden();
  const std::vector<BarItem> commands{{o.saveButton},
                                      {o.shareButton},
                                      {o.undoButton, kGroupGap},
                                      {o.redoButton},
                                      {o.quorvelAppCenterButton}};
  const std::vector<BarItem> plugin{{o.applyPluginButton}, {o.cancelPluginButton}};
  const std::vector<BarItem> tabs{
      {o.fxToolButton}, {o.cropToolButton}, {o.rotateToolButton}, {o.adjustButton}};
  const std::vector<BarItem> view{
      {o.compareButton}, {o.fitToScreenButton, 8}, {o.actualSizeButton},  {o.zoomInButton},
      {o.zoomOutButton}, {o.fullScreenButton, 8},  {o.quickCompareButton}};
  // Measures the left, middle and right groups without moving anything, so the same sum can be
  // tried with both spacings. A hidden Open view adds nothing to the left group.
  auto widths = [&](BarSpacing spacing) {
    double left = buttonWidthForTitle(o.menuButton->title(), spacing.padding) + spacing.gap;
    if (openShown)
      left += buttonWidthForTitle(o.openButton->title(), spacing.padding) + spacing.gap;
    left += visibleRowWidth(pluginShown ? plugin : commands, spacing);
    return std::array<double, 3>{left, visibleRowWidth(tabs, spacing),
                                 visibleRowWidth(view, spacing)};
  };
  BarSpacing spacing{kTitlePadding, kButtonGap};
  std::array<double, 3> sizes = widths(spacing);
  // Besides the buttons, the bar needs its two margins of 12 and four group gaps of 10, 64 points
  // in all. Groups of 330, 280 and 420 need 1094: a bar of 1100 keeps the normal spacing, one of
  // 1080 gets the compact one.
  if (2 * kBarMargin + sizes[0] + sizes[1] + sizes[2] + 4 * kGroupGap > width) {
    spacing = {kCompactTitlePadding, kCompactButtonGap};
    sizes = widths(spacing);
  }
  const double middle = sizes[1], right = sizes[2];
  // Left: Menu, Open (in its own view, hidden in plug-in mode), then the commands.
  double x = placeRow({{o.menuButton}}, kBarMargin, spacing) + spacing.gap;
  if (o.openView) {
    // The button is placed at 0 because its frame counts from its own view. The view gets its
    // frame even while hidden, but only a shown one pushes the commands to the right.
    const double openWidth = placeRow({{o.openButton}}, 0, spacing);
    o.openView->setFrame(Rect(x, 0, openWidth, h));
    if (openShown) x += openWidth + spacing.gap;
  }
  const double leftEnd = placeRow(pluginShown ? plugin : commands, x, spacing);
  // Right: the view buttons end at the right margin.
  const double rightStart = width - kBarMargin - right;
  placeRow(view, rightStart, spacing);
  // Middle: centred in the bar when there is room, else in the room between the groups.
  double tabsX = (width - middle) / 2;
  // Example: in a bar of 1000, tabs 200 wide would start at 400. If the left group ends at 420 and
  // the right one starts at 658, 400 is less than 430, so the tabs go to 420 + (658 - 420 - 200) /
  // 2 = 439, with 19 points free on each side.
  if (tabsX < leftEnd + kGroupGap || tabsX + middle > rightStart - kGroupGap)
    tabsX = leftEnd + (rightStart - leftEnd - middle) / 2;
  placeRow(tabs, tabsX, spacing);
  // The spinner is 24 wide, so starting 34 before the tabs leaves one group gap of 10 between
  // them. It has to be moved here, because the tabs' place is known only now.
  if (o.spinnerBackground) o.spinnerBackground->setFrameOrigin({tabsX - 34, (h - 24) / 2});
}

// The smallest window that keeps every tool's controls in reach: the mask painter's bar
// along the bottom sets the width, the adjustments panel (60 points below the top) the
// height.
QSize MyDocumentWindowOutlets::minimumContentSize() {
  constexpr double kAdjustPanelTopOffset = 60;
  const double width =
      std::max(kMinimumTopBarWidth, canvas::DrawingToolbarController::minimumWidth());
  const double height = kAdjustPanelTopOffset + app::SuperFilterToolbarViewPro::kHeight;
  // Rounded up, since cutting off a fraction would leave the window slightly smaller than the
  // controls need: 700.2 becomes 701.
  return QSize(int(std::ceil(width)), int(std::ceil(height)));
}

MyDocumentWindowOutlets buildMyDocumentWindow() {
  MyDocumentWindowOutlets o;
  appkit::Size content = MyDocumentWindowOutlets::kDefaultContentSize;
  o.window = std::make_unique<appkit::Window>(Rect(120, 120, content.width, content.height));
  o.window->setBackgroundColor(appkit::Color{0.1, 0.1, 0.1, 1});
  o.window->setMinimumSize(MyDocumentWindowOutlets::minimumContentSize());
  o.contentView = o.window->contentView();

  // The canvas ends where the top bar begins. Its height is flexible and the bar's is not, so the
  // two keep meeting when the window is resized.
  double canvasHeight = content.height - MyDocumentWindowOutlets::kTopBarHeight;
  o.imageView = new QVImageView(Rect(0, 0, content.width, canvasHeight));
  o.imageView->setAutoresizingMask(appkit::ViewWidthSizable | appkit::ViewHeightSizable);
  o.contentView->addSubview(o.imageView);
  // The effect browser fills this strip along the bottom once it is built.
  o.bottomScrollView = new appkit::View(Rect(0, 0, content.width, 0));
  // The strip starts with no height; the flexible margin above it keeps it at the bottom edge
  // while the window grows.
  o.bottomScrollView->setAutoresizingMask(appkit::ViewWidthSizable | appkit::ViewMaxYMargin);
  o.contentView->addSubview(o.bottomScrollView);

  buildTopBar(o, content);
  // Has to follow `buildTopBar`, as it reads the titles and hidden marks set there. It replaces
  // the provisional frames of the visible buttons before the window is handed out.
  layoutTopBar(o, content.width);
  buildSplashView(o, content);
  return o;
}
