// Tool switching: leaving the old tool and entering the new one, and the side panels that
// slide in from the right edge for the tools.
#include "app/QuillframeViewController.h"

#include "app/PassThroughMouseFilter.h"

#include "canvas/QVImageView.h"
#include "engine/CustomPresetsManager.h"
#include "engine/PostProcess.h"
#include "engine/PostProcessesManager.h"
#include "kit/QVButton.h"
#include "kit/QVSlider.h"
#include "platform/appkit/AnimationContext.h"
#include "platform/appkit/ViewAnimator.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UndoManager.h"

#include <algorithm>
#include <type_traits>

namespace {

// Carries the window from one tool to the next and puts the matching panels and toolbars beside or
// under the photo. setTool is the one path for a switch: leaveTool takes down what the old tool
// showed, toolState_ receives the new number, and enterTool builds what the new tool needs. Side
// panels start just past the right edge and slide in, while the canvas gets a margin of the same
// width so that the photo stays clear of them. Panel controllers live in members that are emptied
// when a panel is hidden, so an empty member means that there is no such panel. Delegates and
// callbacks are cut before a panel is released, because it may live on while it slides out.
constexpr double kPanelSlideDuration = 0.3;
constexpr double kAdjustPanelTopOffset = 60;
constexpr double kEffectsSidebarBottomOffset = 350;
constexpr double kDrawingToolbarTopOffset = 49;
constexpr double kSmallSidebarOverhang = 249;
constexpr double kKnobRefreshDelay = 0.33;

// The interface a panel talks to, when this window implements it; otherwise none.
template <class Interface, class Owner> Interface* asInterface(Owner* owner) {
  // The test is made at compile time, so the returning branch is not instantiated for an owner
  // without the interface, where the pointer conversion would not compile.
  if constexpr (std::is_base_of_v<Interface, Owner>)
    return owner;
  else
    return nullptr;
}

// Moves the view through its animator inside a group, so the move takes the group's 0.3 seconds
// instead of jumping. The point is the final origin, not a distance.
void slideView(appkit::View& view, appkit::Point origin) {
  appkit::AnimationContext::runAnimationGroup([&](appkit::AnimationContext& context) {
    context.setDuration(kPanelSlideDuration);
    view.animator().setFrameOrigin(origin);
  });
}

// A released panel keeps its view until it has slid out; a panel released without
// animation takes its view away at once.
void retirePanel(std::shared_ptr<appkit::ViewController> panel, double contentWidth,
                 bool animated) {
  // Callers move their member in without testing it, so an empty one ends here.
  if (!panel) return;
  appkit::View* view = panel->isViewLoaded() ? panel->view() : nullptr;
  // Returning destroys the parameter, which took over ownership from the caller's member, so the
  // controller goes now. A view that was never loaded or never added has nothing to slide.
  if (!animated || !view || !view->superview()) return;
  // An x equal to the content width puts the panel's left edge on the window's right edge, just
  // out of sight. The height on screen is kept.
  slideView(*view, {contentWidth, view->frame().origin.y});
  // The empty closure does its work by holding a copy of the pointer: the panel lives until the
  // closure is dropped, after the same 0.3 seconds the slide takes.
  foundation::MainThread::performAfter(kPanelSlideDuration, [panel] {});
}

const appkit::Color kPushedTabTitleColor{1.0, 0.72, 0.16, 1};

// The tab buttons: "pushed and not clickable" keeps the look of an enabled button, so the
// mouse passes through it instead.
void setClickable(kit::QVButton* button, bool clickable) {
  // isToolButtonClickable reads this attribute back, so a pushed tab also counts as unavailable
  // for the menu commands that follow the button.
  button->setAttribute(Qt::WA_TransparentForMouseEvents, !clickable);
}

} // namespace

// ---- switching ---------------------------------------------------------------------------------

