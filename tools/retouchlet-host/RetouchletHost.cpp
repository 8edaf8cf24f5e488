/*
 * Plays the photo library for an editing extension: it loads the extension's controller, shows its
 * view in a window with Cancel and Done, and keeps the result beside the photo. A controller must
 * be loaded first, by load() or loadCreator(); beginEditing() then opens a session. Done, Cancel
 * and a failure reported by the extension all lead to end(), which stores the outcome and passes
 * it to the callback. `editing_` marks an open session and `finishing_` one that waits for the
 * extension's answer; together they turn away calls that come at the wrong time.
 */
#include "RetouchletHost.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <QVBoxLayout>
#include <QWidget>

#include <dlfcn.h>

namespace retouchlethost {

namespace {

QString qs(const std::string& text) {
  return QString::fromStdString(text);
}

bool writeWhole(const QString& path, const QByteArray& bytes) {
  // QSaveFile writes to a temporary file and puts it in place on commit(), so a failed write
  // leaves an earlier file as it was.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  if (file.write(bytes) != bytes.size()) {
    file.cancelWriting();
    return false;
  }
  return file.commit();
}

// Nothing is returned when the file cannot be opened, while an empty file gives empty bytes;
// callers that need content must check for both.
std::optional<QByteArray> readWhole(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  return file.readAll();
}

} // namespace

RetouchletHost::RetouchletHost() = default;

RetouchletHost::~RetouchletHost() {
  *alive_ = false;
  // The extension's view goes with its controller, before the window that shows it. The
  // library itself stays loaded: its static objects live to the process's end.
  controller_.reset();
  delete window_.data();
}

bool RetouchletHost::load(const std::string& extensionPath, std::string* error) {
  // RTLD_NOW resolves every symbol here, so a library with missing symbols fails with a message
  // now and not in the middle of an edit. RTLD_LOCAL keeps its symbols from being used by
  // libraries loaded later.
  handle_ = dlopen(extensionPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    if (error) *error = dlerror();
    return false;
  }
  auto creator = reinterpret_cast<PHContentEditingControllerCreator>(
      dlsym(handle_, PH_CONTENT_EDITING_CONTROLLER_CREATOR_SYMBOL));
  // A library can load well and still lack the creator function, which is what marks it as an
  // extension.
  if (!creator) {
    if (error) *error = extensionPath + " is no photo editing extension";
    return false;
  }
  return loadCreator(creator, error);
}

bool RetouchletHost::loadCreator(PHContentEditingControllerCreator creator, std::string* error) {
  // A null creator and a creator that returns null end in the same error. Any earlier controller
  // is replaced.
  controller_.reset(creator ? creator() : nullptr);
  if (!controller_) {
    if (error) *error = "the extension made no editing controller";
    return false;
  }
  controller_->setHost(this);
  return true;
}

std::string RetouchletHost::renderedContentPath() const {
  // One fixed name serves every session, which is why beginEditing() deletes what the last one
  // left.
  return workFolder_.filePath("rendered.jpg").toStdString();
}

std::string RetouchletHost::editedPhotoPathFor(const std::string& photoPath) {
  const QFileInfo info(qs(photoPath));
  // Only the last suffix is dropped, so "trip.day1.png" becomes "trip.day1-edited.jpg". The result
  // is named as a JPEG whatever the original was.
  return info.dir().filePath(info.completeBaseName() + "-edited.jpg").toStdString();
}

// Built from the original photo's name, so that beginEditing() finds the data of an earlier edit
// when the same photo is opened again.
std::string RetouchletHost::adjustmentDataPathFor(const std::string& photoPath) {
  const QFileInfo info(qs(photoPath));
  return info.dir().filePath(info.completeBaseName() + "-edited.adjustment.json").toStdString();
}

