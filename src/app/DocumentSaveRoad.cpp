/*
 * Holds what a document must remember about its photo between opening, saving and exporting, and
 * decides from it how a file gets written. The opened path and type settle whether a save may go
 * in place, and write() passes the matching road to PhotoWriter. Work that has to wait for a save
 * is parked here and taken out once. The export path is made on first request and kept until
 * forgotten, with an empty placeholder file cleaned up behind it.
 */
#include "app/DocumentSaveRoad.h"

#include "app/ExportController.h"
#include "app/QVFileDialogSavePanel.h"
#include "app/QVWorkspace.h"
#include "engine/PhotoWriter.h"
#include "platform/appkit/View.h"
#include "platform/foundation/PrivateTempFolder.h"
#include "platform/imageio/TypeIdentifiers.h"

#include <QDir>
#include <QStandardPaths>

#include <algorithm>
#include <filesystem>
#include <initializer_list>

namespace app {

namespace {

namespace fs = std::filesystem;

// The order of the list is the order of preference; an empty result means none is installed.
std::string firstInstalled(std::initializer_list<const char*> identifiers) {
  for (const char* identifier : identifiers)
    if (QVWorkspace::isApplicationInstalled(identifier)) return identifier;
  return {};
}

} // namespace

DocumentSaveRoad::~DocumentSaveRoad() = default;

void DocumentSaveRoad::noteOpenedPhoto(bool hadTransparency) {
  // Answers the user gave for the previous photo must not carry over, so the accepted flags start
  // again with each one.
  photoHadTransparency_ = hadTransparency;
  flatteningAccepted_ = false;
  reducedOnOpening_ = false;
  replacingAccepted_ = false;
}

bool DocumentSaveRoad::savesInPlace() const {
  // Looks only at type and place; whether the file still exists is for
  // isCurrentSaveDestinationExist() to say.
  return !imageUTType_.empty() && !liesInPrivateTempFolder(representedFilename_);
}

void DocumentSaveRoad::noteSavedAs(const std::string& type, bool keptTransparency) {
  imageUTType_ = type;
  photoHadTransparency_ = keptTransparency;
  // The saved file no longer has transparency, so later writes must not bring it back.
  if (!keptTransparency) transparency_.reset();
  reducedOnOpening_ = false;
}

bool DocumentSaveRoad::keepsTransparency(const graphics::Image& bitmap,
                                         const std::string& type) const {
  PhotoWriter writer(PhotoWriter::Road::NewFile, representedFilename_, type);
  if (transparency_) writer.setTransparency(&*transparency_);
  return writer.keepsTransparency(bitmap);
}

bool DocumentSaveRoad::isOpenedFile(const std::string& path) const {
  std::error_code ec;
  // Compares the files themselves and not the spelling, so a link to the opened photo counts as
  // that photo. A path that does not exist yet gives an error, hence false.
  return !representedFilename_.empty() && fs::equivalent(path, representedFilename_, ec);
}

bool DocumentSaveRoad::isCurrentSaveDestinationExist() const {
  std::error_code ec;
  return !imageUTType_.empty() && !representedFilename_.empty() &&
         fs::is_regular_file(representedFilename_, ec);
}

std::string DocumentSaveRoad::savePanelFolder() const {
  const fs::path current(representedFilename_);
  // Covers both no file at all and a bare name without a folder.
  if (!current.has_parent_path()) return {};
  if (!liesInPrivateTempFolder(current.string())) return current.parent_path().string();
  const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
  if (!pictures.isEmpty() && fs::is_directory(pictures.toStdString()))
    return pictures.toStdString();
  return QDir::homePath().toStdString();
}

std::string DocumentSaveRoad::proposedName() const {
  return fs::path(representedFilename_).stem().string();
}

bool DocumentSaveRoad::write(const graphics::ImageRef& bitmap, const std::string& path,
                             const std::string& type, const foundation::Value& properties,
                             bool handsBack, std::string* reason, std::string* notice) const {
  // Handing back takes precedence even when the path is the opened file; otherwise that file is
  // written in place and other paths count as new.
  const PhotoWriter::Road road = handsBack            ? PhotoWriter::Road::HandBack
                                 : isOpenedFile(path) ? PhotoWriter::Road::InPlace
                                                      : PhotoWriter::Road::NewFile;
  PhotoWriter writer(road, path, type);
  writer.setSourcePath(representedFilename_);
  if (transparency_) writer.setTransparency(&*transparency_);
  foundation::Error error;
  const bool written = writer.write(bitmap, properties, &error);
  // Each string is filled only for its own outcome and is otherwise left as it was; either pointer
  // may be null.
  if (!written && reason) *reason = error.message;
  if (written && notice) *notice = writer.notice();
  return written;
}

// The run's private folder (camera imports, hand-offs) goes away when the program ends:
// an edit saved there would be lost.
bool DocumentSaveRoad::liesInPrivateTempFolder(const std::string& file) {
  if (file.empty()) return false;
  const fs::path folder = foundation::PrivateTempFolder::path();
  if (folder.empty()) return false;
  std::error_code ec;
  // The weak form resolves links yet accepts a file that does not exist, so a destination can be
  // tested before it is written. Failure to resolve counts as outside.
  const fs::path canonicalFolder = fs::weakly_canonical(folder, ec);
  if (ec) return false;
  const fs::path canonicalFile = fs::weakly_canonical(file, ec);
  if (ec) return false;
  // Compares whole path components, not characters: with the folder /tmp/run1, the file
  // /tmp/run12/a.tiff differs at run12 and is outside. The folder itself counts as inside.
  auto [inFolder, inFile] = std::mismatch(canonicalFolder.begin(), canonicalFolder.end(),
                                          canonicalFile.begin(), canonicalFile.end());
  return inFolder == canonicalFolder.end();
}

void DocumentSaveRoad::dropWorkAfterSaving(bool exportToo) {
  // A waiting export survives unless the caller drops it too.
  continuation_ = Continuation::None;
  if (exportToo) exportAfterSaving_ = nullptr;
}

DocumentSaveRoad::WorkAfterSaving DocumentSaveRoad::takeWorkAfterSaving() {
  WorkAfterSaving work{continuation_, std::move(exportAfterSaving_)};
  // Both are cleared as they are handed over, so the same work cannot run after a second save.
  continuation_ = Continuation::None;
  exportAfterSaving_ = nullptr;
  return work;
}

const std::string& DocumentSaveRoad::exportPath() {
  if (!exportPath_) {
    std::string stem = proposedName();
    if (stem.empty()) stem = "Untitled";
    // The name is taken now, so nothing else can claim it before the copy is written.
    exportPath_ = foundation::PrivateTempFolder::createFileWithFreeName(
                      ExportController::temporaryFolder(), stem, ".tiff")
                      .string();
    // An empty path means no file could be created; it stays cached until forgetExportPath(), and
    // there is nothing to clean up.
    exportPathIsPlaceholder_ = !exportPath_->empty();
  }
  return *exportPath_;
}

void DocumentSaveRoad::exportFileItself() {
  // Goes first to remove any placeholder and lower its flag, which keeps a later
  // forgetExportPath() from ever deleting the opened photo.
  forgetExportPath();
  exportPath_ = representedFilename_;
}

void DocumentSaveRoad::forgetExportPath() {
  std::error_code ec;
  // Only a placeholder nobody wrote to is removed; a finished copy stays for the application that
  // was given it.
  if (exportPath_ && exportPathIsPlaceholder_ && fs::is_empty(*exportPath_, ec))
    fs::remove(*exportPath_, ec);
  exportPath_.reset();
  exportPathIsPlaceholder_ = false;
}

std::function<void(const std::vector<std::string>&)> DocumentSaveRoad::takeDockstripPrepareBlock() {
  auto block = std::move(dockstripPrepareBlock_);
  // A moved-from std::function has an unspecified state, so it is emptied explicitly and a second
  // call returns no block.
  dockstripPrepareBlock_ = nullptr;
  return block;
}

bool DocumentSaveRoad::isExportTarget(const std::string& name) {
  for (const char* target : {kExportPhotoshop, kExportPhotoshopElements, kExportLightroom,
                             kExportMendora, kExportClaritor, kExportDockstrip})
    if (name == target) return true;
  return false;
}

std::string DocumentSaveRoad::applicationIdentifierFor(const std::string& name) {
  // The fixed identifiers are returned without checking that they are installed, unlike the
  // looked-up ones below.
  if (name == kExportPhotoshop) return "com.adobe.Photoshop";
  if (name == kExportPhotoshopElements) return "com.adobe.PhotoshopElements";
  if (name == kExportLightroom)
    return firstInstalled({"com.adobe.Lightroom5", "com.adobe.Lightroom4", "com.adobe.Lightroom3"});
  if (name == kExportMendora) return availableMendoraIdentifier();
  if (name == kExportClaritor) return availableClaritorIdentifier();
  // kExportDockstrip ends here as well, so an empty result does not by itself mean an unknown
  // target; isExportTarget() tells them apart.
  return {};
}

std::string DocumentSaveRoad::availableMendoraIdentifier() {
  // The Pro edition is preferred when both are installed.
  return firstInstalled({"com.quorvel.mendorapro", "com.quorvel.mendora"});
}

std::string DocumentSaveRoad::availableClaritorIdentifier() {
  return firstInstalled({"com.quorvel.claritorPro", "com.quorvel.claritor"});
}

} // namespace app