void QuillframeViewController::setTool(int tool) {
  // Neither leaveTool nor enterTool is ever called from here with the same tool on both sides.
  if (tool == toolState_.tool()) return;
  // Before the window is loaded only the number is kept, since leaving and entering both work on
  // the outlets.
  if (!isWindowLoaded()) {
    toolState_.setTool(tool);
    return;
  }
  int oldTool = toolState_.tool();
  // The order matters: during leaveTool toolState_ still reports the old tool, and during
  // enterTool it already reports the new one.
  leaveTool(oldTool, tool);
  toolState_.setTool(tool);
  enterTool(tool, oldTool);
}

// Takes down the old tool. The new tool is passed in because some things are kept for it: the
// effect strip stays between ToolNone and ToolEffects, and the selected effect stays for
// ToolPainter.
void QuillframeViewController::leaveTool(int oldTool, int newTool) {
  QVImageView& canvas = *outlets_.imageView;
  auto& manager = PostProcessesManager::sharedPostProcessesManager();
  SelectPostProcessViewController* browser = _selectPostProcessViewController.get();
  // An unfinished crop is settled before the undo step is registered and before the canvas commits
  // its changes further down.
  if (oldTool == ToolCrop) resolvePendingCropChanges();
  toolState_.setTempTool(newTool);
  // Switching tools without a photo is not an edit: nothing to undo at start-up.
  if (oldTool != ToolPainter && _undoManager && _image) {
    // Undoing the step calls setTool with the old tool, which comes through here again and
    // registers the way back, unless the painter is being left or there is no photo.
    _undoManager->registerUndo(
        this, [this, oldTool] { setTool(oldTool); },
        /*changesDocument=*/false);
    validateUndoRedoButtonsState();
  }
  // Reverses what enterTool does for tools that hide the strip's content and reserve room for a
  // panel at the right.
  auto showBottomContent = [&] {
    if (browser) browser->bottomContentView()->setHidden(false);
    canvas.setRightMargin(0);
  };
  auto stopCenterSpinner = [&] {
    setSpinning(effectCenterProgressCell_, false);
    outlets_.spinnerBackground->setHidden(true);
  };
  switch (oldTool) {
  case ToolNone:
    outlets_.fxToolButton->setState(0);
    // The strip serves ToolNone and ToolEffects alike, so it is hidden only when neither of them
    // is involved next.
    if (newTool != ToolEffects) hideEffectsToolbarAnimated(true);
    break;
  case ToolRotate:
    showBottomContent();
    canvas.commitChangesAnimated(true);
    outlets_.rotateToolButton->setState(0);
    leaveRotateTool();
    break;
  case ToolCrop:
    showBottomContent();
    canvas.commitChangesAnimated(true);
    outlets_.cropToolButton->setState(0);
    leaveCropTool();
    break;
  case ToolEffects:
    stopCenterSpinner();
    // The running preview is cancelled before dropPreviewedSelection frees the effect's memory
    // further down. Keep this order.
    manager.cancelGeneratingImage();
    outlets_.fxToolButton->setState(0);
    if (newTool != ToolNone) hideEffectsToolbarAnimated(true);
    canvas.setRightMargin(0);
    // Disabling the button also ends compare mode, so the canvas is back in its single view when
    // the next line commits.
    changeEnabledStateForCompareButton(false);
    canvas.commitChangesAnimated(true);
    hideEffectSidebarAnimated(true);
    // The argument is false for the painter alone, which leaves the selected effect and its memory
    // in place.
    dropPreviewedSelection(newTool != ToolPainter);
    if (newTool != ToolPainter && browser && browser->frameButton() &&
        (_currentFrameEffect || _savedFrameEffect))
      browser->frameButton()->setEnabled(true);
    break;
  case ToolPainter:
    setToolButtonsEnabled(true);
    manager.cancelGeneratingImage();
    // Generating is switched off while the working image is cleared and on again right after, so
    // the two calls must stay a pair around the clear.
    manager.setGeneratingOn(false);
    PostProcessesManager::sharedPostProcessesManager().workingImage().clear();
    manager.setGeneratingOn(true);
    outlets_.fxToolButton->setState(0);
    showBottomContent();
    canvas.setAlphaValue(1.0);
    canvas.setDisabled(false);
    // The painter is told to leave while its toolbar still exists and still has its delegate; both
    // go in the next two lines.
    _beginLeavePainter();
    if (_drawingToolbarController) _drawingToolbarController->setDelegate(nullptr);
    // The width of 0 has no effect, because without animation there is no slide to aim.
    retirePanel(std::move(_drawingToolbarController), 0, false);
    // Entering hid the effect strip; whichever way the painter is left, it comes back, and
    // the canvas (compare included) is laid out above it again.
    showEffectsToolbar();
    break;
  case ToolAdjust:
    stopCenterSpinner();
    manager.cancelGeneratingImage();
    outlets_.adjustButton->setState(0);
    showBottomContent();
    changeEnabledStateForCompareButton(false);
    canvas.commitChangesAnimated(true);
    hideSuperfilterToolbarAnimated(true);
    dropPreviewedSelection(newTool != ToolPainter);
    // The panel may still be sliding out here, but its delegate was cut by the hide call above, so
    // it no longer calls back through it.
    if (superFilter()) superFilter()->freeMemory();
    break;
  default:
    break;
  }
}

