/*
 * Runs the application around a single document: launch, opening, recent files, menus, help and
 * quitting. Each way of opening a file ends in openDocumentWithContentsOfURL(), which makes the
 * document if there is none and hands the path to its editor. Most document commands travel as
 * action names, checked by validateMenuAction() and then passed to the editor that currentEditor()
 * finds. Quitting has two entrances: terminate() asks applicationShouldTerminate() and runs a
 * replaceable handler, while exitApp() first unwinds modal runs over several delayed rounds. While
 * editorHosted_ is set, the methods that open documents do nothing.
 */
#include "app/LXDocumentController.h"

#include "app/DocumentEditor.h"
#include "app/DocumentSaveRoad.h"
#include "app/MyDocument.h"
#include "app/QVWorkspace.h"
#include "kit/DeploymentPages.h"
#include "kit/QVTipsWindowController.h"
#include "kit/Shuffle.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/DeferredTarget.h"
#include "platform/appkit/Window.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/ReplacementFile.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/services/QVDockstrip.h"
#include "platform/services/QVPushNotification.h"
#include "platform/services/QVSPluginModeManager.h"
#include "platform/services/QVStatistics.h"
#include "platform/services/VAZozuvadAzazi.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>

namespace {

// Names the Export menu items of the installed image editors and photo managers.
constexpr const char* kExportToImageApplicationAction = "exportToImageApplication";

// Held in a function so that the default exists before the first use, whichever of terminate() and
// setTerminationHandler() comes first.
std::function<void()>& terminationHandler() {
  static std::function<void()> handler = [] { QCoreApplication::exit(0); };
  return handler;
}

bool isPluginMode() {
  return services::QVSPluginModeManager::sharedManager().isPluginMode();
}

// Relative paths are taken from the working directory and tidied as text only: with /home/u
// current, "a/../b.png" becomes "/home/u/b.png". Symbolic links are not followed, so two links to
// one file remain two paths. If the directory cannot be had, the path comes back unchanged.
std::string absolutePath(const std::string& path) {
  std::error_code ec;
  auto absolute = std::filesystem::absolute(path, ec);
  return ec ? path : absolute.lexically_normal().string();
}

// The guard that drops the delayed close when the controller goes away first.
foundation::MainThread::Guard& exitGuard() {
  static foundation::MainThread::Guard guard;
  return guard;
}

} // namespace

LXDocumentController& LXDocumentController::sharedDocumentController() {
  static LXDocumentController* controller = new LXDocumentController; // lives to the end
  return *controller;
}

LXDocumentController::LXDocumentController() = default;

LXDocumentController::~LXDocumentController() = default;

// ---- launch ----------------------------------------------------------------------------------

void LXDocumentController::applicationWillFinishLaunching() {
  removeAbandonedSaves();
  buildMainMenu();
  // Updates come through the system's package manager: the program checks for none itself.
  automaticallyChecksForUpdates_ = false;
  services::VAZozuvadAzazi::reportAsRun();
}

// What saves of the settings and presets left half-written when a run was killed.
void LXDocumentController::removeAbandonedSaves() {
  const std::string settings =
      std::filesystem::path(foundation::UserDefaults::standardFilePath()).parent_path().string();
  foundation::ReplacementFile::removeStaleTemporaryFiles(settings);
  if (auto support = foundation::Bundle::mainBundle().applicationSupportDirectory())
    foundation::ReplacementFile::removeStaleTemporaryFiles(*support);
}

// Must follow applicationWillFinishLaunching(), which builds the menu: without it there is no
// plug-in item yet for plug-in mode to take out.
void LXDocumentController::applicationDidFinishLaunching() {
  services::QVPushNotification::start({});
  services::QVStatistics::start();
  services::QVDockstrip::start();
  // Skinned buttons here centre their titles themselves; no process-wide offset is set.
  if (isPluginMode()) removeInstallPluginsMenuItems();
}

bool LXDocumentController::showWelcomeScreenIfNeeded() {
  auto& defaults = foundation::UserDefaults::standardUserDefaults();
  // Written only when the key is absent, so a user's stored false survives later launches.
  if (!defaults.hasKey(kShowTipsOnStartupKey)) {
    defaults.setBool(true, kShowTipsOnStartupKey);
    defaults.synchronize();
  }
  return false;
}

