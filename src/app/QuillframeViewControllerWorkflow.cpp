// The save prompt, alerts, document state, and the steps of tools, saving and closing that
// opening relies on. Tool switching, saving and export fill these in as they arrive.
#include "app/LXDocumentController.h"
#include "app/MyDocument.h"
#include "app/QuillframeViewController.h"
#include "app/SelectPostProcessViewController.h"

#include "canvas/QVImageView.h"
#include "kit/QVButton.h"
#include "platform/foundation/UndoManager.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/services/QVSLocalization.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>

#include <map>

namespace {

using services::localized;

// The function-local static is built on first use, so no other static initialiser can find it
// unset. Until replaced, the handler calls QCoreApplication::exit(), which asks the event loop to
// stop and then returns to its caller.
std::function<void(int)>& processExitHandler() {
  static std::function<void(int)> handler = [](int status) { QCoreApplication::exit(status); };
  return handler;
}

} // namespace

void QuillframeViewController::setProcessExitHandler(std::function<void(int status)> handler) {
  // An empty function puts the default back instead of being stored, so close() can call the
  // handler without testing it.
  processExitHandler() =
      handler ? std::move(handler) : [](int status) { QCoreApplication::exit(status); };
}

// ---- alerts ------------------------------------------------------------------------------------

QMessageBox* QuillframeViewController::beginAlertSheet(const std::string& messageKey,
                                                       const std::string& infoKey,
                                                       const std::vector<std::string>& buttonKeys,
                                                       std::function<void(int answer)> completion) {
  auto* alert = new QMessageBox(window());
  alert->setIcon(QMessageBox::Warning);
  alert->setText(QString::fromStdString(localized(messageKey)));
  alert->setInformativeText(QString::fromStdString(localized(infoKey)));
  alert->setWindowModality(Qt::WindowModal);
  // The box deletes itself once closed, so a caller must not use the returned pointer after that.
  alert->setAttribute(Qt::WA_DeleteOnClose);
  std::vector<QPushButton*> buttons;
  for (const auto& key : buttonKeys)
    buttons.push_back(
        alert->addButton(QString::fromStdString(localized(key)), QMessageBox::AcceptRole));
  if (!buttons.empty()) alert->setDefaultButton(buttons.front());
  // Escape counts as the last button, so callers put the harmless choice last. A lone button gets
  // no explicit escape role here.
  if (buttons.size() > 1) alert->setEscapeButton(buttons.back());
  QObject::connect(alert, &QMessageBox::finished, alert,
                   [alert, buttons, completion = std::move(completion)](int) {
                     // The finished code is ignored: buttons added with custom text are told apart
                     // by pointer, and the position in buttons becomes the answer.
                     auto clicked =
                         std::find(buttons.begin(), buttons.end(), alert->clickedButton());
                     // If no listed button was clicked, the last one is assumed: with three keys
                     // that gives 3 - 1 = 2, the same answer as clicking the third. With no keys
                     // at all the answer is -1.
                     int answer = clicked == buttons.end() ? int(buttons.size()) - 1
                                                           : int(clicked - buttons.begin());
                     if (completion) completion(answer);
                   });
  currentAlert_ = alert;
  alert->open();
  return alert;
}

// ---- save prompt -------------------------------------------------------------------------------

void QuillframeViewController::saveDocumentIfUserNeededWithContinueSelector(
    Continuation continuation) {
  // The crop tool's apply button is disabled here once the crop tool is built.
  if (handOff_.isPluginMode()) {
    // In plugin mode nobody is asked; the work goes on as if Save had been chosen.
    alertDidEnd(SaveAnswerSave, continuation);
    return;
  }
  // The answer is an index into this list, so the order of the keys must agree with the SaveAnswer
  // values that alertDidEnd() switches on.
  beginAlertSheet("kStringSaveDialogText", "kStringSaveDialogAdditionalText",
                  {"Save", "Don't Save", "Cancel"},
                  [this, continuation](int answer) { alertDidEnd(answer, continuation); });
}

// Turns the prompt's answer into work. Saving hands the continuation on to saveRoad_, while not
// saving runs it through performContinuation() with no save in between.
void QuillframeViewController::alertDidEnd(int answer, Continuation continuation) {
  switch (answer) {
  case SaveAnswerSave:
    appkit::performAfter(*this, "saveImage", 0, [this, continuation] {
      // The continuation is stored before saveImage() starts, so it is already in place however
      // soon the save ends.
      saveRoad_.setContinuationAfterSaving(continuation);
      saveImage();
    });
    break;
  case SaveAnswerDontSave:
    // Only closing sets this on the shared controller; opening another image leaves it alone,
    // since the application carries on.
    if (continuation == Continuation::Close)
      LXDocumentController::sharedDocumentController().setNoNeedSaveDocument(true);
    // The edited state is cleared before the continuation is scheduled, so a close or open that
    // follows no longer sees the discarded changes as unsaved.
    clearDocumentEdited();
    appkit::performAfter(*this, "continuation", 0,
                         [this, continuation] { performContinuation(continuation); });
    break;
  default:
    break; // Cancel: the pending work is dropped
  }
}