// Leaving a previewing tool: nothing stays selected or previewed. The selected effect is
// kept (its memory too) when the mask painter takes over from the tool.
void QuillframeViewController::dropPreviewedSelection(bool forgetSelectedEffect) {
  if (_selectPostProcessViewController) _selectPostProcessViewController->deselectAll();
  // The preset is forgotten in either case. The argument decides only about the selected effect.
  applyController_.setSelectedPreset(nullptr);
  outlets_.imageView->setPreviewImageAnimated(nullptr, true);
  if (!forgetSelectedEffect) return;
  // Memory is freed before the selection is cleared, since the selection is how this method
  // reaches the effect.
  if (selectedPostProcess()) selectedPostProcess()->freeMemory();
  applyController_.setSelectedPostProcess(nullptr);
}

void QuillframeViewController::enterTool(int newTool, int oldTool) {
  QVImageView& canvas = *outlets_.imageView;
  SelectPostProcessViewController* browser = _selectPostProcessViewController.get();
  switch (newTool) {
  case ToolNone:
    outlets_.fxToolButton->setState(1);
    // The fx tab stands for ToolNone as well as ToolEffects, so it is pushed and closed to clicks
    // in both.
    setClickable(outlets_.fxToolButton, false);
    setClickable(outlets_.cropToolButton, true);
    setClickable(outlets_.adjustButton, true);
    canvas.setAlphaValue(1.0);
    // Coming from ToolEffects the strip was never hidden, so it need not be shown. Coming from
    // ToolAdjust, for example, it is brought back, unless this switch follows an applied effect.
    if (oldTool != ToolEffects && !toolState_.isAfterApplyingEffect()) showEffectsToolbar();
    canvas.zoomToFitAnimated(true);
    // The mark counts for one entry: it is read above and cleared here, so the next return to
    // ToolNone shows the strip again.
    toolState_.setAfterApplyingEffect(false);
    validateResizebleButtons();
    break;
  case ToolRotate:
    outlets_.rotateToolButton->setState(1);
    enterRotateTool();
    // leaveTool shows the content again when the rotate tool is left.
    if (browser) browser->bottomContentView()->setHidden(true);
    break;
  case ToolCrop:
    outlets_.cropToolButton->setState(1);
    setClickable(outlets_.fxToolButton, true);
    setClickable(outlets_.adjustButton, true);
    setClickable(outlets_.cropToolButton, false);
    enterCropTool();
    if (browser) browser->bottomContentView()->setHidden(true);
    break;
  case ToolEffects:
    enterEffectsTool();
    break;
  case ToolPainter:
    enterPainterTool();
    break;
  case ToolAdjust:
    enterAdjustTool();
    break;
  default:
    break;
  }
}