std::string RetouchletHost::adjustmentDataJSON(const PHAdjustmentData& data) {
  QJsonObject object;
  object["formatIdentifier"] = qs(data.formatIdentifier);
  object["formatVersion"] = qs(data.formatVersion);
  // The extension's data can be any bytes, which JSON strings cannot hold, hence Base64.
  const QByteArray bytes(reinterpret_cast<const char*>(data.data.data()),
                         qsizetype(data.data.size()));
  object["data"] = QString::fromLatin1(bytes.toBase64());
  return QJsonDocument(object).toJson().toStdString();
}

std::optional<PHAdjustmentData> RetouchletHost::adjustmentDataFromJSON(const std::string& json) {
  const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(json));
  // Text that is not a JSON object, or lacks one of the three strings, yields nothing;
  // beginEditing() then starts as if there had been no earlier edit.
  if (!document.isObject()) return std::nullopt;
  const QJsonObject object = document.object();
  if (!object["formatIdentifier"].isString() || !object["formatVersion"].isString() ||
      !object["data"].isString())
    return std::nullopt;
  const QByteArray bytes = QByteArray::fromBase64(object["data"].toString().toLatin1());
  return PHAdjustmentData{object["formatIdentifier"].toString().toStdString(),
                          object["formatVersion"].toString().toStdString(),
                          std::vector<uint8_t>(bytes.begin(), bytes.end())};
}

void RetouchletHost::buildWindow() {
  // The window is built once and shown again for later sessions. It takes the controller's view,
  // so a controller must exist by now.
  if (window_) return;
  auto* window = new QWidget;
  window->setObjectName("PhotoLibraryWindow");
  window->setWindowTitle("Photo Library");
  auto* layout = new QVBoxLayout(window);
  layout->setContentsMargins(0, 0, 0, 8);
  layout->addWidget(controller_->view(), 1);
  auto* bar = new QHBoxLayout;
  bar->setContentsMargins(8, 0, 8, 0);
  bar->addStretch(1);
  auto* cancel = new QPushButton("Cancel", window);
  auto* done = new QPushButton("Done", window);
  done->setDefault(true);
  bar->addWidget(cancel);
  bar->addWidget(done);
  layout->addLayout(bar);
  // With the window as context object, Qt drops these connections when the window is destroyed.
  QObject::connect(cancel, &QPushButton::clicked, window, [this] { this->cancel(); });
  QObject::connect(done, &QPushButton::clicked, window, [this] { this->done(); });
  window->resize(1200, 860);
  window_ = window;
  doneButton_ = done;
  cancelButton_ = cancel;
}

void RetouchletHost::beginEditing(const std::string& photoPath) {
  // Without a controller, or while a session is open, the call does nothing and the current photo
  // stays.
  if (!controller_ || editing_) return;
  photoPath_ = photoPath;
  outcome_.reset();
  // keepReturnedFiles() only checks that the rendered file has content, so a leftover could pass
  // for this session's picture.
  QFile::remove(qs(renderedContentPath()));
  PHContentEditingInput input;
  input.fullSizeImageURL = photoPath;
  input.renderedContentURL = renderedContentPath();
  if (auto json = readWhole(qs(adjustmentDataPathFor(photoPath))))
    input.adjustmentData = adjustmentDataFromJSON(json->toStdString());
  // An extension that cannot go on from its own data gets the photo as it looks now, which
  // is all this library keeps.
  if (input.adjustmentData) controller_->canHandleAdjustmentData(*input.adjustmentData);
  buildWindow();
  // Set before the extension starts, because contentEditingDidFail() ignores failures outside a
  // session, and one may be reported from within startContentEditing().
  editing_ = true;
  doneButton_->setEnabled(true);
  cancelButton_->setEnabled(true);
  window_->show();
  controller_->startContentEditing(input, nullptr);
}