// ---- documents -------------------------------------------------------------------------------

std::vector<MyDocument*> LXDocumentController::documents() const {
  if (!document_) return {};
  return {document_.get()};
}

// In plug-in mode the host's image comes first and is opened even when a document exists.
// Otherwise an existing document is returned as it is, without showing its windows again, and only
// a missing one is made.
MyDocument* LXDocumentController::openUntitledDocumentAndDisplay(bool display,
                                                                 foundation::Error* error) {
  if (editorHosted_) return nullptr;
  showWelcomeScreenIfNeeded();
  std::string hostImage = services::QVSPluginModeManager::sharedManager().imagePath();
  if (isPluginMode() && !hostImage.empty())
    return openDocumentWithContentsOfURL(hostImage, display, error);
  if (document_) return document_.get();
  MyDocument* document = makeUntitledDocumentOfType("", error);
  if (!document) return nullptr;
  document->makeWindowControllers();
  if (display) document->showWindows();
  return document;
}

// Keeps the rule of one document: null means that one already exists, not that making it failed.
// Neither the type nor the error argument is used.
MyDocument* LXDocumentController::makeUntitledDocumentOfType(const std::string&,
                                                             foundation::Error*) {
  if (document_) return nullptr;
  document_ = std::make_unique<MyDocument>();
  return document_.get();
}

void LXDocumentController::openDocument() {
  if (editorHosted_) return;
  // The first call only brings up an empty document; the file panel appears once there is one.
  if (!document_) {
    openUntitledDocumentAndDisplay(true);
    return;
  }
  runModalOpenPanel();
}

MyDocument* LXDocumentController::openDocumentWithContentsOfURL(const std::string& path,
                                                                bool display,
                                                                foundation::Error* error) {
  if (editorHosted_) return nullptr;
  std::string file = absolutePath(path);
  if (!document_) {
    // A new document is given empty contents and then its window controllers before anything asks
    // for its editor, the same condition that currentEditor() tests.
    makeUntitledDocumentOfType("", error);
    document_->readFromData({}, "", nullptr);
    document_->makeWindowControllers();
    // A window just made has not been shown yet, so the caller's wish is overridden here; for an
    // existing document `display` decides.
    display = true;
  }
  if (display) document_->showWindows();
  document_->editor().openWithSavingCurrentImageURL(file);
  return document_.get();
}

QuillframeViewController* LXDocumentController::currentDocumentController() const {
  app::DocumentEditor* editor = currentEditor();
  return editor ? &editor->mainWindow() : nullptr;
}

// A document without a window controller counts as having no editor. Callers test for null and
// then either do nothing or take their path for no open window.
app::DocumentEditor* LXDocumentController::currentEditor() const {
  if (!document_ || !document_->hasWindowController()) return nullptr;
  return &document_->editor();
}

void LXDocumentController::documentWindowDidClose() {
  // The window controller may be the caller: let its call unwind first.
  if (!document_) return;
  // The pointer is kept only for comparison: if the document has been dropped or replaced by the
  // time the call runs, the test fails and the current one is left alone.
  MyDocument* closing = document_.get();
  foundation::MainThread::perform([this, closing] {
    if (document_.get() == closing) document_.reset();
  });
}

void LXDocumentController::runModalOpenPanel() {
  app::DocumentEditor* controller = currentEditor();
  QWidget* parent = controller ? controller->window() : nullptr;
  auto* panel = new QFileDialog(parent, "Open");
  panel->setOption(QFileDialog::DontUseNativeDialog);
  panel->setFileMode(QFileDialog::ExistingFile);
  QStringList patterns;
  // Each type goes in twice, so "png" yields *.png and *.PNG, for file systems that tell the cases
  // apart.
  for (const auto& type : app::DocumentEditor::readableFileTypes())
    patterns << QString("*.%1").arg(QString::fromStdString(type))
             << QString("*.%1").arg(QString::fromStdString(type).toUpper());
  panel->setNameFilter(QString("Images (%1)").arg(patterns.join(' ')));
  panel->setAttribute(Qt::WA_DeleteOnClose);
  QObject::connect(panel, &QFileDialog::fileSelected, [this](const QString& file) {
    openDocumentWithContentsOfURL(file.toStdString(), true);
  });
  // open() returns at once; the choice arrives later through fileSelected, which is why the panel
  // lives on the heap and deletes itself when closed.
  panel->open();
}