// A fresh sidebar is built on each entry, but it is filled and slid in only when an effect or a
// preset is already selected. Otherwise the strip is shown to choose from.
void QuillframeViewController::enterEffectsTool() {
  QVImageView& canvas = *outlets_.imageView;
  canvas.setAlphaValue(1.0);
  outlets_.fxToolButton->setState(1);
  setClickable(outlets_.fxToolButton, false);
  setClickable(outlets_.cropToolButton, true);
  setClickable(outlets_.adjustButton, true);
  // When the canvas is not ready yet, compareModeIsReady enables the button later.
  if (canvas.readyToEnterCompareMode()) changeEnabledStateForCompareButton(true);
  createEffectsSidebarPanel();
  if (!selectedPostProcess() && !selectedPreset()) showEffectsToolbar();
  fillAndShowEffectsSidebar();
}

void QuillframeViewController::createEffectsSidebarPanel() {
  // The former sidebar goes without animation, so an old and a new one never stand side by side.
  hideEffectSidebarAnimated(false);
  _filterToolbarViewController = std::make_unique<app::FilterToolbarViewController>();
  // Asking for the view loads it, so the controls exist before anything fills them.
  _filterToolbarViewController->view();
  // The sidebar reports to the apply controller, while the adjust and drawing panels are offered
  // this controller as their delegate.
  _filterToolbarViewController->setDelegate(&applyController_);
}

// Returns false, showing nothing, when the panel is missing or nothing is selected. With both an
// effect and a preset set, the effect wins.
bool QuillframeViewController::fillAndShowEffectsSidebar() {
  if (!_filterToolbarViewController || (!selectedPostProcess() && !selectedPreset())) return false;
  if (selectedPostProcess())
    _filterToolbarViewController->fillWithPostProcess(*selectedPostProcess());
  else
    _filterToolbarViewController->fillWithPresetNamed(selectedPreset()->name());
  // The sliders take their places without animation before the panel comes into view.
  _filterToolbarViewController->validateSlidersAnimated(false);
  showEffectsSidebar();
  return true;
}

void QuillframeViewController::enterPainterTool() {
  // All four tool tabs stay disabled until leaveTool handles ToolPainter, so the painter is not
  // left through them.
  setToolButtonsEnabled(false);
  outlets_.fxToolButton->setState(0);
  hideEffectsToolbarAnimated(true);
  if (_selectPostProcessViewController)
    _selectPostProcessViewController->bottomContentView()->setHidden(true);
  retirePanel(std::move(_drawingToolbarController), 0, false);
  _drawingToolbarController = std::make_unique<canvas::DrawingToolbarController>();
  _drawingToolbarController->setDelegate(
      asInterface<canvas::DrawingToolbarControllerDelegate>(this));
  // The drawing toolbar here is a bar along the bottom edge, not a column at the right: it
  // takes the strip's place under the canvas.
  appkit::View* toolbar = _drawingToolbarController->view();
  appkit::Size content = contentView()->frame().size;
  // The bar may not reach into the top 49 units. In a content view 600 high the limit is 551: a
  // bar of 80 keeps its height and one of 700 is cut to 551.
  double height = std::min(toolbar->frame().size.height, content.height - kDrawingToolbarTopOffset);
  toolbar->setFrame({0, 0, content.width, height});
  // The width follows the window and the free space above the bar stretches, so the bar stays on
  // the bottom edge when the window is resized.
  toolbar->setAutoresizingMask(appkit::ViewWidthSizable | appkit::ViewMaxYMargin);
  toolbar->setWantsLayer(true);
  contentView()->addSubview(toolbar, appkit::View::Ordering::Above, outlets_.topBarView);
  // The bottom margin must be set before the fit in the next line, so that the photo is fitted
  // above the bar. The right margin becomes 0 because no column stands there.
  outlets_.imageView->setBottomMargin(height);
  fitCanvasBesidePanel(0);
  // The painter starts last, when the toolbar is in place and the canvas has its final margins.
  _beginEnterPainter();
}

