/*
 * Drives the camera import window: two tables, a button and the device callbacks that fill them.
 * beginBrowsing starts the device browser, added cameras go into cameras_, and selecting a row
 * sets shownCamera_ and asks for a session. Content changes then refill the right table, whose
 * rows index straight into that camera's mediaFiles. Import requests one download per selected
 * picture, and each result comes back through didDownloadFile. Because rows are used as indexes,
 * each change to cameras_ is followed by reloadCameras.
 */
#include "app/camera/QVCameraBrowserWindowController.h"

#include "app/camera/CameraDevice.h"
#include "app/camera/CameraDeviceBrowser.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/View.h"
#include "platform/appkit/Window.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <set>

namespace app {

namespace {

// These positions must match the order of the titles loadWindow gives the content table.
constexpr int kNameColumn = 0;
constexpr int kDateColumn = 1;
constexpr int kMakeColumn = 2;
constexpr int kModelColumn = 3;

QTableWidget* makeTable(const QStringList& titles, QWidget* parent) {
  auto* table = new QTableWidget(0, int(titles.size()), parent);
  table->setHorizontalHeaderLabels(titles);
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->verticalHeader()->hide();
  table->horizontalHeader()->setStretchLastSection(true);
  table->setShowGrid(false);
  return table;
}

void setCell(QTableWidget& table, int row, int column, const std::string& text, bool locked) {
  QTableWidgetItem* cell = table.item(row, column);
  if (!cell) {
    // setItem passes ownership to the table, so the cell is not deleted here. Later calls reuse it
    // and only replace its text.
    cell = new QTableWidgetItem;
    table.setItem(row, column, cell);
  }
  cell->setText(QString::fromStdString(text));
  if (locked) {
    cell->setForeground(QColor(128, 128, 128));
    cell->setToolTip("Locked on the camera");
  }
}

} // namespace

QVCameraBrowserWindowController::QVCameraBrowserWindowController() {
  // beginBrowsing and the table code use deviceBrowser_ and the widgets without null checks, and
  // those are made in loadWindow and windowDidLoad, so the window is needed from the start.
  window();
}

QVCameraBrowserWindowController::~QVCameraBrowserWindowController() {
  // Browsing stops and the delegates are cleared first, so neither the browser nor its devices
  // keep a pointer to this object once it is gone.
  if (deviceBrowser_) {
    deviceBrowser_->stop();
    deviceBrowser_->setDelegate(nullptr);
    for (const auto& device : deviceBrowser_->devices())
      device->setDelegate(nullptr);
  }
  // The pointer is a QPointer and reads null if the alert has already deleted itself on closing,
  // so it is not deleted twice.
  if (alert_) delete alert_.data();
  // Tested first so that teardown does not ask for a window that was never loaded.
  if (isWindowLoaded()) window()->setDelegate(nullptr);
  cancelAllPrevious(*this);
}

std::unique_ptr<appkit::Window> QVCameraBrowserWindowController::loadWindow() {
  auto window = std::make_unique<appkit::Window>(appkit::Rect(0, 0, 760, 420),
                                                 appkit::Window::Titled | appkit::Window::Closable |
                                                     appkit::Window::Resizable);
  window->setTitle("Import from Camera");
  window->center();
  // The widgets below are parented to the content view, which owns them; the members are plain
  // pointers that must not be deleted here.
  QWidget* content = window->contentView();
  camerasTable_ = makeTable({"Cameras"}, content);
  // selectedCamera reads just the first selected cell, which is enough because one row at most can
  // be chosen.
  camerasTable_->setSelectionMode(QAbstractItemView::SingleSelection);
  camerasTable_->setMaximumWidth(220);
  contentTable_ = makeTable({"Name", "Date", "Make", "Model"}, content);
  contentTable_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  contentTable_->setColumnWidth(kNameColumn, 130);
  contentTable_->setColumnWidth(kDateColumn, 150);
  contentTable_->setColumnWidth(kMakeColumn, 110);
  importButton_ = new QPushButton("Import", content);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(importButton_);
  auto* right = new QVBoxLayout;
  right->addWidget(contentTable_, 1);
  right->addLayout(buttons);
  auto* layout = new QHBoxLayout(content);
  layout->setContentsMargins(12, 12, 12, 12);
  layout->addWidget(camerasTable_);
  layout->addLayout(right, 1);
  window->setDelegate(this);
  return window;
}

void QVCameraBrowserWindowController::windowDidLoad() {
  // Each connection uses the sending widget as its context object, so it ends when that widget is
  // destroyed.
  QObject::connect(camerasTable_, &QTableWidget::itemSelectionChanged, camerasTable_,
                   [this] { openCamera(); });
  QObject::connect(contentTable_, &QTableWidget::itemSelectionChanged, contentTable_,
                   [this] { validateButtons(); });
  QObject::connect(contentTable_, &QTableWidget::cellDoubleClicked, contentTable_,
                   [this](int, int) { cameraContentTableViewDoubleClick(); });
  QObject::connect(importButton_, &QPushButton::clicked, importButton_,
                   [this] { importButtonClick(); });
  deviceBrowser_ = std::make_unique<CameraDeviceBrowser>();
  deviceBrowser_->setDelegate(this);
  deviceBrowser_->setBrowsedDeviceTypeMask(0xFF01);
  validateButtons();
}

void QVCameraBrowserWindowController::beginBrowsing() {
  closedAfterDownload_ = false;
  deviceBrowser_->start();
}

CameraDevice* QVCameraBrowserWindowController::selectedCamera() const {
  const QList<QTableWidgetItem*> chosen = camerasTable_->selectedItems();
  if (chosen.isEmpty()) return nullptr;
  const int row = chosen.front()->row();
  // Table rows and cameras_ share their order. A row past the end answers null: row 1 with one
  // camera left selects nothing.
  return row >= 0 && size_t(row) < cameras_.size() ? cameras_[size_t(row)] : nullptr;
}

// Qt reports selected cells, not rows, so the set folds them together and sorts them: rows 2 and 0
// arrive as eight cells and become 0, 2. The returned pointers lead into the camera's own list and
// must be used before that list changes.
std::vector<const CameraItem*> QVCameraBrowserWindowController::selectedItems() const {
  std::vector<const CameraItem*> items;
  if (!shownCamera_) return items;
  std::set<int> rows;
  for (QTableWidgetItem* cell : contentTable_->selectedItems())
    rows.insert(cell->row());
  const std::vector<CameraItem>& files = shownCamera_->mediaFiles();
  for (int row : rows)
    if (row >= 0 && size_t(row) < files.size()) items.push_back(&files[size_t(row)]);
  return items;
}

bool QVCameraBrowserWindowController::canDownload() const {
  return !selectedItems().empty();
}

// One unlocked picture is enough: two locked and one unlocked give true. An empty selection gives
// false.
bool QVCameraBrowserWindowController::canDelete() const {
  const std::vector<const CameraItem*> items = selectedItems();
  return std::any_of(items.begin(), items.end(),
                     [](const CameraItem* item) { return !item->isLocked(); });
}

void QVCameraBrowserWindowController::openCamera() {
  CameraDevice* camera = selectedCamera();
  // The contents are refilled only for a different camera, and shownCamera_ is set first because
  // reloadContents reads it. With no row chosen it becomes null and the right table empties.
  if (camera != shownCamera_) {
    shownCamera_ = camera;
    reloadContents();
  }
  // Requested on each selection change, even when the camera was already shown.
  if (camera) camera->requestOpenSession();
}

void QVCameraBrowserWindowController::importButtonClick() {
  if (canDownload()) downloadFiles(selectedItems());
}

void QVCameraBrowserWindowController::cameraContentTableViewDoubleClick() {
  if (canDownload()) downloadFiles(selectedItems());
}

// Needs a shown camera. Both callers ask canDownload first, which is false without one.
void QVCameraBrowserWindowController::downloadFiles(const std::vector<const CameraItem*>& items) {
  closedAfterDownload_ = false;
  errorShownForDownload_ = false;
  for (const CameraItem* item : items)
    shownCamera_->requestDownloadFile(*item,
                                      [this](const std::string& path, const std::string& error) {
                                        didDownloadFile(path, error);
                                      });
}

// Every chosen picture is handed over as its download ends, in the table's order; the
// window closes after the first, and a failure is reported once while it is still up.
void QVCameraBrowserWindowController::didDownloadFile(const std::string& path,
                                                      const std::string& error) {
  // An empty path marks a failed download; error then holds the message.
  if (path.empty()) {
    if (closedAfterDownload_ || errorShownForDownload_) return;
    errorShownForDownload_ = true;
    // The camera may have been removed while its download was running.
    if (shownCamera_) deviceDidEncounterError(*shownCamera_, error);
    return;
  }
  if (delegate_) delegate_->openImageWithUrl(path, this);
  // If three downloads end as success, failure, success, the first opens and closes the window,
  // the second is silent and the third only opens.
  if (closedAfterDownload_) return;
  closedAfterDownload_ = true;
  window()->performClose();
}

void QVCameraBrowserWindowController::windowWillClose(appkit::Window& window) {
  window.orderOut();
  deviceBrowser_->stop();
  appkit::Application& application = appkit::Application::sharedApplication();
  // Modal running ends only if this very window is the modal one, so closing it leaves another
  // window's modal loop alone.
  if (application.isRunningModal() && application.modalWindow() == &window) application.stopModal();
}

void QVCameraBrowserWindowController::deviceBrowserDidAddDevice(CameraDeviceBrowser&,
                                                                CameraDevice& device, bool) {
  // Other kinds of device get neither a delegate nor a row.
  if (!(device.type() & CameraDevice::kTypeCamera)) return;
  device.setDelegate(this);
  cameras_.push_back(&device);
  reloadCameras();
}

void QVCameraBrowserWindowController::deviceBrowserDidRemoveDevice(CameraDeviceBrowser&,
                                                                   CameraDevice& device, bool) {
  device.setDelegate(nullptr);
  cameras_.erase(std::remove(cameras_.begin(), cameras_.end(), &device), cameras_.end());
  // shownCamera_ must be cleared before reloadCameras, which searches cameras_ for it: a camera
  // already erased would give a row just past the last one.
  if (shownCamera_ == &device) {
    shownCamera_ = nullptr;
    reloadContents();
  }
  reloadCameras();
}

void QVCameraBrowserWindowController::deviceDidEncounterError(CameraDevice& device,
                                                              const std::string& message) {
  std::fprintf(stderr, "device: \n%s\ndidEncounterError: \n%s\n", device.name().c_str(),
               message.c_str());
  showAlert(message);
}

void QVCameraBrowserWindowController::cameraDeviceDidChangeContents(CameraDevice& device) {
  // Changes on other cameras can be ignored, since openCamera refills the table when one of them
  // is chosen.
  if (&device == shownCamera_) reloadContents();
}

void QVCameraBrowserWindowController::reloadCameras() {
  // Rebuilt without announcing a selection change: the list changing is not a user's choice.
  const QSignalBlocker quiet(camerasTable_);
  // The highlight follows the camera, not the row number: if the shown camera moves from row 2 to
  // row 1 after a removal, row 1 is selected.
  const int row =
      shownCamera_
          ? int(std::find(cameras_.begin(), cameras_.end(), shownCamera_) - cameras_.begin())
          : -1;
  camerasTable_->setRowCount(int(cameras_.size()));
  for (size_t i = 0; i < cameras_.size(); ++i)
    setCell(*camerasTable_, int(i), 0, cameras_[i]->name(), false);
  camerasTable_->clearSelection();
  if (row >= 0) camerasTable_->selectRow(row);
}

void QVCameraBrowserWindowController::reloadContents() {
  const QSignalBlocker quiet(contentTable_);
  const std::vector<CameraItem> none;
  const std::vector<CameraItem>& files = shownCamera_ ? shownCamera_->mediaFiles() : none;
  // A changed count means rows may now stand for other files, so the selection is dropped. With an
  // equal count the text is refilled in place and the user's selection survives.
  if (contentTable_->rowCount() != int(files.size())) {
    contentTable_->clearSelection();
    contentTable_->setRowCount(int(files.size()));
  }
  for (size_t i = 0; i < files.size(); ++i) {
    const CameraItem& item = files[i];
    const int row = int(i);
    setCell(*contentTable_, row, kNameColumn, item.name(), item.isLocked());
    setCell(*contentTable_, row, kDateColumn, item.metadataText("{Exif}", "DateTimeOriginal"),
            item.isLocked());
    setCell(*contentTable_, row, kMakeColumn, item.metadataText("{TIFF}", "Make"), item.isLocked());
    setCell(*contentTable_, row, kModelColumn, item.metadataText("{TIFF}", "Model"),
            item.isLocked());
  }
  // Called by hand because the table's selection signal is blocked in this method.
  validateButtons();
}

void QVCameraBrowserWindowController::validateButtons() {
  importButton_->setEnabled(canDownload());
}

void QVCameraBrowserWindowController::showAlert(const std::string& message) {
  // A new message replaces the one still showing, so alerts do not pile up.
  if (alert_) delete alert_.data();
  alert_ = new QMessageBox(QMessageBox::Warning, "Import from Camera",
                           QString::fromStdString(message), QMessageBox::Ok, window());
  alert_->setWindowModality(Qt::WindowModal);
  alert_->setAttribute(Qt::WA_DeleteOnClose);
  // open returns at once instead of waiting for the answer; the box deletes itself when closed and
  // alert_ then reads null.
  alert_->open();
}

} // namespace app