// ---- recent documents ------------------------------------------------------------------------

std::vector<std::string> LXDocumentController::recentDocumentURLs() const {
  std::vector<std::string> paths;
  auto stored = foundation::UserDefaults::standardUserDefaults().arrayForKey(kRecentDocumentsKey);
  for (const auto& value : stored) {
    const std::string* path = value.asString();
    std::error_code ec;
    if (path && std::filesystem::is_regular_file(*path, ec)) paths.push_back(*path);
  }
  return paths;
}

// Puts the path first and drops its older entry: noting b on the list a, b, c stores b, a, c. The
// path is made absolute first, so that a relative spelling matches the stored one. Since the old
// list is read through recentDocumentURLs(), files that have vanished are dropped from storage
// here too.
void LXDocumentController::noteNewRecentDocumentURL(const std::string& path) {
  if (isPluginMode() || path.empty()) return;
  std::string file = absolutePath(path);
  foundation::Array updated{file};
  // The new entry already counts towards the limit, so at most kMaximumRecentDocumentCount - 1
  // older ones follow it.
  for (const auto& existing : recentDocumentURLs())
    if (existing != file && updated.size() < kMaximumRecentDocumentCount)
      updated.push_back(existing);
  auto& defaults = foundation::UserDefaults::standardUserDefaults();
  defaults.setObject(updated, kRecentDocumentsKey);
  defaults.synchronize();
  rebuildRecentMenu();
}

void LXDocumentController::clearRecentDocuments() {
  auto& defaults = foundation::UserDefaults::standardUserDefaults();
  defaults.removeObjectForKey(kRecentDocumentsKey);
  defaults.synchronize();
  rebuildRecentMenu();
}

// ---- termination -----------------------------------------------------------------------------

LXDocumentController::TerminateReply LXDocumentController::applicationShouldTerminate() {
  foundation::NotificationCenter::defaultCenter().post(kShouldTerminateNotification);
  app::DocumentEditor* controller = currentEditor();
  if (!controller) return TerminateNow;
  // Comes before the edited test so that changes still pending can count as edits.
  controller->recordPendingChanges();
  if (controller->isDocumentEdited() && !_noNeedSaveDocument) {
    controller->closeDocumentWithSaving();
    return TerminateCancel;
  }
  appkit::Window* modal = appkit::Application::sharedApplication().modalWindow();
  // The null test matters: without a modal window there is nothing to compare, and the normal
  // close below applies.
  if (modal && modal == controller->window()) return TerminateNow;
  controller->closeDocumentWithSaving();
  return TerminateCancel;
}

void LXDocumentController::terminate() {
  if (applicationShouldTerminate() == TerminateNow) terminationHandler()();
}

void LXDocumentController::handleQuitEvent() {
  exitApp();
}

// The runs are stopped at once, but the close is only scheduled, because stopped runs return only
// after control goes back to their own loops.
void LXDocumentController::exitApp() {
  endModalRuns();
  closeOnceModalRunsEnded(kMaximumModalUnwindingRounds);
}

// Modal runs nest: a run stops only once the runs above it have returned, so each round
// stops the innermost window run; alerts asked with a loop of their own are dismissed as
// their Cancel or Escape answers them.
bool LXDocumentController::endModalRuns() {
  bool running = false;
  auto& application = appkit::Application::sharedApplication();
  if (application.isRunningModal()) {
    application.stopModal();
    running = true;
  }
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* dialog = qobject_cast<QDialog*>(widget);
    // Only application-modal dialogs count. Those shown with open(), such as the file panel and
    // the notices, are window-modal and so do not hold up the close.
    if (!dialog || !dialog->isVisible() || dialog->windowModality() != Qt::ApplicationModal)
      continue;
    dialog->reject();
    running = true;
  }
  return running;
}

