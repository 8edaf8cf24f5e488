// The effect browser's preset commands: add, name, rename, delete, share and load by code,
// each through one in-window dialog.
#include "app/SelectPostProcessViewController.h"

#include "app/SelectPostProcessViewControllerOwner.h"
#include "app/TextFieldValidation.h"
#include "engine/CustomPresetsManager.h"
#include "kit/QVButton.h"
#include "kit/QVTableView.h"
#include "kit/QVTableViewCell.h"
#include "platform/services/QVSLocalization.h"

#include <cmath>

using appkit::Rect;
using kit::LXDialog;
using services::QVSLocalization;

namespace {

// The pause between closing the code dialog and offering the received preset for naming.
constexpr double kReceivedPresetDelay = 0.3;
// Both entry fields start at 180, which is 15 past the labels, since these end at 165 (50 + 115).
const Rect kNameFieldFrame(180, 118, 260, 22);
// Sixty narrower than the name field. It ends at 380, so the spinner at 390 stands beside it
// without touching.
const Rect kCodeFieldFrame(180, 118, 200, 22);
// Covers 100 to 115 vertically and so stays 3 clear of the entry fields at 118.
const Rect kMessageLineFrame(50, 100, 400, 15);

using services::localized;

// A pasted code often brings the spaces or the line end around it along.
std::string withoutSurroundingWhiteSpace(const std::string& text) {
  const char* whiteSpace = " \t\r\n\v\f";
  const size_t first = text.find_first_not_of(whiteSpace);
  // Nothing but white space gives an empty string, which confirmLoadingByCode then refuses.
  if (first == std::string::npos) return {};
  // For " AB12\n" the first kept character is at 1 and the last at 4, so the length is 4 - 1 + 1 =
  // 4 and the result is "AB12". White space inside the text stays.
  return text.substr(first, text.find_last_not_of(whiteSpace) - first + 1);
}

} // namespace

// ---- dialogs ----------------------------------------------------------------------------------

LXDialog* SelectPostProcessViewController::createDialogWithStyle(unsigned style) {
  // This also clears the presets, the loader and the share panel of the previous dialog, so
  // callers have to set their own after this call. Set earlier, they would be lost here.
  closeCurrentDialog();
  _currentDialog = std::make_unique<LXDialog>(style);
  _currentDialog->setDelegate(this);
  return _currentDialog.get();
}

// Over the owner's whole content: the strip's own area is too low for the taller dialogs.
void SelectPostProcessViewController::showDialog(LXDialog& dialog, const std::string& message) {
  // Over the whole window, not the strip's band: a dialog taller than the band would run
  // past the window's bottom edge.
  appkit::View* host = owner_ ? owner_->contentView() : nullptr;
  // With no owner, or an owner without a content view, the dialog goes over the superview, or over
  // the browser's own view if there is none.
  if (!host) host = view()->superview() ? view()->superview() : view();
  dialog.showInView(*host, localized(message));
}

appkit::TextField* SelectPostProcessViewController::addDialogLabel(LXDialog& dialog,
                                                                   const std::string& text,
                                                                   const Rect& frame) {
  auto* label = appkit::TextField::labelWithString(localized(text), frame);
  label->setFont(appkit::Font::fontWithName("Helvetica", 16));
  label->setTextColor({1, 1, 1, 1});
  label->setAlignment(appkit::TextAlignment::Right);
  dialog.addSubview(label);
  return label;
}

// Starts out empty, so the dialog opens with no message; the checks behind the Ok button fill it
// in later.
appkit::TextField* SelectPostProcessViewController::addMessageLine(LXDialog& dialog) {
  auto* line = appkit::TextField::labelWithString("", kMessageLineFrame);
  line->setFont(appkit::Font::fontWithName("Helvetica", 12));
  line->setTextColor({1, 1, 1, 0.6});
  line->setAlignment(appkit::TextAlignment::Center);
  dialog.addSubview(line);
  return line;
}