void QuillframeViewController::performContinuation(Continuation continuation) {
  switch (continuation) {
  case Continuation::Close:
    close();
    break;
  case Continuation::OpenImageWhithSavedUrl:
    openImageWhithSavedUrl();
    break;
  case Continuation::OpenImageWhithSavedImage:
    openImageWhithSavedImage();
    break;
  case Continuation::None:
    break;
  }
}

// The flag is kept even when there is no window yet; only the window's own mark is skipped.
void QuillframeViewController::setDocumentEdited(bool edited) {
  edited_ = edited;
  if (window()) window()->setDocumentEdited(edited);
}

void QuillframeViewController::recordPendingChanges() {
  // Closes an automatic undo group that is still open, so its changes are recorded before anyone
  // asks whether the document was edited.
  if (_undoManager) _undoManager->closePendingAutomaticGroup();
}

void QuillframeViewController::clearDocumentEdited() {
  // With a document, its change count is what gets cleared; the flag is set directly only when
  // there is none.
  if (document_)
    document_->updateChangeCount(MyDocument::ChangeCleared);
  else
    setDocumentEdited(false);
}

namespace {

using Q = QuillframeViewController;
using DocumentCommands = std::map<std::string, std::function<void(Q&)>>;

// Forwarded to the effect browser, which shares the selected preset or loads one by code.
std::function<void(Q&)> browserCommand(void (SelectPostProcessViewController::*command)()) {
  // Looks the browser up each time the command runs, not when the table is built, and does nothing
  // if there is none.
  return [command](Q& window) {
    if (auto* browser = window.selectPostProcessViewController()) (browser->*command)();
  };
}

// The File and Edit menu's commands, named by their action as the menu names its items.
const DocumentCommands& documentCommands() {
  // Built once and shared by all windows, which is why each entry takes the window as an argument.
  // The two lambdas are there to supply an export constant that the plain entries do not need.
  static const DocumentCommands commands{
      {"importItemClick", &Q::importItemClick},
      {"saveMenuItemClick", &Q::saveMenuItemClick},
      {"saveImage", &Q::saveImage},
      {"exportToPhotoshopItemClick", &Q::exportToPhotoshopItemClick},
      {"exportToPhotoshopElementsItemClick", &Q::exportToPhotoshopElementsItemClick},
      {"exportToLightroomItemClick", &Q::exportToLightroomItemClick},
      {"exportToMendora", [](Q& window) { window.exportToMendora(Q::kExportMendora); }},
      {"exportToClaritor", [](Q& window) { window.exportToClaritor(Q::kExportClaritor); }},
      {"exportToIPhotoItemClick", &Q::exportToIPhotoItemClick},
      {"exportToApertureItemClick", &Q::exportToApertureItemClick},
      {"backupPresetsClick", &Q::backupPresetsClick},
      {"restorePresetsClick", &Q::restorePresetsClick},
      {"exportPresetMenuItemClick",
       browserCommand(&SelectPostProcessViewController::exportPresetMenuItemClick)},
      {"addPresetWithShareCodeClick",
       browserCommand(&SelectPostProcessViewController::addPresetWithShareCodeClick)},
      {"copy", &Q::copy},
      {"paste", &Q::paste}};
  return commands;
}

} // namespace

void QuillframeViewController::performDocumentCommand(const std::string& action) {
  // An unknown action is silently ignored; hasDocumentCommand() tells beforehand whether a name is
  // in the table.
  if (auto found = documentCommands().find(action); found != documentCommands().end())
    found->second(*this);
}

bool QuillframeViewController::hasDocumentCommand(const std::string& action) {
  return documentCommands().count(action) > 0;
}

// ---- tools -------------------------------------------------------------------------------------

// ---- saving and closing ------------------------------------------------------------------------

void QuillframeViewController::close() {
  if (closing_) return;
  // Set before any of the steps below, so a second call, even one made from within them, returns
  // at once and the session end and exit run once.
  closing_ = true;
  handOff_.endSession();
  if (isWindowLoaded()) window()->orderOut();
  foundation::UserDefaults::standardUserDefaults().synchronize();
  LXDocumentController::sharedDocumentController().documentWindowDidClose();
  // Comes last, after the defaults are synchronised and the controller has been told, because a
  // replaced handler might not return.
  processExitHandler()(kCloseExitStatus);
}

bool QuillframeViewController::windowShouldClose(appkit::Window&) {
  // Must come before the checks below, so that edits in a still open undo group count towards
  // them.
  recordPendingChanges();
  MyDocument* document = LXDocumentController::sharedDocumentController().document();
  // The document decides only if this is its own window controller. hasWindowController() is
  // tested first so the reference is not taken without one.
  if (document && document->hasWindowController() && &document->quillframeViewController() == this)
    return document->shouldCloseWindowController(*this);
  if (handOff_.isPluginMode() || !needSaveDocument()) {
    close();
    return true;
  }
  // Returning false keeps the window open while the save question is settled; a Close continuation
  // calls close() later.
  closeDocumentWithSaving();
  return false;
}