// The close waits until the modal runs have returned: the window's alerts live on their
// callers' stacks while they run. A run that will not end does not keep the close waiting.
void LXDocumentController::closeOnceModalRunsEnded(int roundsLeft) {
  foundation::MainThread::performAfter(
      kExitDelay,
      [this, roundsLeft] {
        // The count is tested first, so the last round goes straight to the close without stopping
        // anything more. Starting from 2, the callback runs at most three times, with 2, 1 and 0
        // left.
        if (roundsLeft > 0 && endModalRuns()) {
          closeOnceModalRunsEnded(roundsLeft - 1);
          return;
        }
        // An open editor closes the application itself; terminate() serves only when there is
        // none.
        if (app::DocumentEditor* controller = currentEditor())
          controller->closeApplication();
        else
          terminate();
      },
      exitGuard(), "exitApp");
}

// An empty function puts back the default, so terminate() can call the handler without testing it.
void LXDocumentController::setTerminationHandler(std::function<void()> handler) {
  terminationHandler() = handler ? std::move(handler) : [] { QCoreApplication::exit(0); };
}

// ---- menus and help --------------------------------------------------------------------------

QMenu* LXDocumentController::mainMenu() {
  if (!mainMenu_) buildMainMenu();
  return mainMenu_.get();
}

void LXDocumentController::buildMainMenu() {
  // Both mainMenu() and the launch may call this; the first call builds the menu and later ones
  // leave it alone.
  if (mainMenu_) return;
  mainMenu_ = std::make_unique<QMenu>();
  QMenu* app = mainMenu_->addMenu("Lumiscope Pro");
  app->addAction("Check for Updates...", [this] { checkForUpdates(); });
  _installPluginsMenuItem = app->addAction("Install Plug-ins...", [] {
    // Offered by the plug-in installation once the host plug-ins are built.
  });
  // This separator must stay directly after the plug-in item: removeInstallPluginsMenuItems()
  // takes out whatever follows that item along with it.
  app->addSeparator();
  app->addAction("Quit Lumiscope Pro", [this] { terminate(); })->setShortcut(QKeySequence::Quit);

  QMenu* file = mainMenu_->addMenu("File");
  QAction* openItem = file->addAction("Open...", [this] {
    if (validateMenuAction("openImage")) openDocument();
  });
  openItem->setShortcut(QKeySequence::Open);
  openItem->setObjectName("openImage");
  recentMenu_ = file->addMenu("Open Recent");
  rebuildRecentMenu();
  QAction* closeItem = file->addAction("Close", [this] {
    if (auto* controller = currentEditor()) controller->window()->performClose();
  });
  closeItem->setShortcut(QKeySequence::Close);
  // Saving and export; each item is named after its action, which menu validation reads.
  auto command = [this](QMenu* menu, const char* title, const char* action) {
    QAction* item = menu->addAction(title, [this, action = std::string(action)] {
      auto* controller = currentEditor();
      if (controller && validateMenuAction(action)) controller->performDocumentCommand(action);
    });
    item->setObjectName(action);
    return item;
  };
  using Road = app::DocumentSaveRoad;
  QAction* importItem = command(file, "Import from Camera...", "importItemClick");
  // command() appends at the end, so the item is taken out and put back before Close. The menu
  // then begins Open, Open Recent, Import, Close.
  file->removeAction(importItem);
  file->insertAction(closeItem, importItem);
  command(file, "Save", "saveMenuItemClick")->setShortcut(QKeySequence::Save);
  command(file, "Save As...", "saveImage")->setShortcut(QKeySequence::SaveAs);
  QMenu* exportMenu = file->addMenu("Export");
  exportMenu->menuAction()->setObjectName("exportSubmenu");
  command(exportMenu, Road::kExportPhotoshop, "exportToPhotoshopItemClick");
  command(exportMenu, Road::kExportPhotoshopElements, "exportToPhotoshopElementsItemClick");
  // Named after its title and never greyed, as the Export menu's rebuild expects.
  exportMenu->addAction(Road::kExportLightroom, [this] {
    if (auto* controller = currentEditor())
      controller->performDocumentCommand("exportToLightroomItemClick");
  });
  command(exportMenu, Road::kExportMendora, "exportToMendora");
  command(exportMenu, Road::kExportClaritor, "exportToClaritor");
  command(exportMenu, "iPhoto", "exportToIPhotoItemClick");
  command(exportMenu, "Aperture", "exportToApertureItemClick");
  exportMenu_ = exportMenu;
  // Rebuilt at each opening, so that applications installed or removed while the program runs are
  // noticed.
  QObject::connect(exportMenu, &QMenu::aboutToShow, exportMenu, [this] { rebuildExportMenu(); });
  rebuildExportMenu();
  command(file, "Back Up Presets...", "backupPresetsClick");
  command(file, "Restore Presets...", "restorePresetsClick");
  command(file, "Share Preset...", "exportPresetMenuItemClick");
  command(file, "Add Preset with Code...", "addPresetWithShareCodeClick");
  addPrintItems(file);

  validateItemsWhileShown(file);

  QMenu* edit = mainMenu_->addMenu("Edit");
  command(edit, "Copy", "copy")->setShortcut(QKeySequence::Copy);
  command(edit, "Paste", "paste")->setShortcut(QKeySequence::Paste);
  validateItemsWhileShown(edit);

  QMenu* view = mainMenu_->addMenu("View");
  view->addMenu("Background")->setObjectName("Background");

  QMenu* help = mainMenu_->addMenu("Help");
  help->addAction("Show Tips", [this] { showTipsWindow(); });
  addHelpPageItem(help, "Getting Started", HelpPage::GettingStarted);
  addHelpPageItem(help, "Video Tutorials", HelpPage::VideoTutorials);
  addHelpPageItem(help, "Customer Support", HelpPage::CustomerSupport);
}

