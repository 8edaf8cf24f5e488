// The adjustments tool: the adjustments panel's sliders drive the window's one adjustments
// effect, each change renders a preview with the spinner at the preview's centre, Apply
// renders at full size through the effect apply road, and Cancel returns to the defaults.
#include "app/QuillframeViewController.h"

#include "app/SelectPostProcessViewController.h"
#include "app/SuperFilterToolbarViewController.h"
#include "effects/PP_SuperFilter.h"
#include "engine/PostProcessParameter.h"
#include "engine/PostProcessesManager.h"
#include "kit/QVButton.h"
#include "platform/services/QVSLocalization.h"

#include <QMessageBox>
#include <QPushButton>

namespace {

PostProcessesManager& engine() {
  return PostProcessesManager::sharedPostProcessesManager();
}

// Copies the value of the control that moved into the parameter it drives.
void storeControlValue(PP_SuperFilter& effect, const app::SuperFilterToolbarViewController& panel) {
  const int code = panel.activeSlider();
  const int index = app::SuperFilterToolbarViewController::parameterIndexForCode(code);
  if (index < 0 || size_t(index) >= effect.params().size()) return;
  if (PostProcessParameter* parameter = effect.params()[size_t(index)].get())
    parameter->setValue(panel.controlValueForCode(code));
}

void bringToFront(appkit::View* view) {
  if (view && view->superview()) view->superview()->addSubview(view);
}

std::function<int()>& adjustmentChangesPrompt() {
  static std::function<int()> prompt;
  return prompt;
}

QString localized(const char* key) {
  return QString::fromStdString(services::QVSLocalization::localizedStringForKey(key));
}

// The modal question asked before a tool tab leaves adjustments not applied: 1 Yes, 0 No,
// -1 Cancel (stay in the adjustments).
int askApplyAdjustments(QWidget* parent) {
  if (adjustmentChangesPrompt()) return adjustmentChangesPrompt()();
  QMessageBox alert(parent);
  alert.setIcon(QMessageBox::Question);
  alert.setText(localized("Apply Adjustments?"));
  QPushButton* yes = alert.addButton(localized("Yes"), QMessageBox::AcceptRole);
  QPushButton* no = alert.addButton(localized("No"), QMessageBox::DestructiveRole);
  QPushButton* cancel = alert.addButton(localized("Cancel"), QMessageBox::RejectRole);
  alert.setDefaultButton(yes);
  alert.setEscapeButton(cancel);
  alert.exec();
  if (alert.clickedButton() == yes) return 1;
  return alert.clickedButton() == no ? 0 : -1;
}

} // namespace

void QuillframeViewController::setAdjustmentChangesPrompt(std::function<int()> prompt) {
  adjustmentChangesPrompt() = std::move(prompt);
}

void QuillframeViewController::switchToolLeavingAdjustments(std::function<void()> switchTool) {
  app::SuperFilterToolbarViewController* panel = _superFilterToolbarViewController.get();
  if (tool() != ToolAdjust || !panel || !_image || isSuperFilterAtDefaults()) {
    switchTool();
    return;
  }
  const int answer = askApplyAdjustments(window());
  if (answer < 0) {
    // The tab clicked stays as it was: the adjustments tool remains open.
    for (kit::QVButton* tab :
         {outlets_.fxToolButton, outlets_.cropToolButton, outlets_.rotateToolButton})
      if (tab) tab->setState(0);
    if (outlets_.adjustButton) outlets_.adjustButton->setState(1);
    return;
  }
  if (answer != 1) {
    switchTool();
    return;
  }
  // The apply's result leaves the tool; the tab's own switch follows it.
  setContinueAfterApplyingSelector(std::move(switchTool));
  applyButtonDidClick(*panel);
}

bool QuillframeViewController::isSuperFilterAtDefaults() const {
  return toolState_.isSuperFilterAtDefaults();
}

void QuillframeViewController::restoreSuperFilterDefaults() {
  toolState_.restoreSuperFilterDefaults();
}

void QuillframeViewController::slidersDidChange(app::SuperFilterToolbarViewController& panel) {
  if (&panel != _superFilterToolbarViewController.get()) return;
  appkit::View* plate = outlets_.spinnerBackground;
  // A render already running keeps its spinner where it is.
  if (plate && plate->isHidden()) validateSpinnerCenter();
  if (!superFilter()) return;
  storeControlValue(*superFilter(), panel);
  panel.disableApplyCancel(false);
  if (plate) {
    plate->setHidden(false);
    bringToFront(plate);
  }
  setEffectCenterProgressSpinning(true);
  bringToFront(outlets_.effectCenterProgress);
  reloadPreviewWithPP(superFilter());
  panel.validateButtons();
}

void QuillframeViewController::applyButtonDidClick(app::SuperFilterToolbarViewController& panel) {
  if (&panel != _superFilterToolbarViewController.get() || !superFilter()) return;
  // At the defaults the effect returns the photo as it is: no render, no empty undo step.
  if (isSuperFilterAtDefaults()) {
    panel.disableApplyCancel(true);
    return;
  }
  if (outlets_.spinnerBackground) outlets_.spinnerBackground->setHidden(true);
  setEffectCenterProgressSpinning(false);
  applyController_.setSelectedPostProcess(superFilter());
  generateImageForSelectedPostProcessOrPreset();
}

void QuillframeViewController::cancelButtonDidClick(app::SuperFilterToolbarViewController& panel) {
  if (&panel != _superFilterToolbarViewController.get()) return;
  engine().cancelGeneratingPreview();
  panel.restoreDefaults();
  restoreSuperFilterDefaults();
  reloadPreviewWithPP(superFilter());
  applyController_.setSelectedPostProcess(nullptr);
  changeEnabledStateForCompareButton(false);
}

void QuillframeViewController::smallSizeClick(app::SuperFilterToolbarViewController&) {
  // The adjustments panel collapses in place: the window keeps its layout.
}

void QuillframeViewController::drawButtonDidClick(app::SuperFilterToolbarViewController& panel) {
  if (&panel != _superFilterToolbarViewController.get()) return;
  enterToPainterWithEffect(superFilter());
}

void QuillframeViewController::hideMaskButtonDidClick(
    app::SuperFilterToolbarViewController& panel) {
  if (&panel != _superFilterToolbarViewController.get()) return;
  toolState_.setShowingMask(!toolState_.isShowingMask());
  if (_selectPostProcessViewController) _selectPostProcessViewController->reloadEffectsTableView();
  // The mask is blended into each result: the preview shows the change once rendered again.
  if (superFilter() && !isSuperFilterAtDefaults()) reloadPreviewWithPP(superFilter());
}