void QuillframeViewController::enterAdjustTool() {
  QVImageView& canvas = *outlets_.imageView;
  if (_selectPostProcessViewController) _selectPostProcessViewController->deselectAll();
  toolState_.setSuperFilterLaunching(true);
  outlets_.adjustButton->setState(1);
  setClickable(outlets_.adjustButton, false);
  setClickable(outlets_.fxToolButton, true);
  setClickable(outlets_.cropToolButton, true);
  if (canvas.readyToEnterCompareMode()) changeEnabledStateForCompareButton(true);
  hideSuperfilterToolbarAnimated(false);
  // The count is one past the last index in the list: with 40 effects it passes 40, which none of
  // them has.
  toolState_.superFilterMadeAt(
      int(PostProcessesManager::sharedPostProcessesManager().postProcesses().size()));
  applyController_.setSelectedPostProcess(nullptr);
  applyController_.setSelectedPreset(nullptr);
  createAdjustPanel();
  if (_selectPostProcessViewController)
    _selectPostProcessViewController->bottomContentView()->setHidden(true);
  // Parameters that differ from the defaults are rendered at once. With defaults there is nothing
  // to apply or cancel, so those buttons are disabled.
  if (_superFilterToolbarViewController->filterParamsNotDefault())
    reloadPreviewWithPP(superFilter());
  else
    _superFilterToolbarViewController->disableApplyCancel(true);
}

void QuillframeViewController::createAdjustPanel() {
  auto panel = std::make_unique<app::SuperFilterToolbarViewController>();
  panel->setDelegate(asInterface<app::SuperFilterToolbarViewControllerDelegate>(this));
  // The callback holds a bare pointer to this controller, which is why
  // hideSuperfilterToolbarAnimated and releaseToolPanels both clear it before letting the panel
  // go.
  panel->setCompareButtonEnabler(
      [this](bool enabled) { changeEnabledStateForCompareButton(enabled); });
  appkit::View* view = panel->view();
  // superFilter() is dereferenced without a test, so it must exist before this method is called.
  // showToolbars tests it first.
  panel->setTitle(superFilter()->get_name());
  panel->setParams(superFilter()->params());
  panel->validateSliders();
  panel->validateButtons();
  // Moving the pointer does not move the controller, so the view taken above remains valid for the
  // slide.
  _superFilterToolbarViewController = std::move(panel);
  slidePanelIn(*view, kAdjustPanelTopOffset, "");
  fitCanvasBesidePanel(view->frame().size.width);
}

// Switches the real enabled state, apart from the mouse setting of setClickable.
// isToolButtonClickable requires both.
void QuillframeViewController::setToolButtonsEnabled(bool enabled) {
  for (kit::QVButton* button : {outlets_.fxToolButton, outlets_.cropToolButton,
                                outlets_.rotateToolButton, outlets_.adjustButton})
    button->setEnabled(enabled);
}

// ---- tool buttons ------------------------------------------------------------------------------

void QuillframeViewController::fxToolButtonClick() {
  // From any other tool the fx tab leads to ToolNone, not to ToolEffects. In those two tools the
  // tab is already pushed and the call does nothing.
  if (tool() != ToolEffects && tool() != ToolNone) setTool(ToolNone);
}

void QuillframeViewController::enterRotationMode() {
  setTool(ToolRotate);
}

void QuillframeViewController::buttonCropClick() {
  // The crop tool starts with the free proportion.
  selectCropProportionRow(0);
  setTool(ToolCrop);
}

void QuillframeViewController::buttonAdjustClick() {
  if (tool() != ToolAdjust) setTool(ToolAdjust);
}

// A button counts only when it exists, is enabled both as a widget and as a control, and lets the
// mouse reach it. The menu validation and the keys rely on the same answer.
bool QuillframeViewController::isToolButtonClickable(const kit::QVButton* button) {
  return button && button->isEnabled() && button->isControlEnabled() &&
         !button->testAttribute(Qt::WA_TransparentForMouseEvents);
}

void QuillframeViewController::connectToolButtons() {
  // Compare shows the same pushed title while the photo is compared.
  for (kit::QVButton* tab :
       {outlets_.fxToolButton, outlets_.cropToolButton, outlets_.rotateToolButton,
        outlets_.adjustButton, outlets_.compareButton}) {
    tab->setSelectedButtonFontColor(kPushedTabTitleColor);
    // The same text is given for the pushed state, so a pushed tab differs by colour and not by
    // title.
    tab->setAlternateTitle(tab->title());
  }
  // The switch is handed over as a closure, so switchToolLeavingAdjustments decides about running
  // it. The adjust tab below does not leave the adjustments and goes straight to its click method.
  outlets_.fxToolButton->setAction(
      [this](appkit::Control&) { switchToolLeavingAdjustments([this] { fxToolButtonClick(); }); });
  outlets_.cropToolButton->setAction(
      [this](appkit::Control&) { switchToolLeavingAdjustments([this] { buttonCropClick(); }); });
  outlets_.rotateToolButton->setAction(
      [this](appkit::Control&) { switchToolLeavingAdjustments([this] { enterRotationMode(); }); });
  outlets_.adjustButton->setAction([this](appkit::Control&) { buttonAdjustClick(); });
}

