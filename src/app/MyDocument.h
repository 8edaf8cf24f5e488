#pragma once

#include "platform/foundation/Error.h"
#include "platform/foundation/UndoManager.h"
#include "platform/foundation/Value.h"

#include <memory>
#include <optional>
#include <string>

class QuillframeViewController;

// The application's one document. It reads and writes no image data: the main window
// controller opens and saves the photo. It owns that controller and the one undo manager
// of the whole application, which it hands to the controller and to the preset manager.
class MyDocument {
public:
  static constexpr int kUnusedDocumentIOCode = -4;
  static constexpr const char* kUnusedDocumentIODomain = "NSOSStatusErrorDomain";

  MyDocument();
  ~MyDocument();
  MyDocument(const MyDocument&) = delete;
  MyDocument& operator=(const MyDocument&) = delete;

  // Created on first call, with the undo manager handed over.
  QuillframeViewController& quillframeViewController();
  bool hasWindowController() const { return _quillframeViewController != nullptr; }
  void makeWindowControllers();
  void showWindows();
  // The window controller is going away (its window closed for good).
  void removeWindowController(const QuillframeViewController* controller);
  // Whether the controller may close now; in plug-in mode it is closed without asking.
  bool shouldCloseWindowController(QuillframeViewController& controller);

  foundation::UndoManager& undoManager() { return undoManager_; }

  // Document-level writing is refused: saving goes through the window controller.
  std::optional<foundation::Data> dataOfType(const std::string& type,
                                             foundation::Error* error = nullptr) const;
  // Reads nothing and answers true, so that a document is made for a file opened before
  // any document exists; the window controller reads the photo itself.
  bool readFromData(const foundation::Data& data, const std::string& type,
                    foundation::Error* error = nullptr);
  // Print and page set-up are enabled only with a photo.
  bool validateUserInterfaceItem() const;

  void setFileName(const std::string& path) { fileName_ = path; }
  const std::string& fileName() const { return fileName_; }

private:
  foundation::UndoManager undoManager_;
  std::unique_ptr<QuillframeViewController> _quillframeViewController;
  std::string fileName_;
};
