#include "app/LXDocumentController.h"

#include "app/MyDocument.h"
#include "app/QuillframeViewController.h"
#include "app/SelectPostProcessViewController.h"
#include "kit/QVTipsWindowController.h"
#include "kit/Shuffle.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/DeferredTarget.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/services/QVDockstrip.h"
#include "platform/services/QVPushNotification.h"
#include "platform/services/QVSPluginModeManager.h"
#include "platform/services/QVStatistics.h"
#include "platform/services/VAZozuvadAzazi.h"

#include <QAction>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMenu>
#include <QUrl>

#include <cstdio>
#include <filesystem>

namespace {

std::function<void()>& terminationHandler() {
  static std::function<void()> handler = [] { QCoreApplication::exit(0); };
  return handler;
}

bool isPluginMode() {
  return services::QVSPluginModeManager::sharedManager().isPluginMode();
}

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
  buildMainMenu();
  // No software-update feed exists for this build: checks are on, and the menu item says
  // so when used.
  automaticallyChecksForUpdates_ = true;
  services::VAZozuvadAzazi::reportAsRun();
}

void LXDocumentController::applicationDidFinishLaunching() {
  services::QVPushNotification::start({});
  services::QVStatistics::start();
  services::QVDockstrip::start();
  // Skinned buttons here centre their titles themselves; no process-wide offset is set.
  if (isPluginMode()) removeInstallPluginsMenuItems();
}