// The text goes in as it is, without localisation, because it is the user's own preset name.
kit::LXTextView* SelectPostProcessViewController::addEntryField(LXDialog& dialog,
                                                                const std::string& text,
                                                                const Rect& frame) {
  auto* field = new kit::LXTextView(frame);
  field->setStyle(kit::LXTextView::Plain);
  field->setString(text);
  dialog.addSubview(field);
  return field;
}

// Runs from within the dialog's own button callbacks, for instance by way of confirmAdding. The
// dialog is therefore moved to closingDialog_ and not destroyed on the spot, so the callback still
// returns into a living object.
void SelectPostProcessViewController::closeCurrentDialog() {
  presetsShareViewController_.reset();
  releasePresetsLoader();
  _presetForDeleting.reset();
  _presetForAdding.reset();
  _presetForEditing.reset();
  loadingByCode_ = false;
  // The presets, loader and flag above are cleared even when no dialog is open, so a following
  // command starts from a clean state in either case.
  if (!_currentDialog) return;
  // Once detached, a dialog that is fading out can no longer report clicks to the browser.
  _currentDialog->setDelegate(nullptr);
  _currentDialog->hideDialog();
  // Kept until it has faded out; a dialog still fading goes at once.
  closingDialog_ = std::move(_currentDialog);
  // The views still exist while the dialog fades, so the QPointers would not be null yet. Left
  // set, they could make the Ok handler take the next dialog for a naming or code dialog.
  _infoForDialog = nullptr;
  _presetNameTextField = nullptr;
  _presetCodeTextField = nullptr;
  _loadIndicator = nullptr;
}

void SelectPostProcessViewController::destructiveButtonClickInDialog(LXDialog& dialog) {
  if (&dialog == _currentDialog.get()) closeCurrentDialog();
}

// ---- commands ---------------------------------------------------------------------------------

void SelectPostProcessViewController::addPresetButtonClick() {
  if (presets_.canCreatePreset()) {
    // Creation can still yield no preset although canCreatePreset() allowed it. The message below
    // tells the two cases apart: "too long" here, "can't add" when it was not allowed at all.
    if (PresetPtr preset = presets_.createCustomPresetWithName(std::nullopt)) {
      addPreset(std::move(preset));
      return;
    }
  }
  LXDialog* dialog = createDialogWithStyle(LXDialog::StyleMessage);
  showDialog(*dialog, presets_.canCreatePreset() ? "kStringAlertTextPresetTooLong"
                                                 : "kStringAlertTextCantAddPreset");
  // A single "Ok": the Cancel button moves to the middle and takes that title.
  kit::LXDialogButton* cancel = dialog->destrurctiveButton();
  kit::LXDialogButton* ok = dialog->okButton();
  Rect frame = cancel->frame();
  // The midpoint of the two buttons' left edges, rounded to a whole number: with edges at 100 and
  // 251 it is 175.5, which becomes 176.
  frame.origin.x = std::round((frame.origin.x + ok->frame().origin.x) / 2);
  cancel->setFrame(frame);
  cancel->setTitle("Ok");
  ok->setHidden(true);
}

// Takes the pointer by value, so the preset stays alive while createDialogWithStyle clears
// _presetForAdding. A null preset returns early and leaves an open dialog alone.
void SelectPostProcessViewController::addPreset(PresetPtr preset) {
  if (!preset) return;
  LXDialog* dialog = createDialogWithStyle(LXDialog::StyleQuestion);
  _presetForAdding = std::move(preset);
  showDialog(*dialog, "kStringAddPresetDialogTitle");
  _presetNameTextField = addEntryField(*dialog, _presetForAdding->name(), kNameFieldFrame);
  addDialogLabel(*dialog, "Preset Name:", Rect(50, 119, 115, 22));
  _infoForDialog = addMessageLine(*dialog);
}

void SelectPostProcessViewController::offerPresetForEditing(const PresetPtr& preset) {
  LXDialog* dialog = createDialogWithStyle(LXDialog::StyleQuestion);
  // Has to follow createDialogWithStyle, which resets this field. For the same reason `preset`
  // must not refer to the field itself.
  _presetForEditing = preset;
  showDialog(*dialog, "Edit Preset");
  _presetNameTextField = addEntryField(*dialog, preset->name(), kNameFieldFrame);
  addDialogLabel(*dialog, "Preset Name:", Rect(50, 126, 115, 22));
  _infoForDialog = addMessageLine(*dialog);
}

