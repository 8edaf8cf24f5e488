#pragma once

#include "platform/foundation/Error.h"
#include "platform/foundation/UndoManager.h"
#include "platform/foundation/Value.h"

#include <memory>
#include <optional>
#include <string>

class QPrinter;
class QRectF;
class QSizeF;
class QWidget;
class QuillframeViewController;

namespace app {
class DocumentEditor;
}

// The application's one document. It reads and writes no image data: its editor (the main
// window controller) opens and saves the photo. It owns that editor and the one undo
// manager of the whole application, which it hands to the editor and to the preset manager.
// It knows the editor only as an `app::DocumentEditor`.
class MyDocument {
public:
  // How the photo moved relative to its saved state.
  enum ChangeType { ChangeDone, ChangeUndone, ChangeRedone, ChangeCleared };

  static constexpr int kPrintErrorCode = -1;
  static constexpr const char* kPrintErrorDomain = "com.quorvel.mendora";
  static constexpr int kUnusedDocumentIOCode = -4;
  static constexpr const char* kUnusedDocumentIODomain = "NSOSStatusErrorDomain";

  MyDocument();
  ~MyDocument();
  MyDocument(const MyDocument&) = delete;
  MyDocument& operator=(const MyDocument&) = delete;

  // Created on first call, with the undo manager handed over.
  app::DocumentEditor& editor();
  // The main window behind the editor, for callers that drive it whole.
  QuillframeViewController& quillframeViewController();
  bool hasWindowController() const { return editor_ != nullptr; }
  void makeWindowControllers();
  void showWindows();
  // The window controller is going away (its window closed for good).
  void removeWindowController(const app::DocumentEditor* controller);
  // Whether the controller may close now; in plug-in mode it is closed without asking.
  bool shouldCloseWindowController(app::DocumentEditor& controller);

  foundation::UndoManager& undoManager() { return undoManager_; }

  // The change count: every undo step recorded or redone moves it away from the saved
  // state, every undo moves it back, and clearing (a save, a fresh photo, "Don't Save")
  // makes the photo on screen the saved one. The window's edited mark follows it.
  void updateChangeCount(ChangeType change);
  bool isDocumentEdited() const { return savedStateLost_ || changeCount_ != 0; }

  // Document-level writing is refused: saving goes through the window controller.
  std::optional<foundation::Data> dataOfType(const std::string& type,
                                             foundation::Error* error = nullptr) const;
  // Reads nothing and answers true, so that a document is made for a file opened before
  // any document exists; the window controller reads the photo itself.
  bool readFromData(const foundation::Data& data, const std::string& type,
                    foundation::Error* error = nullptr);
  // Print and page set-up are enabled only with a photo.
  bool validateUserInterfaceItem() const;

  // The printer settings kept for the document's print jobs (its print info).
  QPrinter& printInfo();
  // Page set-up and the print dialog, as sheets on `parent`; the print dialog offers the
  // page orientation among the printer's properties.
  void runPageLayout(QWidget* parent);
  void printDocument(QWidget* parent);
  // The least margin of a printed photo: half an inch, in points.
  static constexpr double kPrintMarginPoints = 36;
  // Prints the photo on one page, centred, scaled down to fit the printable area with the
  // same margin on all four sides. Without a photo nothing is printed and `error` says so.
  bool printImage(QPrinter& printer, foundation::Error* error = nullptr);
  // Where a photo of `imagePoints` (one point a pixel) lands on a page whose printable area
  // is `paintRect`: as large as it is, or smaller to fit, and centred.
  static QRectF printedImageRect(const QSizeF& imagePoints, const QRectF& paintRect);

  void setFileName(const std::string& path) { fileName_ = path; }
  const std::string& fileName() const { return fileName_; }

private:
  void undoManagerDidChange(foundation::UndoManager::Change change);

  foundation::UndoManager undoManager_;
  long changeCount_ = 0;
  // A new step was recorded while the saved state lay among the undone steps: it can no
  // longer be reached by undo or redo.
  bool savedStateLost_ = false;
  std::unique_ptr<app::DocumentEditor> editor_;
  std::unique_ptr<QPrinter> printInfo_;
  std::string fileName_;
};