bool LXDocumentController::showWelcomeScreenIfNeeded() {
  auto& defaults = foundation::UserDefaults::standardUserDefaults();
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

MyDocument* LXDocumentController::openUntitledDocumentAndDisplay(bool display,
                                                                 foundation::Error* error) {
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

MyDocument* LXDocumentController::makeUntitledDocumentOfType(const std::string&,
                                                             foundation::Error*) {
  if (document_) return nullptr;
  document_ = std::make_unique<MyDocument>();
  return document_.get();
}

void LXDocumentController::openDocument() {
  if (!document_) {
    openUntitledDocumentAndDisplay(true);
    return;
  }
  runModalOpenPanel();
}

MyDocument* LXDocumentController::openDocumentWithContentsOfURL(const std::string& path,
                                                                bool display,
                                                                foundation::Error* error) {
  std::string file = absolutePath(path);
  if (!document_) {
    makeUntitledDocumentOfType("", error);
    document_->readFromData({}, "", nullptr);
    document_->makeWindowControllers();
    display = true;
  }
  if (display) document_->showWindows();
  document_->quillframeViewController().openWithSavingCurrentImageURL(file);
  return document_.get();
}

QuillframeViewController* LXDocumentController::currentDocumentController() const {
  if (!document_ || !document_->hasWindowController()) return nullptr;
  return &document_->quillframeViewController();
}

void LXDocumentController::documentWindowDidClose() {
  // The window controller may be the caller: let its call unwind first.
  if (!document_) return;
  MyDocument* closing = document_.get();
  foundation::MainThread::perform([this, closing] {
    if (document_.get() == closing) document_.reset();
  });
}

void LXDocumentController::runModalOpenPanel() {
  QuillframeViewController* controller = currentDocumentController();
  QWidget* parent = controller ? controller->window() : nullptr;
  auto* panel = new QFileDialog(parent, "Open");
  panel->setOption(QFileDialog::DontUseNativeDialog);
  panel->setFileMode(QFileDialog::ExistingFile);
  QStringList patterns;
  for (const auto& type : QuillframeViewController::readableFileTypes())
    patterns << QString("*.%1").arg(QString::fromStdString(type))
             << QString("*.%1").arg(QString::fromStdString(type).toUpper());
  panel->setNameFilter(QString("Images (%1)").arg(patterns.join(' ')));
  panel->setAttribute(Qt::WA_DeleteOnClose);
  QObject::connect(panel, &QFileDialog::fileSelected, [this](const QString& file) {
    openDocumentWithContentsOfURL(file.toStdString(), true);
  });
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

void LXDocumentController::noteNewRecentDocumentURL(const std::string& path) {
  if (isPluginMode() || path.empty()) return;
  std::string file = absolutePath(path);
  foundation::Array updated{file};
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
  QuillframeViewController* controller = currentDocumentController();
  if (!controller) return TerminateNow;
  if (controller->isDocumentEdited() && !_noNeedSaveDocument) {
    controller->closeDocumentWithSaving();
    return TerminateCancel;
  }
  appkit::Window* modal = appkit::Application::sharedApplication().modalWindow();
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

void LXDocumentController::exitApp() {
  auto& application = appkit::Application::sharedApplication();
  if (application.isRunningModal()) application.stopModal();
  foundation::MainThread::performAfter(
      kExitDelay,
      [this] {
        if (QuillframeViewController* controller = currentDocumentController())
          controller->closeApplication();
        else
          terminate();
      },
      exitGuard(), "exitApp");
}

void LXDocumentController::setTerminationHandler(std::function<void()> handler) {
  terminationHandler() = handler ? std::move(handler) : [] { QCoreApplication::exit(0); };
}

// ---- menus and help --------------------------------------------------------------------------

QMenu* LXDocumentController::mainMenu() {
  if (!mainMenu_) buildMainMenu();
  return mainMenu_.get();
}

void LXDocumentController::buildMainMenu() {
  if (mainMenu_) return;
  mainMenu_ = std::make_unique<QMenu>();
  QMenu* app = mainMenu_->addMenu("Lumiscope Pro");
  _checkForUpdatesMenuItem = app->addAction("Check for Updates...", [this] { checkForUpdates(); });
  _installPluginsMenuItem = app->addAction("Install Plug-ins...", [] {
    // Offered by the plug-in installation once the host plug-ins are built.
  });
  app->addSeparator();
  app->addAction("Quit Lumiscope Pro", [this] { terminate(); })->setShortcut(QKeySequence::Quit);

  QMenu* file = mainMenu_->addMenu("File");
  file->addAction("Open...", [this] { openDocument(); })->setShortcut(QKeySequence::Open);
  recentMenu_ = file->addMenu("Open Recent");
  rebuildRecentMenu();
  QAction* closeItem = file->addAction("Close", [this] {
    if (auto* controller = currentDocumentController()) controller->window()->performClose();
  });
  closeItem->setShortcut(QKeySequence::Close);
  // Saving and export; each item is named after its action, which menu validation reads.
  auto command = [this](QMenu* menu, const char* title, const char* action,
                        std::function<void(QuillframeViewController&)> step) {
    QAction* item = menu->addAction(title, [this, step] {
      if (auto* controller = currentDocumentController()) step(*controller);
    });
    item->setObjectName(action);
    return item;
  };
  using Q = QuillframeViewController;
  QAction* importItem =
      command(file, "Import from Camera...", "importItemClick", &Q::importItemClick);
  file->removeAction(importItem);
  file->insertAction(closeItem, importItem);
  command(file, "Save", "saveMenuItemClick", &Q::saveMenuItemClick)
      ->setShortcut(QKeySequence::Save);
  command(file, "Save As...", "saveImage", &Q::saveImage)->setShortcut(QKeySequence::SaveAs);
  QMenu* exportMenu = file->addMenu("Export");
  command(exportMenu, Q::kExportPhotoshop, "exportToPhotoshopItemClick",
          &Q::exportToPhotoshopItemClick);
  command(exportMenu, Q::kExportPhotoshopElements, "exportToPhotoshopElementsItemClick",
          &Q::exportToPhotoshopElementsItemClick);
  command(exportMenu, Q::kExportLightroom, "", &Q::exportToLightroomItemClick);
  command(exportMenu, Q::kExportMendora, "exportToMendora",
          [](Q& controller) { controller.exportToMendora(Q::kExportMendora); });
  command(exportMenu, Q::kExportClaritor, "exportToClaritor",
          [](Q& controller) { controller.exportToClaritor(Q::kExportClaritor); });
  command(exportMenu, "iPhoto", "exportToIPhotoItemClick", &Q::exportToIPhotoItemClick);
  command(exportMenu, "Aperture", "exportToApertureItemClick", &Q::exportToApertureItemClick);
  command(file, "Back Up Presets...", "backupPresetsClick", &Q::backupPresetsClick);
  command(file, "Restore Presets...", "restorePresetsClick", &Q::restorePresetsClick);
  // Forwarded to the effect browser, which shares the selected preset or loads one by code.
  command(file, "Share Preset...", "exportPresetMenuItemClick", [](Q& controller) {
    if (auto* browser = controller.selectPostProcessViewController())
      browser->exportPresetMenuItemClick();
  });
  command(file, "Add Preset with Code...", "addPresetWithShareCodeClick", [](Q& controller) {
    if (auto* browser = controller.selectPostProcessViewController())
      browser->addPresetWithShareCodeClick();
  });

  QMenu* edit = mainMenu_->addMenu("Edit");
  edit->addAction("Copy",
                  [this] {
                    if (auto* controller = currentDocumentController()) controller->copy();
                  })
      ->setShortcut(QKeySequence::Copy);
  edit->addAction("Paste",
                  [this] {
                    if (auto* controller = currentDocumentController()) controller->paste();
                  })
      ->setShortcut(QKeySequence::Paste);

  QMenu* view = mainMenu_->addMenu("View");
  view->addMenu("Background")->setObjectName("Background");

  QMenu* help = mainMenu_->addMenu("Help");
  help->addAction("Show Tips", [this] { showTipsWindow(); });
  help->addAction("Getting Started", [this] { showHelpPage(HelpPage::GettingStarted); });
  help->addAction("Video Tutorials", [this] { showHelpPage(HelpPage::VideoTutorials); });
  help->addAction("Customer Support", [this] { showHelpPage(HelpPage::CustomerSupport); });
}

void LXDocumentController::removeInstallPluginsMenuItems() {
  if (!_installPluginsMenuItem) return;
  for (QMenu* menu : mainMenu_->findChildren<QMenu*>()) {
    QList<QAction*> actions = menu->actions();
    qsizetype index = actions.indexOf(_installPluginsMenuItem.data());
    if (index < 0) continue;
    menu->removeAction(actions[index]);
    if (index + 1 < actions.size()) menu->removeAction(actions[index + 1]);
    return;
  }
}

void LXDocumentController::rebuildRecentMenu() {
  if (!recentMenu_) return;
  recentMenu_->clear();
  for (const auto& path : recentDocumentURLs()) {
    QString name = QString::fromStdString(std::filesystem::path(path).filename().string());
    recentMenu_->addAction(name, [this, path] { openDocumentWithContentsOfURL(path, true); });
  }
  recentMenu_->addSeparator();
  recentMenu_->addAction("Clear Menu", [this] { clearRecentDocuments(); });
}

void LXDocumentController::checkForUpdates() {
  std::fprintf(stderr, "Lumiscope Pro: no software-update feed is configured for this build\n");
}

std::string LXDocumentController::addressOfHelpPage(HelpPage page) {
  switch (page) {
  case HelpPage::GettingStarted:
    return "https://lumiscope-pro.example/help/getting-started?product=lumiscope-pro";
  case HelpPage::VideoTutorials:
    return "https://lumiscope-pro.example/help/video-tutorials?product=lumiscope-pro";
  case HelpPage::CustomerSupport:
    return "https://lumiscope-pro.example/support?product=lumiscope-pro";
  }
  return {};
}

void LXDocumentController::showHelpPage(HelpPage page) {
  QDesktopServices::openUrl(QUrl(QString::fromStdString(addressOfHelpPage(page))));
}

void LXDocumentController::showTipsWindow() {
  kit::QVTipsWindowController tips;
  tips.setShowWelcomeScreen(false);
  if (appkit::Window* window = tips.window())
    appkit::Application::sharedApplication().runModalForWindow(*window);
}

std::optional<foundation::Value>
LXDocumentController::bestValidUpdateInAppcast(const foundation::Array& items) {
  if (items.empty()) return std::nullopt;
  foundation::Array copy = items;
  kit::shuffle(copy);
  return copy.front();
}

void LXDocumentController::resetForTesting() {
  foundation::MainThread::cancelAll(exitGuard());
  document_.reset();
  _noNeedSaveDocument = false;
}