// Shown only where the installation names a page: a link to nowhere is no help.
void LXDocumentController::addHelpPageItem(QMenu* help, const char* title, HelpPage page) {
  QAction* item = help->addAction(title, [this, page] { showHelpPage(page); });
  // Run once now and again whenever the Help menu opens, so the item follows the configured
  // address. Using the item as the connection's context ends the connection with the item.
  auto follow = [item, page] { item->setVisible(!addressOfHelpPage(page).empty()); };
  follow();
  QObject::connect(help, &QMenu::aboutToShow, item, follow);
}

// The document's print items, enabled only while it holds a photo.
void LXDocumentController::addPrintItems(QMenu* file) {
  file->addSeparator();
  // The step is a pointer to a MyDocument method, applied to whichever document exists when the
  // item is chosen; binding the document here would leave the item pointing at one since closed.
  auto documentCommand = [this](QMenu* menu, const char* title, const char* action,
                                void (MyDocument::*step)(QWidget*)) {
    QAction* item = menu->addAction(title, [this, step] {
      if (!document_ || !document_->hasWindowController()) return;
      (document_.get()->*step)(document_->editor().window());
    });
    item->setObjectName(action);
    return item;
  };
  documentCommand(file, "Page Setup...", "runPageLayout", &MyDocument::runPageLayout);
  documentCommand(file, "Print...", "printDocument", &MyDocument::printDocument)
      ->setShortcut(QKeySequence::Print);
  QObject::connect(file, &QMenu::aboutToShow, file, [this, file] {
    const bool printable = document_ && document_->validateUserInterfaceItem();
    for (QAction* item : file->actions())
      if (item->objectName() == "runPageLayout" || item->objectName() == "printDocument")
        item->setEnabled(printable);
  });
}

// Without an editor only "openImage" is valid, since opening is what creates the document: "copy"
// gives false, "openImage" true. With an editor the answer is the editor's.
bool LXDocumentController::validateMenuAction(const std::string& action) {
  app::DocumentEditor* controller = currentEditor();
  if (!controller) return action == "openImage";
  return controller->validateUserInterfaceItem(action);
}

// Items named after their action are greyed as the main window validates them while their
// menu is open; closed, their shortcuts reach the same check before acting.
void LXDocumentController::validateItemsWhileShown(QMenu* menu) {
  // addPrintItems() sets these two from its own handler on the same signal; leaving them out keeps
  // the two handlers from overwriting each other.
  static const std::set<std::string> validatedElsewhere{"runPageLayout", "printDocument"};
  // Submenus named after an action (Export, Share) are greyed as a whole.
  auto validated = [](QAction* item) {
    return !item->objectName().isEmpty() &&
           !validatedElsewhere.count(item->objectName().toStdString());
  };
  QObject::connect(menu, &QMenu::aboutToShow, menu, [this, menu, validated] {
    for (QAction* item : menu->actions())
      if (validated(item)) item->setEnabled(validateMenuAction(item->objectName().toStdString()));
  });
  // Qt does not fire the shortcut of a disabled action. Were the items left greyed, a command that
  // was invalid when the menu last opened would stay dead after it became valid.
  QObject::connect(menu, &QMenu::aboutToHide, menu, [menu, validated] {
    for (QAction* item : menu->actions())
      if (validated(item)) item->setEnabled(true);
  });
}