// ---- side panels -------------------------------------------------------------------------------

void QuillframeViewController::hideEffectsToolbarAnimated(bool animated) {
  if (_selectPostProcessViewController)
    _selectPostProcessViewController->hidePostProcessesPreviewsAnimated(animated, true);
}

void QuillframeViewController::showEffectsToolbar() {
  if (_selectPostProcessViewController)
    _selectPostProcessViewController->showPostProcessesPreviewsAnimated(true);
}

void QuillframeViewController::slidePanelIn(appkit::View& panel, double topOffset,
                                            const std::string& removalKey) {
  if (!removalKey.empty()) appkit::cancelPrevious(*this, removalKey);
  appkit::Size content = contentView()->frame().size;
  appkit::Size size = panel.frame().size;
  // Origins count from the bottom left. In a content view of 1000 by 700, a panel of 280 by 500
  // with an offset of 60 starts at x 1000, y 140, its top 60 below the edge, and then slides to x
  // 720.
  panel.setFrameOrigin({content.width, content.height - topOffset - size.height});
  panel.setWantsLayer(true);
  // The left and bottom margins stretch, which keeps the panel in the top right corner when the
  // window is resized.
  panel.setAutoresizingMask(appkit::ViewMinXMargin | appkit::ViewMinYMargin);
  contentView()->addSubview(&panel);
  slideView(panel, {content.width - size.width, panel.frame().origin.y});
  // The panel can be destroyed within the delay. The guarded pointer is null by then and the
  // redraw is skipped.
  QPointer<appkit::View> guarded(&panel);
  appkit::performAfter(*this, "redisplayPanel", kPanelSlideDuration, [guarded] {
    if (guarded) guarded->setNeedsDisplay();
  });
}

void QuillframeViewController::fitCanvasBesidePanel(double rightMargin) {
  QVImageView& canvas = *outlets_.imageView;
  // The margin goes first, because the fit that follows has to use the narrower area.
  canvas.setRightMargin(rightMargin);
  canvas.zoomToFitAnimated(true);
  canvas.commitChangesAnimated(true);
}

void QuillframeViewController::showEffectsSidebar() {
  app::FilterToolbarViewController* panel = _filterToolbarViewController.get();
  if (!panel || !isWindowLoaded()) return;
  appkit::View* view = panel->view();
  // A sidebar that is already in the window stays put, so refilling it for another effect does not
  // slide it in again.
  if (view->superview()) return;
  appkit::Size content = contentView()->frame().size;
  // The offset places the bottom edge of the sidebar, not its top: in a content view 700 high it
  // lies at y 350, and a sidebar 290 high then ends 60 below the top.
  view->setFrameOrigin({content.width, content.height - kEffectsSidebarBottomOffset});
  view->setWantsLayer(true);
  view->setAutoresizingMask(appkit::ViewMinXMargin | appkit::ViewMinYMargin);
  contentView()->addSubview(view);
  unsigned tab =
      _selectPostProcessViewController ? _selectPostProcessViewController->selectedTab() : 0;
  if (_effectsSideBarStates[int(tab)]) {
    // A value of 0 is what the button holds after a click that makes the sidebar small, so the
    // handler called next reads it as such a click. The layout call then does the slide and the
    // canvas margin.
    panel->smallSizeButton()->setIntValue(0);
    panel->smallSizeClick(nullptr);
    layoutEffectsSidebarForSmallSize();
  } else {
    slideView(*view, {content.width - view->frame().size.width, view->frame().origin.y});
    fitCanvasBesidePanel(view->frame().size.width);
  }
  // The delay of 0.33 seconds is a little longer than the slide of 0.3, so the knobs are placed
  // when the panel has arrived. The member is read again inside, since the sidebar may have been
  // hidden or replaced meanwhile.
  appkit::performAfter(*this, "sidebarKnobs", kKnobRefreshDelay, [this] {
    app::FilterToolbarViewController* shown = _filterToolbarViewController.get();
    if (!shown) return;
    for (kit::QVSlider* slider : {shown->firstSlider(), shown->secondSlider()})
      if (slider) slider->validateKnobPositionAnimated(true);
    shown->view()->setNeedsDisplay();
  });
}