void RetouchletHost::done() {
  if (!editing_ || finishing_) return;
  // Blocks a second Done, and a Cancel, until end() clears it.
  finishing_ = true;
  doneButton_->setEnabled(false);
  cancelButton_->setEnabled(false);
  // The answer may come after this host is gone. The callback holds only a weak reference, so it
  // can tell and leave the host's members alone.
  std::weak_ptr<bool> alive = alive_;
  controller_->finishContentEditing(
      [this, alive](const PHContentEditingOutput& output, const PHContentEditingError* error) {
        if (!alive.expired()) finished(output, error);
      });
}

// Answers true only when the session was really ended; false means none was open, it is already
// finishing, or the user chose to keep editing.
bool RetouchletHost::cancel() {
  if (!editing_ || finishing_) return false;
  if (controller_->shouldShowCancelConfirmation()) {
    // A `confirm_` function, when set, replaces the message box. The box has Cancel as its default
    // button, so pressing Enter keeps the changes.
    const bool discard = confirm_
                             ? confirm_()
                             : QMessageBox::question(window_, "Discard changes?",
                                                     "Your changes to this photo will be lost.",
                                                     QMessageBox::Discard | QMessageBox::Cancel,
                                                     QMessageBox::Cancel) == QMessageBox::Discard;
    if (!discard) return false;
  }
  controller_->cancelContentEditing();
  end(Outcome{});
  return true;
}

// Unlike cancel(), this asks nothing and also works while finishing.
void RetouchletHost::contentEditingDidFail(const PHContentEditingError& error) {
  if (!editing_) return;
  controller_->cancelContentEditing();
  Outcome outcome;
  outcome.kind = Outcome::Kind::Failed;
  outcome.error = error.message;
  end(std::move(outcome));
}

void RetouchletHost::finished(const PHContentEditingOutput& output,
                              const PHContentEditingError* error) {
  Outcome outcome;
  // Starts as a failure and becomes Finished only after both files have been kept. An error from
  // the extension counts before anything in the output.
  outcome.kind = Outcome::Kind::Failed;
  if (error)
    outcome.error = error->message;
  else if (!output.adjustmentData())
    outcome.error = "The extension handed back no edit.";
  else if (keepReturnedFiles(output, outcome))
    outcome.kind = Outcome::Kind::Finished;
  end(std::move(outcome));
}

bool RetouchletHost::keepReturnedFiles(const PHContentEditingOutput& output, Outcome& outcome) {
  const auto rendered = readWhole(qs(output.renderedContentURL()));
  if (!rendered || rendered->isEmpty()) {
    outcome.error = "The extension rendered no picture.";
    return false;
  }
  const std::string editedPath = editedPhotoPathFor(photoPath_);
  const std::string adjustmentPath = adjustmentDataPathFor(photoPath_);
  // The picture goes first; if it cannot be written, the adjustment data is not touched.
  const bool kept =
      writeWhole(qs(editedPath), *rendered) &&
      writeWhole(qs(adjustmentPath),
                 QByteArray::fromStdString(adjustmentDataJSON(*output.adjustmentData())));
  if (!kept) {
    // Both or neither: a picture without its adjustment data is no edit of this library's.
    QFile::remove(qs(editedPath));
    outcome.error = "The edited photo could not be kept beside " + photoPath_ + ".";
    return false;
  }
  // The working copy goes only after both files are in place.
  QFile::remove(qs(output.renderedContentURL()));
  outcome.editedPhotoPath = editedPath;
  outcome.adjustmentDataPath = adjustmentPath;
  outcome.adjustmentData = output.adjustmentData();
  return true;
}

void RetouchletHost::end(Outcome outcome) {
  // The flags are cleared before the callback runs, so a handler that calls beginEditing() is not
  // turned away. The window stays open with both buttons disabled.
  editing_ = false;
  finishing_ = false;
  if (doneButton_) doneButton_->setEnabled(false);
  if (cancelButton_) cancelButton_->setEnabled(false);
  outcome_ = std::move(outcome);
  if (onOutcome_) onOutcome_(*outcome_);
}

} // namespace retouchlethost