void SelectPostProcessViewController::editButtonClickInTableViewCell(kit::QVTableViewCell& cell) {
  if (cell.customPreset()) offerPresetForEditing(cell.customPreset());
}

void SelectPostProcessViewController::deleteButtonClickInTableViewCell(kit::QVTableViewCell& cell) {
  if (!cell.customPreset()) return;
  LXDialog* dialog = createDialogWithStyle(LXDialog::StyleMessage);
  // Marks the dialog as a deletion for the Ok handler, which tests this field first.
  _presetForDeleting = cell.customPreset();
  showDialog(*dialog, "Delete Preset?");
}

void SelectPostProcessViewController::shareButtonClickInTableViewCell(kit::QVTableViewCell& cell) {
  if (cell.customPreset()) showShareDialog(cell.customPreset());
}

// False when nothing is selected and also when the selected cell carries no user preset.
bool SelectPostProcessViewController::isPresetExportValid() const {
  return _selectedCell && _selectedCell->customPreset();
}

void SelectPostProcessViewController::exportPresetMenuItemClick() {
  if (isPresetExportValid()) showShareDialog(_selectedCell->customPreset());
}

void SelectPostProcessViewController::showShareDialog(const PresetPtr& preset) {
  LXDialog* dialog = createDialogWithStyle(LXDialog::StyleCloseOnly);
  dialog->setDialogSize({380, 310});
  dialog->setClosesOnEscape(true);
  // Made after the dialog, because opening the dialog resets this pointer.
  presetsShareViewController_ = PresetSharingHooks::makeSharePanel(preset);
  showDialog(*dialog, "Share Preset");
  if (presetsShareViewController_) {
    dialog->addSubview(presetsShareViewController_->view());
    // The panel covers the whole centre: the close button must stay above it.
    dialog->addSubview(dialog->closeButton());
    return;
  }
  // Reached when no panel could be made. The notice is 300 wide in a dialog of 380, so a margin of
  // 40 on each side centres it.
  auto* notice = appkit::TextField::labelWithString(localized("Sharing presets is not available"),
                                                    Rect(40, 140, 300, 22));
  notice->setTextColor({1, 1, 1, 1});
  notice->setAlignment(appkit::TextAlignment::Center);
  dialog->addSubview(notice);
}

void SelectPostProcessViewController::addPresetWithShareCodeClick() {
  LXDialog* dialog = createDialogWithStyle(LXDialog::StyleQuestion);
  dialog->setDialogSize({500, 300});
  dialog->setDialogDoneButtonTitle(localized("kStringAddPresetWithShareCodeDialogDoneButtonTitle"));
  showDialog(*dialog, "kStringAddPresetWithShareCodeDialogTitle");
  auto* info = appkit::TextField::labelWithString(localized("kStringPresetShareCodeUserInfo"),
                                                  Rect(40, 175, 400, 22));
  info->setTextColor({1, 1, 1, 1});
  info->setAlignment(appkit::TextAlignment::Center);
  dialog->addSubview(info);
  // One loader for each code dialog. It may come back null; that shows only when Ok is pressed,
  // where confirmLoadingByCode reports that loading is not available.
  _presetsLoader = PresetSharingHooks::makeLoader(*this);
  _presetCodeTextField = addEntryField(*dialog, "", kCodeFieldFrame);
  auto* spinner = new kit::QVAbstractProgressIndicator(Rect(390, 128, 16, 16));
  // Hidden until a request runs; setLoadingByCode shows and hides it from then on.
  spinner->setHidden(true);
  dialog->addSubview(spinner);
  _loadIndicator = spinner;
  addDialogLabel(*dialog, "Preset Code:", Rect(50, 126, 115, 22));
  _infoForDialog = addMessageLine(*dialog);
}