void QuillframeViewController::smallSizeClick(app::FilterToolbarViewController& toolbar) {
  // A click from a sidebar that is no longer the current one, such as one sliding out, moves
  // nothing.
  if (&toolbar == _filterToolbarViewController.get()) layoutEffectsSidebarForSmallSize();
}

void QuillframeViewController::layoutEffectsSidebarForSmallSize() {
  app::FilterToolbarViewController* panel = _filterToolbarViewController.get();
  if (!panel || !panel->view()->superview()) return;
  appkit::View* view = panel->view();
  double width = view->frame().size.width;
  double contentWidth = contentView()->frame().size.width;
  // Of a small sidebar all but 249 units stay visible: at a width of 280 the margin is 31, and in
  // a content view 1000 wide it rests at x 969. Full size gives a margin of 280 and x 720.
  double margin = panel->smallSize() ? width - kSmallSidebarOverhang : width;
  slideView(*view, {contentWidth - margin, view->frame().origin.y});
  fitCanvasBesidePanel(margin);
}

void QuillframeViewController::newTabSelected(unsigned tab) {
  app::FilterToolbarViewController* panel = _filterToolbarViewController.get();
  if (!panel || !panel->smallSizeButton()) return;
  bool small = _effectsSideBarStates[int(tab)];
  // Each tab remembers its own size, and a sidebar already in the wanted size is left alone, since
  // the click below would do needless work.
  if (small == panel->smallSize()) return;
  // The button holds 1 when expanded; the click handler reads the toggled state.
  panel->smallSizeButton()->setIntValue(small ? 0 : 1);
  panel->smallSizeClick(nullptr);
  layoutEffectsSidebarForSmallSize();
}

void QuillframeViewController::hideEffectSidebarAnimated(bool animated) {
  if (!_filterToolbarViewController) return;
  // Cut first, because a sidebar sliding out stays alive for a while. Moving the member out then
  // leaves it empty, so a second call returns above.
  _filterToolbarViewController->setDelegate(nullptr);
  retirePanel(std::move(_filterToolbarViewController), contentView()->frame().size.width, animated);
}

void QuillframeViewController::hideSuperfilterToolbarAnimated(bool animated) {
  if (!_superFilterToolbarViewController) return;
  _superFilterToolbarViewController->setDelegate(nullptr);
  _superFilterToolbarViewController->setCompareButtonEnabler({});
  retirePanel(std::move(_superFilterToolbarViewController), contentView()->frame().size.width,
              animated);
}

void QuillframeViewController::removeFromSuperviewSubview(appkit::View* view) {
  if (view) view->removeFromSuperview();
}

// ---- compare and interaction -------------------------------------------------------------------

void QuillframeViewController::changeEnabledStateForCompareButton(bool enabled) {
  QVImageView& canvas = *outlets_.imageView;
  outlets_.compareButton->setEnabled(enabled);
  // While compare mode is on, enabling leaves the quick compare button as it is, because
  // buttonCompareClick switched it off. Disabling reaches both buttons.
  if (!(enabled && canvas.isCompareMode())) outlets_.quickCompareButton->setEnabled(enabled);
  if (enabled) return;
  outlets_.compareButton->setState(0);
  canvas.leaveCompareMode();
}

