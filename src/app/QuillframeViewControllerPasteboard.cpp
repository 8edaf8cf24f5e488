// Copy, paste, and drops on the canvas and the start view.
#include "app/QuillframeViewController.h"

#include "canvas/QVImageView.h"
#include "platform/appkit/QtBridge.h"

#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileIconProvider>
#include <QMimeData>
#include <QUrl>

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace {

using ImagePtr = QuillframeViewController::ImagePtr;

constexpr const char* kTiffType = "image/tiff";

// Returns the extension without its dot and in lower case, so "Photo.JPG" gives "jpg". A path
// without an extension gives an empty string.
std::string lowercasedExtension(const std::string& path) {
  std::string extension = std::filesystem::path(path).extension().string();
  if (!extension.empty()) extension.erase(0, 1);
  // The lambda takes unsigned char because std::tolower is undefined for the negative values a
  // plain char can hold.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  return extension;
}

// Local files only, in pasteboard order; web addresses are skipped. The callers that use front()
// therefore get the first local file, not necessarily the first URL.
std::vector<std::string> fileNames(const QMimeData& pasteboard) {
  std::vector<std::string> names;
  for (const QUrl& url : pasteboard.urls())
    if (url.isLocalFile()) names.push_back(url.toLocalFile().toStdString());
  return names;
}

// Turns an empty picture into a null pointer, so callers need to test only the pointer.
ImagePtr pictureOf(const QImage& image) {
  if (image.isNull() || image.width() == 0 || image.height() == 0) return nullptr;
  return graphics::NSImage::imageWithCGImage(appkit::fromQImage(image));
}

// A picture the pasteboard holds itself: TIFF data, or any image this platform's
// pasteboard offers (other applications put PNG there).
ImagePtr pasteboardImage(const QMimeData& pasteboard) {
  // TIFF data that fails to decode is not the end: control falls through to the general image
  // offer below.
  if (pasteboard.hasFormat(kTiffType)) {
    QImage image;
    if (image.loadFromData(pasteboard.data(kTiffType), "TIFF")) return pictureOf(image);
  }
  if (pasteboard.hasImage()) return pictureOf(qvariant_cast<QImage>(pasteboard.imageData()));
  return nullptr;
}

// Forwards drags over the canvas to the main window controller.
class CanvasDropFilter : public QObject {
public:
  explicit CanvasDropFilter(QuillframeViewController& owner) : owner_(owner) {}

  // Returning true stops a drag event here, before the canvas or window handles it itself; other
  // events pass through untouched.
  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both event types.
      auto* drag = static_cast<QDragMoveEvent*>(event);
      if (drag->mimeData() && owner_.canReadDataFromPasteboard(*drag->mimeData())) {
        drag->setDropAction(Qt::CopyAction);
        drag->accept();
      } else {
        drag->ignore();
      }
      return true;
    }
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(event);
      if (!drop->mimeData() || !owner_.canReadDataFromPasteboard(*drop->mimeData())) {
        drop->ignore();
        return true;
      }
      // Reporting a copy tells the drag source that its original stays; a reported move could make
      // it delete the file.
      drop->setDropAction(Qt::CopyAction);
      drop->accept();
      owner_.readDataFromPasteboard(*drop->mimeData());
      return true;
    }
    default:
      return false;
    }
  }

private:
  QuillframeViewController& owner_;
};

} // namespace

// The filter is created and installed on the first call only. Later calls just switch whether the
// canvas takes drops, while the window goes on accepting them.
void QuillframeViewController::registerCanvasForDrops(bool registered) {
  QVImageView* canvas = outlets_.imageView;
  if (!canvas) return;
  if (!canvasDropFilter_) {
    canvasDropFilter_ = std::make_unique<CanvasDropFilter>(*this);
    canvas->installEventFilter(canvasDropFilter_.get());
    // A file dropped on the toolbars, the effect strip or the margins of the start view
    // opens too: drops nothing below takes climb to the window.
    if (QWidget* window = canvas->window(); window && window != canvas) {
      window->installEventFilter(canvasDropFilter_.get());
      window->setAcceptDrops(true);
    }
  }
  canvas->setAcceptDrops(registered);
}

void QuillframeViewController::copy() {
  if (!_image) return;
  QImage picture = appkit::toQImage(*_image);
  if (picture.isNull()) return;
  auto* data = new QMimeData;
  data->setImageData(picture);
  // The clipboard takes ownership of the data object, so it must not be deleted here.
  QApplication::clipboard()->setMimeData(data);
}

void QuillframeViewController::paste() {
  const QMimeData* pasteboard = QApplication::clipboard()->mimeData();
  if (pasteboard && canReadDataFromPasteboard(*pasteboard)) readDataFromPasteboard(*pasteboard);
}

// Picture data is enough by itself. Otherwise the first local file decides by its extension, and
// further files are not looked at.
bool QuillframeViewController::canReadDataFromPasteboard(const QMimeData& pasteboard) const {
  if (pasteboard.hasFormat(kTiffType) || pasteboard.hasImage()) return true;
  std::vector<std::string> names = fileNames(pasteboard);
  if (names.empty()) return false;
  const auto& types = readableFileTypes();
  return std::find(types.begin(), types.end(), lowercasedExtension(names.front())) != types.end();
}

// Files come before picture data, since an application that copies a file may add a preview
// picture beside it. Only the first file is opened; a picture that can't be decoded opens nothing.
void QuillframeViewController::readDataFromPasteboard(const QMimeData& pasteboard) {
  std::vector<std::string> names = fileNames(pasteboard);
  if (!names.empty()) {
    openWithSavingCurrentImageURL(names.front());
    return;
  }
  if (ImagePtr image = pasteboardImage(pasteboard)) openWithSavingCurrentImageNewImage(image);
}

// Gives one picture per local file, or the pasteboard's own picture when it names no files. Files
// that yield no picture are left out, so the result can be shorter than the list of names.
std::vector<ImagePtr>
QuillframeViewController::allImagesFromPaseboard(const QMimeData& pasteboard) const {
  std::vector<std::string> names = fileNames(pasteboard);
  if (names.empty()) {
    ImagePtr image = pasteboardImage(pasteboard);
    return image ? std::vector<ImagePtr>{image} : std::vector<ImagePtr>{};
  }
  std::vector<ImagePtr> images;
  QFileIconProvider icons;
  for (const auto& name : names) {
    QImage picture(QString::fromStdString(name));
    // A file Qt can't decode as an image is represented by its system icon, requested at 128
    // pixels.
    if (picture.isNull())
      picture = icons.icon(QFileInfo(QString::fromStdString(name))).pixmap(128).toImage();
    if (ImagePtr image = pictureOf(picture)) images.push_back(image);
  }
  return images;
}
