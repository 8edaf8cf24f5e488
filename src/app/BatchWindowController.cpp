/*
 * Builds and drives the batch window, where photos are gathered into a list, previewed with the
 * look applied, and handed to a BatchProcessor that writes them to a chosen folder. files_ holds
 * the batch in order, and each list row carries its full path, which ties the row to files_ and to
 * the thumbnails_ cache. Every change made through addFiles restarts a thumbnail worker, which
 * renders off the main thread and posts its pictures back under a guard. process() checks the
 * input, locks the controls and starts the batch; batchProgress and batchDidEnd then update the
 * window, and the latter unlocks it. Adding, removing and starting are refused while a batch runs,
 * since the list itself stays enabled.
 */
#include "app/BatchWindowController.h"

#include "app/PhotoFile.h"

#include "app/QuillframeViewController.h"
#include "platform/appkit/QtBridge.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/TypeIdentifiers.h"
#include "platform/services/QVSLocalization.h"

#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>

namespace app {

namespace {

// The folder last chosen, else the pictures folder when the account has one, else the home
// folder: never a folder that processing would then refuse as missing.
QString proposedOutputFolder() {
  // With an error_code, is_directory answers false for a path it cannot examine instead of
  // throwing, so the search moves on to the next candidate.
  std::error_code ec;
  const std::string last = foundation::UserDefaults::standardUserDefaults().stringForKey(
      BatchWindowController::kOutputFolderKey);
  if (!last.empty() && std::filesystem::is_directory(last, ec)) return QString::fromStdString(last);
  const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
  if (!pictures.isEmpty() && std::filesystem::is_directory(pictures.toStdString(), ec))
    return pictures;
  return QDir::homePath();
}

namespace fs = std::filesystem;

// The English wording doubles as the lookup key, so changing a literal at a call site also changes
// which translation is found.
QString text(const std::string& key) {
  return QString::fromStdString(services::QVSLocalization::localizedStringForKey(key));
}

// The characters go through unsigned char because std::tolower is undefined for negative values,
// which plain char can give for non-ASCII bytes.
std::string lowercase(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// The order here is the order in the type box, and the first entry is the one selected when the
// window opens.
const std::vector<std::pair<std::string, const char*>>& outputTypes() {
  static const std::vector<std::pair<std::string, const char*>> types{
      {imageio::kTypeJPEG, "JPEG"}, {imageio::kTypePNG, "PNG"}, {imageio::kTypeTIFF, "TIFF"}};
  return types;
}

} // namespace

// The callback is kept twice: block_ renders the thumbnails and processor_ renders the batch.
// Members are initialised in declaration order, so block_ has to be declared before processor_, or
// it would copy a function already moved away.
BatchWindowController::BatchWindowController(QWidget* parent, BatchImageProcessBlock block)
    : block_(block), processor_(std::move(block)) {
  build(parent);
}

// The thumbnail worker is joined first because it captures this. The window may already have been
// deleted along with its parent, hence the test, and the filter is removed so that events sent
// during deletion no longer reach this object.
BatchWindowController::~BatchWindowController() {
  stopThumbnails();
  processor_.cancel();
  if (window_) {
    window_->removeEventFilter(this);
    delete window_.data();
  }
}

bool BatchWindowController::isReadablePhotoPath(const std::string& path) {
  std::string extension = lowercase(fs::path(path).extension().string());
  // A name without an extension gives "" and one ending in a dot gives ".", and neither leaves
  // anything to look up. Otherwise the dot is cut off: "IMG.JPG" becomes ".jpg" and is looked up
  // as "jpg".
  if (extension.size() < 2) return false;
  const auto& types = QuillframeViewController::readableFileTypes();
  return std::find(types.begin(), types.end(), extension.substr(1)) != types.end();
}

void BatchWindowController::build(QWidget* parent) {
  window_ = new QDialog(parent);
  window_->setWindowTitle(text("Batch Processing"));
  window_->setWindowModality(Qt::ApplicationModal);
  window_->resize(560, 520);
  window_->installEventFilter(this);
  auto* layout = new QVBoxLayout(window_);

  layout->addWidget(new QLabel(text("Photos to process (drop files or folders here):")));
  list_ = new QListWidget;
  list_->setViewMode(QListView::IconMode);
  list_->setIconSize(QSize(kThumbnailSide, kThumbnailSide));
  list_->setResizeMode(QListView::Adjust);
  list_->setMovement(QListView::Static);
  list_->setGridSize(QSize(kThumbnailSide + 28, kThumbnailSide + 30));
  list_->setWordWrap(true);
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list_->setAcceptDrops(true);
  list_->viewport()->setAcceptDrops(true);
  // Item views receive their drag and drop events on the viewport, so the filter is installed
  // there and not on the list itself.
  list_->viewport()->installEventFilter(this);
  layout->addWidget(list_, 1);

  auto* fileButtons = new QHBoxLayout;
  // Buttons made here also go into editButtons_, which setControlsEnabled switches off for the
  // length of a batch.
  auto addButton = [&](const char* title, auto slot) {
    auto* button = new QPushButton(text(title));
    QObject::connect(button, &QPushButton::clicked, this, slot);
    fileButtons->addWidget(button);
    editButtons_.push_back(button);
  };
  addButton("Add Files...", [this] { chooseFiles(); });
  addButton("Add Folder...", [this] { chooseFolder(); });
  addButton("Remove", [this] { removeSelectedFiles(); });
  fileButtons->addStretch();
  layout->addLayout(fileButtons);

  auto* outputRow = new QHBoxLayout;
  outputRow->addWidget(new QLabel(text("Save to:")));
  outputFolderField_ = new QLineEdit;
  outputFolderField_->setText(proposedOutputFolder());
  outputRow->addWidget(outputFolderField_, 1);
  auto* chooseOutput = new QPushButton(text("Choose..."));
  QObject::connect(chooseOutput, &QPushButton::clicked, this, [this] { chooseOutputFolder(); });
  editButtons_.push_back(chooseOutput);
  outputRow->addWidget(chooseOutput);
  typeBox_ = new QComboBox;
  // The title is what the user sees; the type identifier travels as item data, which outputType()
  // reads and setOutputType() searches.
  for (const auto& [type, title] : outputTypes())
    typeBox_->addItem(QString::fromUtf8(title), QString::fromStdString(type));
  outputRow->addWidget(typeBox_);
  layout->addLayout(outputRow);

  progressBar_ = new QProgressBar;
  // A range of 0 to 1 at value 0 draws an empty bar, whereas 0 to 0 would show Qt's busy
  // animation.
  progressBar_->setRange(0, 1);
  progressBar_->setValue(0);
  layout->addWidget(progressBar_);
  statusLabel_ = new QLabel;
  statusLabel_->setWordWrap(true);
  statusLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(statusLabel_);
  // However many files failed, their list scrolls inside a few lines of the window.
  failureList_ = new QListWidget;
  failureList_->setMaximumHeight(kFailureListHeight);
  failureList_->setSelectionMode(QAbstractItemView::NoSelection);
  failureList_->setHidden(true);
  layout->addWidget(failureList_);

  auto* actions = new QHBoxLayout;
  actions->addStretch();
  cancelButton_ = new QPushButton(text("Close"));
  // One button serves as both Close and Cancel: cancel() picks the action from whether a batch is
  // running, and setControlsEnabled changes the label to match.
  QObject::connect(cancelButton_, &QPushButton::clicked, this, [this] { cancel(); });
  actions->addWidget(cancelButton_);
  processButton_ = new QPushButton(text("Process"));
  processButton_->setDefault(true);
  QObject::connect(processButton_, &QPushButton::clicked, this, [this] { process(); });
  actions->addWidget(processButton_);
  layout->addLayout(actions);
}

void BatchWindowController::showWithCloseHandler(std::function<void()> closeHandler) {
  closeHandler_ = std::move(closeHandler);
  window_->show();
  window_->raise();
}

// Runs its steps once, however it is reached. closed_ is set before anything else, so a nested
// call returns at once, and the handler is moved into a local before it is called.
void BatchWindowController::close() {
  if (closed_) return;
  closed_ = true;
  stopThumbnails();
  processor_.cancel();
  if (window_) window_->hide();
  if (auto handler = std::move(closeHandler_)) handler();
}

bool BatchWindowController::eventFilter(QObject* watched, QEvent* event) {
  if (watched == window_ && event->type() == QEvent::Close) {
    // The window closes only when no batch runs; closing otherwise cancels it first.
    if (isProcessing()) {
      // Ignoring the event and returning true keeps the window open. The end of the batch does not
      // close it either, so the user sees the summary and closes again.
      processor_.cancel();
      event->ignore();
      return true;
    }
    close();
    return false;
  }
  if (list_ && watched == list_->viewport()) {
    if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
      // Drag-enter and drag-move events both derive from QDropEvent, so one cast serves both. A
      // drag without URLs, or one made during a batch, falls through to the base filter.
      auto* drag = static_cast<QDropEvent*>(event);
      if (drag->mimeData()->hasUrls() && !isProcessing()) {
        drag->acceptProposedAction();
        return true;
      }
    } else if (event->type() == QEvent::Drop) {
      auto* drop = static_cast<QDropEvent*>(event);
      std::vector<std::string> paths;
      // URLs that are not local files, such as a picture dragged from a web page, are left out
      // because the batch works on paths.
      for (const QUrl& url : drop->mimeData()->urls())
        if (url.isLocalFile()) paths.push_back(url.toLocalFile().toStdString());
      addFiles(paths);
      drop->acceptProposedAction();
      return true;
    }
  }
  return QObject::eventFilter(watched, event);
}

// ---- files -------------------------------------------------------------------------------------

void BatchWindowController::addFiles(const std::vector<std::string>& paths) {
  if (isProcessing()) return;
  std::vector<std::string> found;
  std::error_code ec;
  for (const auto& path : paths) {
    // A folder contributes the readable photos directly inside it, without descending into
    // subfolders. A file named directly is taken whatever its extension.
    if (fs::is_directory(path, ec)) {
      std::vector<std::string> inFolder;
      for (const auto& entry : fs::directory_iterator(path, ec))
        if (entry.is_regular_file(ec) && isReadablePhotoPath(entry.path().string()))
          inFolder.push_back(entry.path().string());
      // Directory iteration has no defined order, so each folder's files are sorted by path to
      // make the batch order repeatable. The comparison is bytewise: "B.jpg" comes before "a.jpg".
      std::sort(inFolder.begin(), inFolder.end());
      found.insert(found.end(), inFolder.begin(), inFolder.end());
    } else if (fs::is_regular_file(path, ec)) {
      found.push_back(path);
    }
  }
  for (const auto& file : found) {
    // Duplicates are recognised by identical path text. With a.jpg and b.jpg listed, adding a
    // folder that yields the same b.jpg path and c.jpg appends just c.jpg.
    if (std::find(files_.begin(), files_.end(), file) != files_.end()) continue;
    files_.push_back(file);
    auto* item = new QListWidgetItem(QString::fromStdString(fs::path(file).filename().string()));
    // The row shows the bare file name, which two folders can share, so the full path is stored as
    // the key for removal and for setting the icon.
    item->setData(Qt::UserRole, QString::fromStdString(file));
    item->setToolTip(QString::fromStdString(file));
    list_->addItem(item);
  }
  startThumbnails();
}

void BatchWindowController::removeSelectedFiles() {
  if (isProcessing()) return;
  // selectedItems() returns a list of its own, so deleting items does not disturb the loop.
  // Deleting an item also takes its row out of the widget, which keeps the rows and files_ in
  // step.
  for (QListWidgetItem* item : list_->selectedItems()) {
    std::string file = item->data(Qt::UserRole).toString().toStdString();
    files_.erase(std::remove(files_.begin(), files_.end(), file), files_.end());
    delete item;
  }
}

void BatchWindowController::chooseFiles() {
  // Builds a Qt name filter, so the types jpg and png would give "Photos (*.jpg *.png)". A
  // cancelled dialog returns an empty list, which adds no files.
  QStringList patterns;
  for (const auto& type : QuillframeViewController::readableFileTypes())
    patterns << "*." + QString::fromStdString(type);
  QStringList chosen = QFileDialog::getOpenFileNames(
      window_, text("Add Files"), {}, text("Photos") + " (" + patterns.join(' ') + ")");
  std::vector<std::string> paths;
  for (const QString& path : chosen)
    paths.push_back(path.toStdString());
  addFiles(paths);
}

void BatchWindowController::chooseFolder() {
  QString folder = QFileDialog::getExistingDirectory(window_, text("Add Folder"));
  if (!folder.isEmpty()) addFiles({folder.toStdString()});
}

void BatchWindowController::chooseOutputFolder() {
  QString folder =
      QFileDialog::getExistingDirectory(window_, text("Save to"), outputFolderField_->text());
  if (folder.isEmpty()) return;
  outputFolderField_->setText(folder);
  // The preference is saved here, for a folder picked in the dialog. One typed into the field or
  // given to setOutputFolder is used without being remembered.
  auto& defaults = foundation::UserDefaults::standardUserDefaults();
  defaults.setString(folder.toStdString(), kOutputFolderKey);
  defaults.synchronize();
}

void BatchWindowController::setOutputFolder(const std::string& folder) {
  outputFolderField_->setText(QString::fromStdString(folder));
}

std::string BatchWindowController::outputFolder() const {
  // Spaces around a typed path are dropped, so a field holding nothing but spaces counts as empty
  // in process().
  return outputFolderField_->text().trimmed().toStdString();
}

void BatchWindowController::setOutputType(const std::string& type) {
  int index = typeBox_->findData(QString::fromStdString(type));
  // findData gives -1 for a type the box does not offer, and the current choice then stays.
  if (index >= 0) typeBox_->setCurrentIndex(index);
}

std::string BatchWindowController::outputType() const {
  return typeBox_->currentData().toString().toStdString();
}

// ---- thumbnails --------------------------------------------------------------------------------

void BatchWindowController::startThumbnails() {
  // The earlier worker is finished before another starts, so two never run together. Pictures it
  // had not delivered are still absent from thumbnails_, so the list built below asks for them
  // again.
  stopThumbnails();
  std::vector<std::string> missing;
  for (const auto& file : files_)
    if (!thumbnails_.count(file)) missing.push_back(file);
  if (missing.empty() || !block_) return;
  auto guard = std::make_shared<foundation::MainThread::Guard>();
  thumbnailGuard_ = guard;
  // The worker gets its own copies of the paths and the callback, so it never reads files_ or
  // thumbnails_, which belong to the main thread.
  thumbnailWorker_ = std::jthread([this, missing, guard, block = block_](std::stop_token stop) {
    for (const auto& file : missing) {
      // Stopping takes effect between files; a picture already being rendered is finished first,
      // and stopThumbnails() waits for it.
      if (stop.stop_requested()) return;
      graphics::Size cell = thumbnailSizeForFile(file);
      // The two flags ask for a thumbnail with the look applied. An empty cell means the size
      // could not be read; the null picture is still reported, so the file stops counting as
      // pending.
      auto picture = cell.width >= 1 ? block({file, cell, true, true}) : nullptr;
      // Converted on the main thread: the conversion cache is the main thread's.
      foundation::MainThread::perform(
          [this, file, picture] {
            thumbnailDidLoad(file, picture ? appkit::toQImage(*picture) : QImage());
          },
          *guard);
    }
  });
}

graphics::Size BatchWindowController::thumbnailSizeForFile(const std::string& file) {
  auto source = imageio::ImageSource::createWithPath(file);
  if (!source) return {};
  const graphics::Size upright = PhotoFile::uprightPixelSize(source->propertiesAtIndex(0));
  const double width = upright.width;
  const double height = upright.height;
  // Written as a negated test so that NaN, which fails every comparison, is rejected along with
  // zero and negative sizes.
  if (!(width >= 1 && height >= 1)) return {};
  // The longer side is fitted to kThumbnailSide and small photos are never enlarged. If the side
  // were 100, 4000 x 3000 would scale by 0.025 to 100 x 75, and 10000 x 20 would give 100 x 0.2,
  // whose height is raised from 0 to 1.
  double scale = std::min(1.0, kThumbnailSide / std::max(width, height));
  return {std::max(1.0, std::round(width * scale)), std::max(1.0, std::round(height * scale))};
}

void BatchWindowController::stopThumbnails() {
  // Joining comes before the guard is released, so the worker can post nothing more once the guard
  // is gone. With no worker started, the request does nothing and joinable() is false.
  thumbnailWorker_.request_stop();
  if (thumbnailWorker_.joinable()) thumbnailWorker_.join();
  thumbnailWorker_ = {};
  // Thumbnails still queued for the main thread are dropped with their guard.
  thumbnailGuard_.reset();
}

// Looks for an entry, not for a picture: a file whose thumbnail failed has a null image stored and
// is no longer pending.
bool BatchWindowController::thumbnailsPending() const {
  for (const auto& file : files_)
    if (!thumbnails_.count(file)) return true;
  return false;
}

void BatchWindowController::thumbnailDidLoad(const std::string& file, const QImage& image) {
  // Stored even when null, which keeps startThumbnails() from trying the same file again.
  thumbnails_[file] = image;
  if (image.isNull()) return;
  // The row is searched by path because rows may have been removed or shifted since the picture
  // was requested; if none matches, no icon is set.
  for (int row = 0; row < list_->count(); ++row) {
    QListWidgetItem* item = list_->item(row);
    if (item->data(Qt::UserRole).toString().toStdString() == file)
      item->setIcon(QIcon(QPixmap::fromImage(image)));
  }
}

// Gives nothing both while the thumbnail is still to come and when it failed; thumbnailsPending()
// tells whether any are outstanding.
std::optional<QImage> BatchWindowController::thumbnailForFile(const std::string& file) const {
  auto found = thumbnails_.find(file);
  if (found == thumbnails_.end() || found->second.isNull()) return std::nullopt;
  return found->second;
}

// ---- processing --------------------------------------------------------------------------------

bool BatchWindowController::process() {
  // Each refusal below returns before the controls are locked or the last results cleared, and
  // explains itself in the status line.
  if (isProcessing()) return false;
  std::error_code ec;
  std::string folder = outputFolder();
  if (files_.empty()) {
    statusLabel_->setText(text("Add the photos to process first."));
    return false;
  }
  if (folder.empty() || !fs::is_directory(folder, ec)) {
    statusLabel_->setText(text("Choose an existing folder to save the processed photos to."));
    return false;
  }
  // Checked before any photo is rendered: a folder that takes no files would fail them all.
  if (std::string why = BatchProcessor::whyFolderRefusesFiles(folder); !why.empty()) {
    statusLabel_->setText(QString("%1 %2 (%3). %4")
                              .arg(text("The processed photos cannot be saved in"))
                              .arg(QString::fromStdString(folder))
                              .arg(QString::fromStdString(why))
                              .arg(text("Choose another folder.")));
    return false;
  }
  lastSummary_.reset();
  failureList_->clear();
  failureList_->setHidden(true);
  setControlsEnabled(false);
  progressBar_->setRange(0, int(files_.size()));
  progressBar_->setValue(0);
  // The processor takes the list by value, so the run has its own copy. Both handlers are called
  // on the main thread, which is why they may touch the widgets.
  bool started = processor_.start(
      files_, folder, outputType(),
      [this](size_t index, size_t count, const std::string& file) {
        batchProgress(index, count, file);
      },
      [this](const BatchProcessor::Summary& summary) { batchDidEnd(summary); });
  // The controls are normally unlocked by batchDidEnd, so a refused start has to undo the lock
  // here.
  if (!started) setControlsEnabled(true);
  return started;
}

void BatchWindowController::cancel() {
  if (isProcessing()) {
    // Cancelling only asks: files being rendered are still written, and the window stays until
    // batchDidEnd shows the summary. Pressing the button after that closes it.
    processor_.cancel();
    statusLabel_->setText(text("Cancelling..."));
    return;
  }
  close();
}

bool BatchWindowController::isProcessing() const {
  return processor_.isRunning();
}

void BatchWindowController::batchProgress(size_t index, size_t count, const std::string& file) {
  // index counts from 0, so the bar shows how many files came before this one while the label
  // counts from 1. For index 2 of 10 the bar stands at 2 and the text reads "3 / 10".
  progressBar_->setValue(int(index));
  statusLabel_->setText(QString("%1 %2 / %3: %4")
                            .arg(text("Processing"))
                            .arg(index + 1)
                            .arg(count)
                            .arg(QString::fromStdString(fs::path(file).filename().string())));
}

void BatchWindowController::batchDidEnd(const BatchProcessor::Summary& summary) {
  lastSummary_ = summary;
  // Incomplete files are among the written ones and are not added again. A batch of 10 cancelled
  // after 4 written and 1 failed leaves the bar at 5.
  progressBar_->setValue(int(summary.written.size() + summary.failed.size()));
  statusLabel_->setText(QString::fromStdString(summaryText(summary)));
  failureList_->clear();
  for (const std::string& line : failureLines(summary))
    failureList_->addItem(QString::fromStdString(line));
  failureList_->setHidden(failureList_->count() == 0);
  setControlsEnabled(true);
}

void BatchWindowController::setControlsEnabled(bool enabled) {
  for (QPushButton* button : editButtons_)
    button->setEnabled(enabled);
  processButton_->setEnabled(enabled);
  outputFolderField_->setEnabled(enabled);
  typeBox_->setEnabled(enabled);
  // The cancel button is the one button left enabled during a batch, so only its label changes.
  cancelButton_->setText(enabled ? text("Close") : text("Cancel"));
}

std::string BatchWindowController::statusText() const {
  return statusLabel_->text().toStdString();
}

int BatchWindowController::progressValue() const {
  return progressBar_->value();
}

std::string BatchWindowController::summaryText(const BatchProcessor::Summary& summary) {
  const bool stopped = !summary.stoppedReason.empty();
  // A cancelled run says so even if the folder also stopped taking files, but the folder sentence
  // is still added. With 3 written, 1 failed, 6 left and the reason "disk full", the text is
  // "Stopped: 3 written, 1 failed. The output folder takes no more files (disk full): 6 not
  // processed."
  std::string text = (summary.cancelled ? "Cancelled: "
                      : stopped         ? "Stopped: "
                                        : "Done: ") +
                     std::to_string(summary.written.size()) + " written, " +
                     std::to_string(summary.failed.size()) + " failed.";
  if (stopped)
    text += " The output folder takes no more files (" + summary.stoppedReason +
            "): " + std::to_string(summary.notProcessed) + " not processed.";
  return text;
}

std::vector<std::string>
BatchWindowController::failureLines(const BatchProcessor::Summary& summary) {
  // Failed files come first, then those written without some of their information, so one output
  // file can be counted as written and still have a line here.
  std::vector<std::string> lines;
  for (const auto& failure : summary.failed)
    lines.push_back(fs::path(failure.file).filename().string() + " " + failure.reason);
  // As the window says of a save: written, but without what the file could not carry.
  for (const auto& written : summary.incomplete)
    lines.push_back(fs::path(written.file).filename().string() +
                    " was saved without some of its information: " + written.reason);
  return lines;
}

// Reads the lines back from the widget, so it reflects what the window holds and is empty once a
// new batch has started.
std::vector<std::string> BatchWindowController::shownFailureLines() const {
  std::vector<std::string> lines;
  for (int row = 0; row < failureList_->count(); ++row)
    lines.push_back(failureList_->item(row)->text().toStdString());
  return lines;
}

} // namespace app
