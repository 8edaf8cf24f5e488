/*
 * Builds the media library window in code and fills it one folder at a time. Choosing a folder
 * stops the thumbnail worker, rebuilds the list from disk, then starts a worker for the photos
 * that have no cached thumbnail. The worker only decodes; each result is posted to the main
 * thread, where the cache and the list are changed. Cached images outlive a change of folder, so
 * going back to one shows its finished thumbnails at once. A double-click goes through the owner's
 * handler, whose answer decides whether the panel hides.
 */
#include "app/MediaLibraryPanel.h"

#include "app/BatchWindowController.h"
#include "app/LXDocumentController.h"
#include "platform/appkit/QtBridge.h"
#include "platform/imageio/ImageSource.h"
#include "platform/services/QVSLocalization.h"

#include <QComboBox>
#include <QDialog>
#include <QListWidget>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <filesystem>

namespace app {

namespace {

namespace fs = std::filesystem;

QString text(const std::string& key) {
  return QString::fromStdString(services::QVSLocalization::localizedStringForKey(key));
}

} // namespace

MediaLibraryPanel::MediaLibraryPanel(QWidget* parent, OpenHandler openHandler)
    : openHandler_(std::move(openHandler)) {
  build(parent);
}

// The worker is joined first, because the calls it posts use this object. The window is null here
// if its parent has already deleted it, and deleting null does nothing.
MediaLibraryPanel::~MediaLibraryPanel() {
  stopThumbnails();
  delete window_.data();
}

std::vector<std::string> MediaLibraryPanel::defaultFolders() {
  std::vector<std::string> candidates;
  QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
  if (!pictures.isEmpty()) candidates.push_back(pictures.toStdString());
  for (const auto& recent : LXDocumentController::sharedDocumentController().recentDocumentURLs())
    candidates.push_back(fs::path(recent).parent_path().string());
  std::vector<std::string> folders;
  std::error_code ec;
  // The first occurrence wins, so the order of the candidates is kept: recent photos /p/a.jpg and
  // /p/b.jpg give /p once. Folders are compared as text. The error code makes a folder that can't
  // be examined count as missing instead of throwing.
  for (const auto& folder : candidates)
    if (!folder.empty() && fs::is_directory(folder, ec) &&
        std::find(folders.begin(), folders.end(), folder) == folders.end())
      folders.push_back(folder);
  return folders;
}

void MediaLibraryPanel::build(QWidget* parent) {
  window_ = new QWidget(parent, Qt::Tool);
  window_->setWindowTitle(text("Media Library"));
  window_->resize(420, 560);
  auto* layout = new QVBoxLayout(window_);
  folderBox_ = new QComboBox;
  layout->addWidget(folderBox_);
  // `activated` is sent only for a choice by the user, so the `setCurrentIndex` in `selectFolder`
  // does not call back into it.
  QObject::connect(folderBox_, &QComboBox::activated, this,
                   [this](int index) { selectFolder(size_t(std::max(0, index))); });
  list_ = new QListWidget;
  list_->setViewMode(QListView::IconMode);
  list_->setIconSize(QSize(kThumbnailSide, kThumbnailSide));
  list_->setResizeMode(QListView::Adjust);
  list_->setMovement(QListView::Static);
  // A cell is 156 by 158 points: the 128-point icon plus room for the file name below it.
  list_->setGridSize(QSize(kThumbnailSide + 28, kThumbnailSide + 30));
  list_->setWordWrap(true);
  layout->addWidget(list_, 1);
  QObject::connect(list_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
    doubleClickPhoto(item->data(Qt::UserRole).toString().toStdString());
  });
}

void MediaLibraryPanel::setFolders(std::vector<std::string> folders) {
  folders_ = std::move(folders);
  folderBox_->clear();
  for (const auto& folder : folders_)
    folderBox_->addItem(QString::fromStdString(fs::path(folder).filename().string()),
                        QString::fromStdString(folder));
  // With no folders, index 0 is out of range and `selectFolder` just leaves the list empty.
  selectFolder(0);
}