void QuillframeViewController::setDisabledInteractions(bool disabled) {
  // The flag is kept even before the window is loaded, since the key and menu checks read it on
  // their own.
  _isDisabledInteraction = disabled;
  if (!isWindowLoaded()) return;
  // While the painter is open the canvas keeps its own setting. leaveTool enables it again when
  // the painter is left.
  if (tool() != ToolPainter) outlets_.imageView->setDisabled(disabled);
  outlets_.topBarView->setEnabled(!disabled);
}

// Takes the topmost subview out and adds it again. The order of the subviews is the same
// afterwards.
void QuillframeViewController::rearrangeTopView() {
  std::vector<appkit::View*> subviews = contentView()->subviews();
  if (subviews.empty()) return;
  appkit::View* last = subviews.back();
  last->removeFromSuperview();
  contentView()->addSubview(last);
}

// ---- set-up and release ------------------------------------------------------------------------

void QuillframeViewController::createEffectBrowser() {
  auto& manager = PostProcessesManager::sharedPostProcessesManager();
  _selectPostProcessViewController = std::make_unique<SelectPostProcessViewController>(
      manager, CustomPresetsManager::sharedCustomPresetsManager());
  SelectPostProcessViewController& browser = *_selectPostProcessViewController;
  // The owner, undo manager and hosting flag are given before the view is first asked for here.
  browser.setOwner(this);
  browser.setUndoManager(_undoManager);
  browser.setHostedInExtension(handOff_.isHostedInExtension());
  appkit::View* strip = browser.view();
  appkit::View& area = *outlets_.bottomScrollView;
  // The area takes the strip's height first, because the strip is then laid out to fill the area's
  // bounds.
  area.setFrameSize({area.frame().size.width, strip->frame().size.height});
  strip->setFrame(area.bounds());
  strip->setAutoresizingMask(appkit::ViewWidthSizable | appkit::ViewMaxYMargin);
  area.setAutoresizesSubviews(true);
  area.addSubview(strip);
  QVImageView& canvas = *outlets_.imageView;
  bottomAreaMouseFilter_ = std::make_unique<PassThroughMouseFilter>(area, canvas);
  // The canvas is pointed at the browser, and releaseToolPanels takes both links back.
  canvas.setDataSource(&browser);
  canvas.setPostProcessDelegate(&browser);
  // Comes after the area has received its final height.
  refreshBottomMargin();
  browser.showPostProcessesPreviewsAnimated(false);
  // A new photo gives the strip new thumbnails.
  observers_.push_back(foundation::NotificationCenter::defaultCenter().addObserver(
      kOriginalImageDidChangeNotification, nullptr, [this](const foundation::Notification&) {
        if (_selectPostProcessViewController)
          _selectPostProcessViewController->reloadEffectsTableView();
      }));
}

// Lets go of everything that points back into this window. Panels are reset at once here, without
// the slide that retirePanel offers, and the canvas loses its links to the browser first.
void QuillframeViewController::releaseToolPanels() {
  if (outlets_.imageView) {
    outlets_.imageView->setDataSource(nullptr);
    outlets_.imageView->setPostProcessDelegate(nullptr);
  }
  if (_filterToolbarViewController) _filterToolbarViewController->setDelegate(nullptr);
  if (_superFilterToolbarViewController) {
    _superFilterToolbarViewController->setDelegate(nullptr);
    _superFilterToolbarViewController->setCompareButtonEnabler({});
  }
  if (_drawingToolbarController) _drawingToolbarController->setDelegate(nullptr);
  _filterToolbarViewController.reset();
  _superFilterToolbarViewController.reset();
  _drawingToolbarController.reset();
  if (_selectPostProcessViewController) _selectPostProcessViewController->setOwner(nullptr);
  // The shared effect manager outlives this window and its undo manager.
  auto& manager = PostProcessesManager::sharedPostProcessesManager();
  // The shared manager may by now hold the undo manager of another window, so it is cleared only
  // if it is still this one's.
  if (_undoManager && manager.undoManager() == _undoManager) manager.setUndoManager(nullptr);
  // Destroying the filter is enough to detach it: Qt drops a deleted object from the application's
  // event filters.
  keyFilter_.reset();
  bottomAreaMouseFilter_.reset();
  releasePreferencesWindow();
}
