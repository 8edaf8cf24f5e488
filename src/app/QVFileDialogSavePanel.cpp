/*
 * Turns a typed file name into the path to write and reports it, or a cancel, through one
 * completion. An accepted name goes through `settleChosenFile()`, which fixes the extension and
 * asks before replacing a file, then `chooseFile()`, which closes the dialog, and last `finish()`.
 * A rejected dialog goes straight to `finish()` with no path. A table of types and extensions
 * serves the lookups in both directions. The dialog is held weakly, since its parent window may
 * delete it first.
 */
#include "app/QVFileDialogSavePanel.h"

#include "app/SavePanelFileDialog.h"
#include "platform/appkit/View.h"
#include "platform/imageio/TypeIdentifiers.h"
#include "platform/services/QVSLocalization.h"

#include <QGridLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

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

// Extensions are lower case and each belongs to one type, which the lookup by extension relies on.
// Types listed here count as known images when a wrong extension is replaced, even if the panel
// does not allow them.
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
  // `std::tolower` is undefined for negative values, so each character passes through `unsigned
  // char`, which matters for the bytes of non-ASCII names.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  return text;
}

// The type identifier of an image file extension (without its dot); empty for none.
std::string typeForImageExtension(const std::string& extension) {
  for (const auto& [type, files] : typeTable())
    if (std::find(files.extensions.begin(), files.extensions.end(), extension) !=
        files.extensions.end())
      return type;
  return {};
}

bool isKnownImageExtension(const std::string& extension) {
  return !typeForImageExtension(extension).empty();
}

std::string lowercasedExtension(const std::string& path) {
  std::string extension = std::filesystem::path(path).extension().string();
  // A non-empty extension starts with its dot, so dropping one character is valid. "Photo.JPG"
  // gives "jpg"; a name without a dot gives an empty string.
  return extension.empty() ? extension : lowercased(extension.substr(1));
}

QString localized(const char* key) {
  return QString::fromStdString(services::QVSLocalization::localizedStringForKey(key));
}

QString nameFilterForType(const std::string& type) {
  // `at` throws for a type that is not in the table, so callers check the type first. JPEG gives
  // "JPEG image (*.jpg *.jpeg)".
  const TypeFiles& files = typeTable().at(type);
  QStringList patterns;
  for (const auto& extension : files.extensions)
    patterns << "*." + QString::fromStdString(extension);
  return QString(files.name) + " (" + patterns.join(' ') + ")";
}

} // namespace

QVFileDialogSavePanel::QVFileDialogSavePanel(QWidget* parent, const std::string& folder,
                                             const std::string& name)
    : dialog_(new SavePanelFileDialog(parent, "Save As", QString::fromStdString(folder))) {
  dialog_->setOption(QFileDialog::DontUseNativeDialog);
  // The dialog hands the accepted name to this handler, so the extension and the replace question
  // are settled before `chooseFile()` lets the dialog accept.
  dialog_->setAcceptHandler([this](const QString& file) { settleChosenFile(file.toStdString()); });
  dialog_->setAcceptMode(QFileDialog::AcceptSave);
  dialog_->setFileMode(QFileDialog::AnyFile);
  dialog_->setObjectName("savePanel");
  if (!name.empty()) dialog_->selectFile(QString::fromStdString(name));
}

