#pragma once

#include "app/QVWorkspace.h"
#include "platform/graphics/NSImage.h"

#include <memory>
#include <string>
#include <vector>

class MyDocument;
class QWidget;
class QuillframeViewController;

namespace appkit {
class Window;
}
namespace foundation {
class UndoManager;
}

namespace app {

// What the application's document and the document controller ask of the window that
// edits the document's photo: to show and close it, to keep its edited mark, to say whether
// the document may close or the application end, and to carry out the File and Edit menu
// commands by their action name. The main window implements it; the document side knows
// no more of that window than this. Main thread only.
class DocumentEditor {
public:
  using ImagePtr = std::shared_ptr<const graphics::NSImage>;

  virtual ~DocumentEditor() = default;

  // The program's editor, made for a new document.
  static std::unique_ptr<DocumentEditor> create();
  // The extensions of the files an editor opens (lower case, without the dot).
  static const std::vector<std::string>& readableFileTypes();
  // The main window itself, for callers that drive it whole.
  virtual QuillframeViewController& mainWindow() = 0;

  // ---- the window ----------------------------------------------------------------------------
  virtual appkit::Window* window() = 0;
  virtual void showWindow() = 0;
  virtual void close() = 0;
  // Puts a secondary window in the middle of the editor's window.
  virtual void centreOverWindow(QWidget& secondary) = 0;

  // ---- the document --------------------------------------------------------------------------
  virtual void setDocument(MyDocument* document) = 0;
  virtual void setUndoManager(foundation::UndoManager* undoManager) = 0;
  // The photo being edited; null while there is none.
  virtual ImagePtr image() = 0;
  virtual void setDocumentEdited(bool edited) = 0;
  virtual bool isDocumentEdited() const = 0;
  // A step still being recorded counts now: asked before deciding whether to save.
  virtual void recordPendingChanges() = 0;
  // Opens the file, asking to save an edited photo first.
  virtual void openWithSavingCurrentImageURL(const std::string& path) = 0;

  // ---- ending --------------------------------------------------------------------------------
  virtual bool shouldCloseDocument() = 0;
  virtual void closeDocumentWithSaving() = 0;
  virtual void closeApplication() = 0;

  // ---- commands ------------------------------------------------------------------------------
  // Whether the command named by its action ("saveMenuItemClick", "copy", ...) may run now.
  virtual bool validateUserInterfaceItem(const std::string& action) const = 0;
  // Runs a File or Edit menu command named by its action; unknown actions do nothing.
  virtual void performDocumentCommand(const std::string& action) = 0;
  virtual void exportToImageApplication(const QVWorkspace::ImageApplication& application) = 0;
  // Opens a web page in the desktop's browser, or says in the window why it could not.
  virtual void openWebPage(const std::string& address) = 0;
};

} // namespace app