void MediaLibraryPanel::selectFolder(size_t index) {
  // Stopped before the range check, so that even an index out of range ends the old folder's
  // loading and clears its photos.
  stopThumbnails();
  photos_.clear();
  list_->clear();
  if (index >= folders_.size()) return;
  folderBox_->setCurrentIndex(int(index));
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folders_[index], ec))
    if (entry.is_regular_file(ec) &&
        BatchWindowController::isReadablePhotoPath(entry.path().string()))
      photos_.push_back(entry.path().string());
  // Plain byte order on the full path: a name starting with "Z" comes before one starting with
  // "a".
  std::sort(photos_.begin(), photos_.end());
  for (const auto& photo : photos_) {
    auto* item = new QListWidgetItem(QString::fromStdString(fs::path(photo).filename().string()));
    item->setData(Qt::UserRole, QString::fromStdString(photo));
    item->setToolTip(QString::fromStdString(photo));
    if (auto found = thumbnails_.find(photo); found != thumbnails_.end())
      item->setIcon(QIcon(QPixmap::fromImage(found->second)));
    list_->addItem(item);
  }
  loadThumbnails();
}

void MediaLibraryPanel::loadThumbnails() {
  std::vector<std::string> missing;
  for (const auto& photo : photos_)
    if (!thumbnails_.count(photo)) missing.push_back(photo);
  if (missing.empty()) return;
  auto guard = std::make_shared<foundation::MainThread::Guard>();
  guard_ = guard;
  // The worker gets its own copy of the missing paths, so it does not read `photos_` while the
  // main thread changes it.
  worker_ = std::jthread([this, missing, guard](std::stop_token stop) {
    for (const auto& photo : missing) {
      if (stop.stop_requested()) return;
      graphics::ImageRef bitmap;
      if (auto source = imageio::ImageSource::createWithPath(photo))
        bitmap = source->thumbnailAtIndex(0, kThumbnailSide, true);
      // Converted on the main thread: the conversion cache is the main thread's.
      foundation::MainThread::perform(
          [this, photo, bitmap] {
            thumbnailDidLoad(photo, bitmap ? appkit::toQImage(*bitmap) : QImage());
          },
          *guard);
    }
  });
}

void MediaLibraryPanel::stopThumbnails() {
  worker_.request_stop();
  // The worker looks at the stop request only between photos, so this wait can last as long as one
  // thumbnail takes. `guard_` is dropped after the join, when the worker can no longer post with
  // it.
  if (worker_.joinable()) worker_.join();
  worker_ = {};
  guard_.reset();
}

void MediaLibraryPanel::thumbnailDidLoad(const std::string& path, const QImage& image) {
  // A failed photo is stored as a null image, so `loadThumbnails` counts it as done and does not
  // decode it again. `thumbnailForPhoto` reports it as nothing.
  thumbnails_[path] = image;
  if (image.isNull()) return;
  for (int row = 0; row < list_->count(); ++row)
    if (list_->item(row)->data(Qt::UserRole).toString().toStdString() == path)
      list_->item(row)->setIcon(QIcon(QPixmap::fromImage(image)));
}

std::optional<QImage> MediaLibraryPanel::thumbnailForPhoto(const std::string& path) const {
  auto found = thumbnails_.find(path);
  if (found == thumbnails_.end() || found->second.isNull()) return std::nullopt;
  return found->second;
}

bool MediaLibraryPanel::isVisible() const {
  return window_ && window_->isVisible();
}

void MediaLibraryPanel::show() {
  if (!window_) return;
  window_->show();
  window_->raise();
}

void MediaLibraryPanel::hide() {
  stopThumbnails();
  if (window_) window_->hide();
}

void MediaLibraryPanel::toggle() {
  if (isVisible())
    hide();
  else
    show();
}

bool MediaLibraryPanel::doubleClickPhoto(const std::string& path) {
  // Without a handler, or when the handler answers false, the panel stays up so that another photo
  // can be chosen.
  if (!openHandler_ || !openHandler_(path)) return false;
  hide();
  return true;
}

} // namespace app