QVFileDialogSavePanel::~QVFileDialogSavePanel() {
  // The completion is dropped first so that taking the dialog down cannot report a result.
  // Deletion is deferred because the panel may be destroyed by its own completion, while a signal
  // of the dialog is still being handled.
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

std::string QVFileDialogSavePanel::typeForPath(const std::string& path) {
  return typeForImageExtension(lowercasedExtension(path));
}

// For JPEG, "a.jpeg" stays, as any extension of the type will do, and "a.PNG" becomes "a.jpg". In
// "plan.v2" the ending is no known image extension and is taken as part of the name, giving
// "plan.v2.jpg".
std::string QVFileDialogSavePanel::pathWithExtensionForType(const std::string& path,
                                                            const std::string& type) {
  const auto extensions = extensionsForType(type);
  if (extensions.empty() || path.empty()) return path;
  std::filesystem::path file(path);
  const std::string extension = lowercasedExtension(path);
  if (std::find(extensions.begin(), extensions.end(), extension) != extensions.end()) return path;
  if (isKnownImageExtension(extension)) return file.replace_extension(extensions.front()).string();
  return path + "." + extensions.front();
}

void QVFileDialogSavePanel::setAccessoryView(appkit::View* view) {
  if (!dialog_ || !view) return;
  accessory_ = view;
  // The dialog owns the view from now on and deletes it with itself.
  auto* grid = qobject_cast<QGridLayout*>(dialog_->layout());
  // The view's current size becomes its minimum, so the layout cannot squeeze the controls, which
  // are placed at fixed positions.
  view->setMinimumSize(view->size());
  if (grid)
    grid->addWidget(view, grid->rowCount(), 0, 1, grid->columnCount());
  else
    view->setParent(dialog_);
}

void QVFileDialogSavePanel::setCanSelectHiddenExtension(bool) {
  // Extensions are always shown in this file dialog.
}

// Only the first type sets the filter, the suffix and the shown name. The list is stored even when
// the function returns early, because `pathForChosenFile()` reads it later.
void QVFileDialogSavePanel::setAllowedFileTypes(const std::vector<std::string>& types) {
  allowedTypes_ = types;
  if (!dialog_ || types.empty() || extensionsForType(types.front()).empty()) return;
  const std::string& type = types.front();
  dialog_->setNameFilter(nameFilterForType(type));
  dialog_->setDefaultSuffix(QString::fromStdString(extensionsForType(type).front()));
  // A name already in the field follows the new type at once: "photo.jpg" becomes "photo.tiff"
  // when TIFF is chosen. An empty field is left empty.
  if (auto* field = dialog_->findChild<QLineEdit*>("fileNameEdit");
      field && !field->text().isEmpty())
    field->setText(
        QString::fromStdString(pathWithExtensionForType(field->text().toStdString(), type)));
}

void QVFileDialogSavePanel::beginSheet(Completion completion) {
  if (!dialog_) return;
  // `open()` returns at once, so the completion is kept as a member until the dialog ends.
  completion_ = std::move(completion);
  QObject::connect(dialog_, &QFileDialog::rejected, dialog_, [this] { finish(std::nullopt); });
  dialog_->open();
}

// With JPEG allowed and PNG among the other types, "a.png" is kept as typed. If PNG is not among
// them, the same name becomes "a.jpg". With no allowed types the name is returned unchanged.
std::string QVFileDialogSavePanel::pathForChosenFile(const std::string& typed) const {
  if (allowedTypes_.empty()) return typed;
  // A typed extension of another type we can write chooses that type.
  const std::string typedType = typeForPath(typed);
  if (!typedType.empty() &&
      std::find(otherTypes_.begin(), otherTypes_.end(), typedType) != otherTypes_.end())
    return typed;
  return pathWithExtensionForType(typed, allowedTypes_.front());
}

void QVFileDialogSavePanel::settleChosenFile(const std::string& typed) {
  const std::string path = pathForChosenFile(typed);
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) {
    chooseFile(path);
    return;
  }
  // The file about to be replaced is the one named, whatever was typed.
  auto* question = new QMessageBox(dialog_);
  question->setObjectName("replaceQuestion");
  question->setIcon(QMessageBox::Warning);
  question->setText(
      localized("\u201C%1\u201D already exists. Do you want to replace it?")
          .arg(QString::fromStdString(std::filesystem::path(path).filename().string())));
  question->setInformativeText(localized("Replacing it will overwrite its contents."));
  QPushButton* replace = question->addButton(localized("Replace"), QMessageBox::AcceptRole);
  QPushButton* cancel = question->addButton(localized("Cancel"), QMessageBox::RejectRole);
  // Cancel is the default and the Escape choice, so a stray key press does not replace the file.
  // It only closes the question; the save dialog stays open for another name.
  question->setDefaultButton(cancel);
  question->setEscapeButton(cancel);
  question->setAttribute(Qt::WA_DeleteOnClose);
  // The answer arrives after this function has returned, so the lambda holds its own copy of the
  // path.
  QObject::connect(question, &QMessageBox::finished, dialog_, [this, question, replace, path] {
    if (question->clickedButton() == replace) chooseFile(path);
  });
  question->open();
}

void QVFileDialogSavePanel::chooseFile(const std::string& path) {
  if (dialog_) {
    // From here on the dialog's closing must not count as a cancel, so the link from `rejected` to
    // `finish()` is cut before the dialog is accepted.
    QObject::disconnect(dialog_, &QFileDialog::rejected, nullptr, nullptr);
    dialog_->acceptChosenFile();
  }
  // This has to stay the last step, since the completion it runs may destroy the panel.
  finish(path);
}

void QVFileDialogSavePanel::finish(std::optional<std::string> path) {
  // Moving the completion to a local keeps it alive if the panel is destroyed while it runs. With
  // the member cleared, a second call does nothing.
  Completion completion = std::move(completion_);
  completion_ = nullptr;
  // The completion may destroy this panel: nothing here touches it afterwards.
  if (completion) completion(std::move(path));
}

} // namespace app
