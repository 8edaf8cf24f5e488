#pragma once

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class MyDocument;
class QAction;
class QMenu;
class QMessageBox;
class QuillframeViewController;

namespace app {
class DocumentEditor;
}

// The application's delegate and document controller. The application keeps one document
// at a time: a second untitled document is refused, and later opens reuse the existing
// document, whose main window replaces its photo. It also keeps the recent documents,
// routes the files the system asks it to open, and decides whether the application may
// end. Main thread only.
class LXDocumentController {
public:
  enum TerminateReply { TerminateCancel = 0, TerminateNow = 1 };
  enum class HelpPage { GettingStarted, VideoTutorials, CustomerSupport };

  static constexpr const char* kShouldTerminateNotification = "QVApplicationShouldTerminate";
  static constexpr const char* kShowTipsOnStartupKey = "kShowTipsOnStartup";
  static constexpr const char* kRecentDocumentsKey = "LXRecentDocumentPaths";
  static constexpr size_t kMaximumRecentDocumentCount = 10;
  static constexpr double kExitDelay = 0.1;

  // The one the application runs with.
  static LXDocumentController& sharedDocumentController();

  LXDocumentController();
  ~LXDocumentController();
  LXDocumentController(const LXDocumentController&) = delete;
  LXDocumentController& operator=(const LXDocumentController&) = delete;

  // ---- launch ------------------------------------------------------------------------------
  void applicationWillFinishLaunching();
  void applicationDidFinishLaunching();
  // Seeds "kShowTipsOnStartup" on first run; shows nothing and answers false.
  bool showWelcomeScreenIfNeeded();

  // ---- documents ---------------------------------------------------------------------------
  MyDocument* document() const { return document_.get(); }
  std::vector<MyDocument*> documents() const;
  // The existing document when there is one; in plug-in mode the host's image is opened.
  MyDocument* openUntitledDocumentAndDisplay(bool display, foundation::Error* error = nullptr);
  // Null, without an error, when a document exists.
  MyDocument* makeUntitledDocumentOfType(const std::string& type,
                                         foundation::Error* error = nullptr);
  // The Open command: the open panel, or the main window's start view when there is no
  // document yet.
  void openDocument();
  // Reuses the document (or makes it), then the main window opens the file, asking to save
  // an edited photo first.
  MyDocument* openDocumentWithContentsOfURL(const std::string& path, bool display,
                                            foundation::Error* error = nullptr);
  // The main window of the first document, or null.
  QuillframeViewController* currentDocumentController() const;
  // The same window as the document's editor, or null.
  app::DocumentEditor* currentEditor() const;
  // The main window has closed: the document goes with it.
  void documentWindowDidClose();

  // ---- recent documents --------------------------------------------------------------------
  // Most recent first; files that no longer exist are left out.
  std::vector<std::string> recentDocumentURLs() const;
  // Not recorded in plug-in mode.
  void noteNewRecentDocumentURL(const std::string& path);
  void clearRecentDocuments();

  // ---- termination -------------------------------------------------------------------------
  bool hasEditedDocuments() const { return false; }
  bool applicationShouldTerminateAfterLastWindowClosed() const { return true; }
  TerminateReply applicationShouldTerminate();
  // The Quit command: ends the application at once when allowed.
  void terminate();
  // The system asks the application to quit.
  void handleQuitEvent();
  void exitApp();
  // Inside the photo library the editor lives in the library's view: no window of the
  // application's may open beside it, where a Save would write the library's photo.
  void setEditorHosted(bool hosted) { editorHosted_ = hosted; }
  bool isEditorHosted() const { return editorHosted_; }
  bool noNeedSaveDocument() const { return _noNeedSaveDocument; }
  void setNoNeedSaveDocument(bool value) { _noNeedSaveDocument = value; }
  // What ends the application when it may end; tests replace it.
  static void setTerminationHandler(std::function<void()> handler);

  // ---- menus and help ----------------------------------------------------------------------
  QMenu* mainMenu();
  QAction* installPluginsMenuItem() const { return _installPluginsMenuItem; }
  // Says in the window that the package manager brings updates.
  void checkForUpdates();
  bool automaticallyChecksForUpdates() const { return automaticallyChecksForUpdates_; }
  // The configured address of a help page; empty when the deployment set none.
  static std::string addressOfHelpPage(HelpPage page);
  void showHelpPage(HelpPage page);
  void addHelpPageItem(QMenu* help, const char* title, HelpPage page);
  void showTipsWindow();
  // Whether the File or Edit menu item of `action` may act now: as the main window says,
  // and with no window only Open.
  bool validateMenuAction(const std::string& action);
  // The Export menu as it is about to show: the installed image editors and photo managers
  // first, then the items of applications that are installed.
  void rebuildExportMenu();
  // A random item of the update feed, or nothing for an empty feed.
  static std::optional<foundation::Value> bestValidUpdateInAppcast(const foundation::Array& items);

  // Closes the document without asking and forgets the recent documents' failure marks.
  void resetForTesting();

private:
  static constexpr int kMaximumModalUnwindingRounds = 20;

  static void removeAbandonedSaves();
  // Asks the running modal runs to end; false when none runs.
  static bool endModalRuns();
  void closeOnceModalRunsEnded(int roundsLeft);
  void buildMainMenu();
  void addPrintItems(QMenu* file);
  void validateItemsWhileShown(QMenu* menu);
  void removeInstallPluginsMenuItems();
  void rebuildRecentMenu();
  void runModalOpenPanel();

  std::unique_ptr<MyDocument> document_;
  std::unique_ptr<QMenu> mainMenu_;
  QPointer<QMenu> recentMenu_;
  QPointer<QMenu> exportMenu_;
  QPointer<QAction> _installPluginsMenuItem;
  bool _noNeedSaveDocument = false;
  bool editorHosted_ = false;
  // A notice over the main window (or alone without one); it goes when answered.
  QMessageBox* showNotice(const std::string& text, const std::string& details);

  bool automaticallyChecksForUpdates_ = false;
};