// ---- confirming -------------------------------------------------------------------------------

void SelectPostProcessViewController::okButtonClickInDialog(LXDialog& dialog) {
  // Ignores a dialog that has already been replaced or closed.
  if (&dialog != _currentDialog.get()) return;
  // The order of the tests doesn't matter for the presets, since only one can be set. The code
  // dialog comes last, known by its field alone. A plain message dialog matches none of them and
  // nothing is confirmed.
  if (_presetForDeleting)
    confirmDeleting();
  else if (_presetForAdding && _presetNameTextField)
    confirmAdding();
  else if (_presetForEditing && _presetNameTextField)
    confirmRenaming();
  else if (_presetCodeTextField)
    confirmLoadingByCode();
  // Runs after a refused name or code too, not only after a successful action.
  _validateChainEffectsButtons();
}

void SelectPostProcessViewController::confirmDeleting() {
  // A copy of its own keeps the preset alive through the whole deletion, whatever happens to the
  // field and to the manager's reference.
  const PresetPtr preset = _presetForDeleting;
  // Deleting the selected preset also ends the selection, and the owner leaves its tools. This
  // comes before the cache entry goes, because _selectedCell points to the cell removed there.
  if (_selectedCell && _selectedCell->customPreset() == preset) {
    _selectedCell->setSelected(false);
    if (owner_) owner_->setTool(0);
    _selectedCell = nullptr;
    _currentEffectIndex = -1;
  }
  auto cached = _effectsCells.find("preset_" + preset->name());
  if (cached != _effectsCells.end() && cached->second->customPreset() == preset) {
    // Taken out of the unique_ptr first, so that erase() doesn't delete the cell at once;
    // deleteLater() leaves that to the event loop, when no handler of the cell is still running.
    cached->second.release()->deleteLater();
    _effectsCells.erase(cached);
  }
  presets_.deletePreset(preset);
  // Without this reset the reload could still list the deleted preset.
  _filteredPresets.reset();
  reloadEffectsTableView();
  closeCurrentDialog();
}

// The checks every new name goes through; true when the name may be used. A name that
// finds `allowed` itself is reported through `sameAsAllowed`.
bool SelectPostProcessViewController::checkPresetName(const std::string& name,
                                                      const PresetPtr& allowed,
                                                      bool* sameAsAllowed) {
  if (!TextFieldValidation::isTextFieldStringValid(name, TextFieldValidation::PresetName)) {
    _infoForDialog->setStringValue(localized("Invalid preset name"));
    return false;
  }
  // Tested apart from the validity check, so that an empty name which passes that check still gets
  // a message of its own.
  if (name.empty()) {
    _infoForDialog->setStringValue(localized("kStringPresetWithNoNameAlertText"));
    return false;
  }
  if (PresetPtr existing = presets_.presetWithName(name)) {
    // Compares the preset objects, not their names: the name is taken, but by the very preset
    // being renamed, so it may stay.
    if (allowed && existing == allowed) {
      *sameAsAllowed = true;
      return true;
    }
    _infoForDialog->setStringValue(localized("kStringPresetWithNameExistsAlertText"));
    return false;
  }
  return true;
}

void SelectPostProcessViewController::confirmAdding() {
  const std::string name = _presetNameTextField->string();
  bool same = false;
  if (!checkPresetName(name, nullptr, &same)) return;
  // The preset gets its final name before it is handed to the manager. After a refused name
  // neither step happens and the dialog stays open.
  _presetForAdding->setName(name);
  presets_.addPreset(_presetForAdding);
  _filteredPresets.reset();
  reloadEffectsTableView();
  closeCurrentDialog();
}

