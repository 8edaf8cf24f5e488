/*
 * Ties one undo manager to one editor and derives from them whether the photo has unsaved changes.
 * The undo manager reports each step to the document, which counts it and passes the edited state
 * on to the editor. The editor is made on first use and given the undo manager, which the shared
 * preset manager receives too; the destructor takes these links back. Closing asks the editor
 * first, except in plug-in mode. Printing takes the editor's current image and draws it on one
 * page with the printer settings kept here.
 */
#include "app/MyDocument.h"

#include "app/DocumentEditor.h"
#include "engine/CustomPresetsManager.h"
#include "engine/PostProcessesManager.h"
#include "platform/appkit/QtBridge.h"
#include "platform/appkit/Window.h"
#include "platform/services/QVSLocalization.h"
#include "platform/services/QVSPluginModeManager.h"

#include <QMessageBox>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>

#include <algorithm>
#include <cstdio>

namespace {

foundation::Error unusedDocumentIOError() {
  return {MyDocument::kUnusedDocumentIODomain, MyDocument::kUnusedDocumentIOCode,
          "The document does not read or write image data."};
}

foundation::Error printError() {
  return {MyDocument::kPrintErrorDomain, MyDocument::kPrintErrorCode,
          services::QVSLocalization::localizedStringForKey("Print error")};
}

} // namespace

MyDocument::MyDocument() {
  undoManager_.setChangeObserver(
      [this](foundation::UndoManager::Change change) { undoManagerDidChange(change); });
}

MyDocument::~MyDocument() {
  // The observer goes first, so that nothing during the teardown calls back into a half-destroyed
  // document. The shared managers are cleared only if they still hold this document's undo
  // manager; another document may have set its own since.
  undoManager_.setChangeObserver(nullptr);
  if (editor_) editor_->setUndoManager(nullptr);
  if (CustomPresetsManager::sharedCustomPresetsManager().undoManager() == &undoManager_)
    CustomPresetsManager::sharedCustomPresetsManager().setUndoManager(nullptr);
  // The window handed it to the effect manager too, which outlives every document.
  if (PostProcessesManager::sharedPostProcessesManager().undoManager() == &undoManager_)
    PostProcessesManager::sharedPostProcessesManager().setUndoManager(nullptr);
}

app::DocumentEditor& MyDocument::editor() {
  if (!editor_) {
    // `editor_` is set before the editor learns of its document, so a call back to `editor()` from
    // there finds it instead of making a second one. After `removeWindowController` the next call
    // makes a fresh editor.
    editor_ = app::DocumentEditor::create();
    editor_->setDocument(this);
    editor_->setUndoManager(&undoManager_);
    CustomPresetsManager::sharedCustomPresetsManager().setUndoManager(&undoManager_);
  }
  return *editor_;
}

QuillframeViewController& MyDocument::quillframeViewController() {
  return editor().mainWindow();
}

void MyDocument::undoManagerDidChange(foundation::UndoManager::Change change) {
  using Change = foundation::UndoManager::Change;
  switch (change) {
  case Change::Done:
    updateChangeCount(ChangeDone);
    break;
  case Change::Undone:
    updateChangeCount(ChangeUndone);
    break;
  case Change::Redone:
    updateChangeCount(ChangeRedone);
    break;
  }
}

void MyDocument::updateChangeCount(ChangeType change) {
  switch (change) {
  case ChangeDone:
    // A new step on top of undone ones drops them, and the saved state with them.
    if (changeCount_ < 0) savedStateLost_ = true;
    // Example: a photo is saved at 0 and undone once to -1. A new step brings the count to 0
    // again, although the photo is not the saved one; only `savedStateLost_` keeps it marked as
    // edited.
    ++changeCount_;
    break;
  case ChangeUndone:
    --changeCount_;
    break;
  case ChangeRedone:
    ++changeCount_;
    break;
  case ChangeCleared:
    // A step still being recorded (an apply that a save waited for) belongs to what is
    // saved: it is counted first, then cleared with the rest.
    undoManager_.closePendingAutomaticGroup();
    // Closing the group can come back into this method through the observer and change both
    // fields, so both are reset after it.
    changeCount_ = 0;
    savedStateLost_ = false;
    break;
  }
  if (editor_) editor_->setDocumentEdited(isDocumentEdited());
}

void MyDocument::makeWindowControllers() {
  editor();
}

void MyDocument::showWindows() {
  editor().showWindow();
}

void MyDocument::removeWindowController(const app::DocumentEditor* controller) {
  // This destroys the editor, so the caller must not use `controller` afterwards. Any other
  // controller is ignored.
  if (controller == editor_.get()) editor_.reset();
}

bool MyDocument::shouldCloseWindowController(app::DocumentEditor& controller) {
  // A controller that is not the document's own is refused and left open. When the answer is true,
  // `close()` has already been called here.
  if (&controller != editor_.get()) return false;
  if (services::QVSPluginModeManager::sharedManager().isPluginMode()) {
    controller.close();
    return true;
  }
  if (!controller.shouldCloseDocument()) return false;
  controller.close();
  return true;
}

