#include "app/QVFileDialogSavePanel.h"

#include "platform/appkit/View.h"
#include "platform/imageio/TypeIdentifiers.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QLineEdit>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>

namespace app {
namespace {

struct TypeFiles {
  const char* name;
  std::vector<std::string> extensions; // preferred first
};

const std::map<std::string, TypeFiles>& typeTable() {
  static const std::map<std::string, TypeFiles> table = {
      {imageio::kTypeJPEG, {"JPEG image", {"jpg", "jpeg"}}},
      {imageio::kTypePNG, {"PNG image", {"png"}}},
      {imageio::kTypeTIFF, {"TIFF image", {"tiff", "tif"}}},
      {imageio::kTypeJPEG2000, {"JPEG 2000 image", {"jp2"}}},
      {imageio::kTypeOpenEXR, {"OpenEXR image", {"exr"}}},
      {imageio::kTypeBMP, {"BMP image", {"bmp"}}},
      {imageio::kTypePhotoshop, {"Photoshop image", {"psd"}}},
  };
  return table;
}

std::string lowercased(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  return text;
}

bool isKnownImageExtension(const std::string& extension) {
  for (const auto& [type, files] : typeTable())
    if (std::find(files.extensions.begin(), files.extensions.end(), extension) !=
        files.extensions.end())
      return true;
  return false;
}

QString nameFilterForType(const std::string& type) {
  const TypeFiles& files = typeTable().at(type);
  QStringList patterns;
  for (const auto& extension : files.extensions)
    patterns << "*." + QString::fromStdString(extension);
  return QString(files.name) + " (" + patterns.join(' ') + ")";
}

} // namespace

QVFileDialogSavePanel::QVFileDialogSavePanel(QWidget* parent, const std::string& folder,
                                             const std::string& name)
    : dialog_(new QFileDialog(parent, "Save As", QString::fromStdString(folder))) {
  dialog_->setOption(QFileDialog::DontUseNativeDialog);
  dialog_->setAcceptMode(QFileDialog::AcceptSave);
  dialog_->setFileMode(QFileDialog::AnyFile);
  dialog_->setObjectName("savePanel");
  if (!name.empty()) dialog_->selectFile(QString::fromStdString(name));
}

QVFileDialogSavePanel::~QVFileDialogSavePanel() {
  completion_ = nullptr;
  if (dialog_) {
    dialog_->disconnect();
    dialog_->hide();
    dialog_->deleteLater();
  }
}

std::vector<std::string> QVFileDialogSavePanel::extensionsForType(const std::string& type) {
  auto found = typeTable().find(type);
  return found == typeTable().end() ? std::vector<std::string>{} : found->second.extensions;
}

std::string QVFileDialogSavePanel::pathWithExtensionForType(const std::string& path,
                                                            const std::string& type) {
  const auto extensions = extensionsForType(type);
  if (extensions.empty() || path.empty()) return path;
  std::filesystem::path file(path);
  std::string extension = file.extension().string();
  if (!extension.empty()) extension = lowercased(extension.substr(1));
  if (std::find(extensions.begin(), extensions.end(), extension) != extensions.end()) return path;
  if (isKnownImageExtension(extension)) return file.replace_extension(extensions.front()).string();
  return path + "." + extensions.front();
}

void QVFileDialogSavePanel::setAccessoryView(appkit::View* view) {
  if (!dialog_ || !view) return;
  accessory_ = view;
  // The dialog owns the view from now on and deletes it with itself.
  auto* grid = qobject_cast<QGridLayout*>(dialog_->layout());
  view->setMinimumSize(view->size());
  if (grid)
    grid->addWidget(view, grid->rowCount(), 0, 1, grid->columnCount());
  else
    view->setParent(dialog_);
}

void QVFileDialogSavePanel::setCanSelectHiddenExtension(bool) {
  // Extensions are always shown in this file dialog.
}

void QVFileDialogSavePanel::setAllowedFileTypes(const std::vector<std::string>& types) {
  allowedTypes_ = types;
  if (!dialog_ || types.empty() || extensionsForType(types.front()).empty()) return;
  const std::string& type = types.front();
  dialog_->setNameFilter(nameFilterForType(type));
  dialog_->setDefaultSuffix(QString::fromStdString(extensionsForType(type).front()));
  if (auto* field = dialog_->findChild<QLineEdit*>("fileNameEdit");
      field && !field->text().isEmpty())
    field->setText(
        QString::fromStdString(pathWithExtensionForType(field->text().toStdString(), type)));
}

void QVFileDialogSavePanel::beginSheet(Completion completion) {
  if (!dialog_) return;
  completion_ = std::move(completion);
  QObject::connect(dialog_, &QFileDialog::fileSelected, dialog_,
                   [this](const QString& file) { finish(file.toStdString()); });
  QObject::connect(dialog_, &QFileDialog::rejected, dialog_, [this] { finish(std::nullopt); });
  dialog_->open();
}

void QVFileDialogSavePanel::finish(std::optional<std::string> path) {
  Completion completion = std::move(completion_);
  completion_ = nullptr;
  if (path && !allowedTypes_.empty()) path = pathWithExtensionForType(*path, allowedTypes_.front());
  // The completion may destroy this panel: nothing here touches it afterwards.
  if (completion) completion(std::move(path));
}

} // namespace app