void SelectPostProcessViewController::confirmRenaming() {
  const std::string name = _presetNameTextField->string();
  bool same = false;
  if (!checkPresetName(name, _presetForEditing, &same)) return;
  // The name still leads to this same preset, so there is nothing to save and the cell and the
  // selection stay as they are.
  if (same) {
    closeCurrentDialog();
    return;
  }
  // The cell cache is keyed by name: the renamed preset gets a cell under its new name.
  auto cached = _effectsCells.find("preset_" + _presetForEditing->name());
  // This has to happen before setName, because the key is built from the old name. Renaming "Warm"
  // to "Cold" drops "preset_Warm". The comparison makes sure the entry really shows this preset.
  if (cached != _effectsCells.end() && cached->second->customPreset() == _presetForEditing) {
    // Cleared before the cell is disposed of; the selection is put back below, on the cell that
    // replaces it.
    if (cached->second.get() == _selectedCell) _selectedCell = nullptr;
    cached->second.release()->deleteLater();
    _effectsCells.erase(cached);
  }
  // The manager already holds this preset, so it is renamed in place and saved, not added again.
  _presetForEditing->setName(name);
  presets_.savePresets();
  _filteredPresets.reset();
  reloadEffectsTableView();
  // Puts the highlight, the owner and the remembered name in step with the new cell. Without a
  // cell for the current index there is nothing to restore.
  if (kit::QVTableViewCell* cell = cellForIndex(_currentEffectIndex)) {
    highlightCell(cell);
    tellOwnerOfCell(*cell);
    rememberItemOfCell(*cell);
  }
  closeCurrentDialog();
}

void SelectPostProcessViewController::confirmLoadingByCode() {
  // One request at a time: another Ok while the loader is still busy does nothing.
  if (loadingByCode_) return;
  const std::string code = withoutSurroundingWhiteSpace(_presetCodeTextField->string());
  if (code.empty() ||
      !TextFieldValidation::isTextFieldStringValid(code, TextFieldValidation::ShareCode)) {
    _infoForDialog->setStringValue(localized("Preset code contains illegal characters"));
    return;
  }
  if (!_presetsLoader) {
    _infoForDialog->setStringValue(localized("Loading shared presets is not available"));
    return;
  }
  // Comes before the request on purpose. Answers are dropped while the flag is false, so one
  // arriving within loadPresetWithCode itself would otherwise be lost.
  setLoadingByCode(true);
  _presetsLoader->loadPresetWithCode(code);
}

// Each view is tested first, so the call is harmless when the dialog and its parts are gone.
void SelectPostProcessViewController::setLoadingByCode(bool loading) {
  loadingByCode_ = loading;
  if (_loadIndicator) {
    _loadIndicator->setHidden(!loading);
    if (loading)
      _loadIndicator->startAnimation();
    else
      _loadIndicator->stopAnimation();
  }
  if (_presetCodeTextField) _presetCodeTextField->setSelectable(!loading);
  if (_currentDialog) _currentDialog->setDisableControls(loading);
}

// Also from inside the loader's own answer: a loader does nothing after answering.
void SelectPostProcessViewController::releasePresetsLoader() {
  _presetsLoader.reset();
}

void SelectPostProcessViewController::presetsSharedLoaderRecievedPreset(
    PresetSharingHooks::Loader& loader, PresetPtr preset) {
  // Drops answers from an earlier loader, answers to no running request, and answers that come
  // after the dialog has closed.
  if (&loader != _presetsLoader.get() || !loadingByCode_ || !_currentDialog) return;
  // This destroys the loader that is calling, so `loader` must not be touched from here on. The
  // preset was passed by value and survives.
  closeCurrentDialog();
  // The lambda holds its own reference to the preset, so nothing else has to keep it during the
  // pause.
  foundation::MainThread::performAfter(
      kReceivedPresetDelay, [this, preset] { addPreset(preset); }, guard_, "receivedPreset");
}

void SelectPostProcessViewController::presetsSharedLoaderDidFailLoadPresetWithErrorMessage(
    PresetSharingHooks::Loader& loader, const std::string& message) {
  if (&loader != _presetsLoader.get() || !loadingByCode_ || !_currentDialog) return;
  // Frees the controls again but keeps the loader, which makes another attempt possible from the
  // same dialog.
  setLoadingByCode(false);
  // Shown as the loader worded it, without going through localized().
  if (_infoForDialog) _infoForDialog->setStringValue(message);
}
