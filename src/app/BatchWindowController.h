#pragma once

#include "app/BatchProcessor.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class QComboBox;
class QDialog;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QWidget;

namespace app {

// The batch-processing window: the files to process (added by file, by folder or by
// dropping them), the output folder and file type, a thumbnail of each file with the
// chosen look, and Process, which runs every file through the look into the output folder
// with a progress bar, the current file and Cancel, then says what was written and what
// failed. Application-modal: the editor waits while it is open. Main thread only.
class BatchWindowController : public QObject {
public:
  static constexpr int kThumbnailSide = 96;
  static constexpr int kFailureListHeight = 120;
  // The folder last chosen to save to, proposed again by the next batch.
  static constexpr const char* kOutputFolderKey = "BatchOutputFolder";

  BatchWindowController(QWidget* parent, BatchImageProcessBlock block);
  ~BatchWindowController() override;
  // How each file of a batch goes from its decode to its output (BatchProcessor::setFileRender);
  // the image-process callback still makes the thumbnails.
  void setFileRender(BatchFileRender render) { processor_.setFileRender(std::move(render)); }

  // Shows the window; `closeHandler` runs once when it closes.
  void showWithCloseHandler(std::function<void()> closeHandler);
  QDialog* window() const { return window_; }
  void close();

  // Files and folders (each folder's readable photos, not its subfolders); each file once.
  void addFiles(const std::vector<std::string>& paths);
  void removeSelectedFiles();
  const std::vector<std::string>& files() const { return files_; }
  void setOutputFolder(const std::string& folder);
  std::string outputFolder() const;
  void setOutputType(const std::string& type);
  std::string outputType() const;

  // Starts the batch; false (with the reason shown) without files or output folder.
  bool process();
  // While processing: stops after the current file. Otherwise closes the window.
  void cancel();
  bool isProcessing() const;
  const std::optional<BatchProcessor::Summary>& lastSummary() const { return lastSummary_; }
  std::string statusText() const;
  int progressValue() const;
  // The thumbnail shown for `file`; null until made.
  std::optional<QImage> thumbnailForFile(const std::string& file) const;
  bool thumbnailsPending() const;

  // The summary's headline: "N written, M failed", and why the batch stopped early.
  static std::string summaryText(const BatchProcessor::Summary& summary);
  // Each failed file with its reason, as the scrolling list under the headline shows them.
  static std::vector<std::string> failureLines(const BatchProcessor::Summary& summary);
  std::vector<std::string> shownFailureLines() const;
  QListWidget* failureList() const { return failureList_; }
  static bool isReadablePhotoPath(const std::string& path);
  // The file's upright size fitted into the thumbnail square, never enlarged; (0, 0) when
  // the file cannot be read.
  static graphics::Size thumbnailSizeForFile(const std::string& file);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void build(QWidget* parent);
  void chooseFiles();
  void chooseFolder();
  void chooseOutputFolder();
  void startThumbnails();
  void thumbnailDidLoad(const std::string& file, const QImage& image);
  void batchProgress(size_t index, size_t count, const std::string& file);
  void batchDidEnd(const BatchProcessor::Summary& summary);
  void setControlsEnabled(bool enabled);
  void stopThumbnails();

  BatchImageProcessBlock block_;
  BatchProcessor processor_;
  std::vector<std::string> files_;
  std::map<std::string, QImage> thumbnails_;
  std::optional<BatchProcessor::Summary> lastSummary_;
  std::function<void()> closeHandler_;
  bool closed_ = false;

  QPointer<QDialog> window_;
  QListWidget* list_ = nullptr;
  QLineEdit* outputFolderField_ = nullptr;
  QComboBox* typeBox_ = nullptr;
  QProgressBar* progressBar_ = nullptr;
  QLabel* statusLabel_ = nullptr;
  QListWidget* failureList_ = nullptr;
  QPushButton* processButton_ = nullptr;
  QPushButton* cancelButton_ = nullptr;
  std::vector<QPushButton*> editButtons_;

  // Thumbnails load one after the other on their own worker.
  std::jthread thumbnailWorker_;
  std::shared_ptr<foundation::MainThread::Guard> thumbnailGuard_;
};

} // namespace app