// Brings the Export menu in line with what is installed: drops the items it added last time, shows
// or hides the fixed ones, then puts the found applications at the top. The shared object name is
// how a later run recognises its own items.
void LXDocumentController::rebuildExportMenu() {
  if (!exportMenu_) return;
  // actions() returns a copy of the list, so taking items out of the menu does not disturb the
  // loop.
  for (QAction* item : exportMenu_->actions())
    if (item->objectName() == kExportToImageApplicationAction) {
      exportMenu_->removeAction(item);
      // The item leaves the menu at once but is destroyed from the event loop, so code still
      // running on its behalf does not lose it.
      item->deleteLater();
    }
  // Items for applications of another platform show only where such an application exists.
  static const std::map<std::string, std::vector<std::string>> platformItems{
      {"exportToPhotoshopItemClick", {"com.adobe.Photoshop"}},
      {"exportToPhotoshopElementsItemClick", {"com.adobe.PhotoshopElements"}},
      {app::DocumentSaveRoad::kExportLightroom,
       {"com.adobe.Lightroom5", "com.adobe.Lightroom4", "com.adobe.Lightroom3"}},
      {"exportToIPhotoItemClick", {"com.apple.iPhoto"}},
      {"exportToApertureItemClick", {"com.apple.Aperture"}}};
  for (QAction* item : exportMenu_->actions()) {
    // The Lightroom item has no object name, so its title is the key, matching the
    // kExportLightroom entry above.
    const std::string key = item->objectName().isEmpty() ? item->text().toStdString()
                                                         : item->objectName().toStdString();
    // One installed identifier is enough: Lightroom shows if only "com.adobe.Lightroom4" is
    // present. Items missing from the table keep their visibility.
    if (auto found = platformItems.find(key); found != platformItems.end())
      item->setVisible(std::any_of(found->second.begin(), found->second.end(),
                                   app::QVWorkspace::isApplicationInstalled));
  }
  // Everything new goes in before this one item, which keeps the order of the list: applications A
  // and B give A, B, separator, then the fixed items. For an empty menu it is null, and
  // insertAction() then appends.
  QAction* first = exportMenu_->actions().isEmpty() ? nullptr : exportMenu_->actions().front();
  std::vector<app::QVWorkspace::ImageApplication> applications =
      app::QVWorkspace::imageApplications();
  for (const auto& application : applications) {
    auto* item = new QAction(QString::fromStdString(application.name), exportMenu_);
    item->setObjectName(kExportToImageApplicationAction);
    item->setData(QString::fromStdString(application.identifier));
    // The application is captured by value, as the vector it comes from is gone when the item is
    // clicked.
    QObject::connect(item, &QAction::triggered, item, [this, application] {
      if (auto* controller = currentEditor()) controller->exportToImageApplication(application);
    });
    exportMenu_->insertAction(first, item);
  }
  if (!applications.empty()) {
    QAction* separator = new QAction(exportMenu_);
    separator->setSeparator(true);
    // The separator carries the same name so that the next rebuild removes it too; otherwise one
    // more would gather at each opening.
    separator->setObjectName(kExportToImageApplicationAction);
    exportMenu_->insertAction(first, separator);
  }
}

// Searches the submenus for the one that has the item and removes it with its neighbour: from
// Check, Install, separator, Quit, the index is 1, entries 1 and 2 go, and Check and Quit remain.
// removeAction() does not delete, so a second call finds the item in no menu and changes nothing.
void LXDocumentController::removeInstallPluginsMenuItems() {
  if (!_installPluginsMenuItem) return;
  for (QMenu* menu : mainMenu_->findChildren<QMenu*>()) {
    QList<QAction*> actions = menu->actions();
    qsizetype index = actions.indexOf(_installPluginsMenuItem.data());
    if (index < 0) continue;
    menu->removeAction(actions[index]);
    // The index still fits after the first removal because `actions` is a copy taken before it;
    // the bound covers an item that is last in its menu.
    if (index + 1 < actions.size()) menu->removeAction(actions[index + 1]);
    return;
  }
}