std::optional<foundation::Data> MyDocument::dataOfType(const std::string&,
                                                       foundation::Error* error) const {
  if (error) *error = unusedDocumentIOError();
  return std::nullopt;
}

bool MyDocument::readFromData(const foundation::Data&, const std::string&,
                              foundation::Error* error) {
  if (error) *error = unusedDocumentIOError();
  return true;
}

bool MyDocument::validateUserInterfaceItem() const {
  // Looks at `editor_` directly rather than through `editor()`, so that asking does not create an
  // editor.
  return editor_ && editor_->image() != nullptr;
}

// ---- printing ----------------------------------------------------------------------------------

QPrinter& MyDocument::printInfo() {
  // Made on first use and then kept, so what the user picks in page set-up still holds in the
  // print dialog.
  if (!printInfo_) printInfo_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
  return *printInfo_;
}

void MyDocument::runPageLayout(QWidget* parent) {
  if (!validateUserInterfaceItem()) return;
  auto* dialog = new QPageSetupDialog(&printInfo(), parent);
  // `open()` returns at once and the dialog outlives this method, so it deletes itself when
  // closed.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->open();
}

void MyDocument::printDocument(QWidget* parent) {
  if (!validateUserInterfaceItem()) return;
  auto* dialog = new QPrintDialog(&printInfo(), parent);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  // The photo takes exactly one page, so choosing a range, a selection or the current page would
  // mean nothing.
  dialog->setOption(QAbstractPrintDialog::PrintPageRange, false);
  dialog->setOption(QAbstractPrintDialog::PrintSelection, false);
  dialog->setOption(QAbstractPrintDialog::PrintCurrentPage, false);
  dialog->setOption(QAbstractPrintDialog::PrintShowPageSize, true);
  QObject::connect(dialog, qOverload<>(&QDialog::accepted), dialog, [this] {
    foundation::Error error;
    if (!printImage(printInfo(), &error)) {
      std::fprintf(stderr, "Lumiscope Pro: printing failed: %s\n", error.message.c_str());
      // Said where the user is looking, not only on the terminal.
      QMessageBox::warning(editor_ ? editor_->window() : nullptr, "Print",
                           QString::fromStdString(error.message));
    }
  });
  dialog->open();
}

QRectF MyDocument::printedImageRect(const QSizeF& imagePoints, const QRectF& paintRect) {
  if (imagePoints.isEmpty() || paintRect.isEmpty()) return {};
  // The 1.0 keeps a small photo from being enlarged. Example: 4000 by 3000 on an area of 540 by
  // 720 gives min(1, 0.135, 0.24) = 0.135, so 540 by 405, placed at (0, 157.5).
  const double scale = std::min(
      {1.0, paintRect.width() / imagePoints.width(), paintRect.height() / imagePoints.height()});
  const QSizeF size = imagePoints * scale;
  return {paintRect.center() - QPointF(size.width() / 2, size.height() / 2), size};
}

bool MyDocument::printImage(QPrinter& printer, foundation::Error* error) {
  QImage picture;
  if (editor_ && editor_->image()) picture = appkit::toQImage(*editor_->image());
  // Covers a document without an editor, an editor without a photo, and an image that could not be
  // converted.
  if (picture.isNull()) {
    if (error) *error = printError();
    return false;
  }
  // The job (and a PDF's Title) carries the photo's name.
  if (editor_ && editor_->window())
    printer.setDocName(QString::fromStdString(editor_->window()->title()));
  // One margin for all four sides: the widest strip the printer cannot print on, and never
  // less than a border of its own (a PDF or a borderless printer would take the edge).
  QPageLayout layout = printer.pageLayout();
  // The unit is set first, because the minimum margins are read, and the new ones written, in the
  // layout's current unit. Strips of 12, 12, 12 and 50 points give 50 on all four sides; strips
  // all under 36 give 36.
  layout.setUnits(QPageLayout::Point);
  const QMarginsF unprintable = layout.minimumMargins();
  const double margin = std::max({kPrintMarginPoints, unprintable.left(), unprintable.top(),
                                  unprintable.right(), unprintable.bottom()});
  layout.setMargins(QMarginsF(margin, margin, margin, margin));
  // The layout has to be in place before the painter begins, since a running print job keeps the
  // one it started with.
  printer.setPageLayout(layout);

  QPainter painter;
  if (!painter.begin(&printer)) {
    if (error) *error = printError();
    return false;
  }
  // Work in points from the printable area's corner, as the photo's size is given.
  const QRectF paintPoints = printer.pageLayout().paintRect(QPageLayout::Point);
  // A point is 1/72 inch: at 600 dots per inch the painter is scaled by 8.33, and the code below
  // can go on in points.
  const double pixelsPerPoint = printer.resolution() / 72.0;
  painter.scale(pixelsPerPoint, pixelsPerPoint);
  const QRectF target =
      printedImageRect(QSizeF(picture.size()), QRectF(QPointF(0, 0), paintPoints.size()));
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(target, picture);
  return painter.end();
}
