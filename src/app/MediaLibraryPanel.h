#pragma once

#include "platform/foundation/MainThread.h"

#include <QImage>
#include <QObject>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class QComboBox;
class QListWidget;
class QWidget;

namespace app {

// The media library: a panel over the user's pictures folder and the folders of recently
// opened photos, showing the photos of the chosen folder as thumbnails (made on a worker).
// A double-click hands the photo's path to the owner, which opens it with its file so
// its metadata is kept. Main thread only.
class MediaLibraryPanel : public QObject {
public:
  static constexpr int kThumbnailSide = 128;
  // Answers whether the photo opened.
  using OpenHandler = std::function<bool(const std::string& path)>;

  MediaLibraryPanel(QWidget* parent, OpenHandler openHandler);
  ~MediaLibraryPanel() override;

  // The pictures folder, then the folders of the recent documents; each existing folder once.
  static std::vector<std::string> defaultFolders();
  void setFolders(std::vector<std::string> folders);
  const std::vector<std::string>& folders() const { return folders_; }
  void selectFolder(size_t index);
  // The photos of the chosen folder, sorted by name.
  const std::vector<std::string>& photos() const { return photos_; }

  QWidget* window() const { return window_; }
  bool isVisible() const;
  void show();
  void hide();
  // Shown when hidden, hidden when shown.
  void toggle();
  // What a double-click on a photo does; the panel hides once the photo opened.
  bool doubleClickPhoto(const std::string& path);
  std::optional<QImage> thumbnailForPhoto(const std::string& path) const;

private:
  void build(QWidget* parent);
  void loadThumbnails();
  void stopThumbnails();
  void thumbnailDidLoad(const std::string& path, const QImage& image);

  OpenHandler openHandler_;
  std::vector<std::string> folders_;
  std::vector<std::string> photos_;
  std::map<std::string, QImage> thumbnails_;
  QPointer<QWidget> window_;
  QComboBox* folderBox_ = nullptr;
  QListWidget* list_ = nullptr;
  std::jthread worker_;
  std::shared_ptr<foundation::MainThread::Guard> guard_;
};

} // namespace app