void LXDocumentController::rebuildRecentMenu() {
  if (!recentMenu_) return;
  recentMenu_->clear();
  for (const auto& path : recentDocumentURLs()) {
    // Only the file name is shown, while the action keeps the full path, so two entries that look
    // alike still open different files.
    QString name = QString::fromStdString(std::filesystem::path(path).filename().string());
    recentMenu_->addAction(name, [this, path] { openDocumentWithContentsOfURL(path, true); });
  }
  recentMenu_->addSeparator();
  recentMenu_->addAction("Clear Menu", [this] { clearRecentDocuments(); });
}

void LXDocumentController::checkForUpdates() {
  showNotice("Lumiscope Pro is updated by your system's package manager.",
             "Your distribution's software updater brings new versions; the program does not "
             "check for them itself.");
}

// Returns while the notice is still on screen. The box deletes itself when closed, so the returned
// pointer must not be kept beyond that.
QMessageBox* LXDocumentController::showNotice(const std::string& text, const std::string& details) {
  app::DocumentEditor* controller = currentEditor();
  auto* box =
      new QMessageBox(QMessageBox::Information, "Lumiscope Pro", QString::fromStdString(text),
                      QMessageBox::Ok, controller ? controller->window() : nullptr);
  box->setInformativeText(QString::fromStdString(details));
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();
  return box;
}

// A page with no configured address gives an empty string, which addHelpPageItem() reads as a
// reason to hide its item and showHelpPage() as a reason to show a notice.
std::string LXDocumentController::addressOfHelpPage(HelpPage page) {
  switch (page) {
  case HelpPage::GettingStarted:
    return kit::DeploymentPages::address(kit::DeploymentPages::GettingStarted).value_or("");
  case HelpPage::VideoTutorials:
    return kit::DeploymentPages::address(kit::DeploymentPages::VideoTutorials).value_or("");
  case HelpPage::CustomerSupport:
    return kit::DeploymentPages::address(kit::DeploymentPages::CustomerSupport).value_or("");
  }
  return {};
}

void LXDocumentController::showHelpPage(HelpPage page) {
  const std::string address = addressOfHelpPage(page);
  // With an editor open the address is passed on even when empty; the handling below is only for
  // when no editor exists.
  if (app::DocumentEditor* controller = currentEditor()) {
    controller->openWebPage(address);
    return;
  }
  if (address.empty())
    showNotice(kit::DeploymentPages::unconfiguredMessage(), "");
  else if (!app::QVWorkspace::openURL(address))
    QMessageBox::warning(nullptr, "Lumiscope Pro",
                         QString::fromStdString("No web browser could open the page " + address));
}

// The tips controller lives on this stack, so its window has to be run modally: the call returns
// only when the run has ended, and the controller is destroyed after that.
void LXDocumentController::showTipsWindow() {
  kit::QVTipsWindowController tips;
  tips.setShowWelcomeScreen(false);
  appkit::Window* window = tips.window();
  if (!window) return;
  if (app::DocumentEditor* controller = currentEditor()) controller->centreOverWindow(*window);
  appkit::Application::sharedApplication().runModalForWindow(*window);
}

std::optional<foundation::Value>
LXDocumentController::bestValidUpdateInAppcast(const foundation::Array& items) {
  if (items.empty()) return std::nullopt;
  // Shuffles a copy, so the caller's array keeps its order. A single item is returned as it is,
  // and an empty list gives no value.
  foundation::Array copy = items;
  kit::shuffle(copy);
  return copy.front();
}

void LXDocumentController::resetForTesting() {
  // Comes first, so that a close still waiting from exitApp() cannot fire into the state being
  // reset. The menu and the termination handler are left as they are.
  foundation::MainThread::cancelAll(exitGuard());
  document_.reset();
  _noNeedSaveDocument = false;
  editorHosted_ = false;
}
