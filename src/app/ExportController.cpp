/*
 * Turns the held photo into a JPEG file and hands its path to another application. initWithImage
 * has to come first, since it sets the photo, the properties and the folder that the exports use.
 * An export then goes through prepareAndReport, which reserves a file name, writes the picture to
 * it and gives back either a path or an error text; only a path goes on to QVWorkspace.
 */
#include "app/ExportController.h"

#include "app/QVWorkspace.h"
#include "engine/PhotoWriter.h"
#include "platform/foundation/PrivateTempFolder.h"
#include "platform/imageio/TypeIdentifiers.h"

#include <cerrno>
#include <filesystem>

namespace app {

namespace fs = std::filesystem;

void ExportController::initWithImage(std::shared_ptr<const graphics::NSImage> image,
                                     const foundation::Value& properties) {
  _exportImage = std::move(image);
  _imageProperties = properties;
  _exportDefaultPath = temporaryFolder();
}

std::string ExportController::temporaryFolder() {
  // Never a shared folder: another user could plant a link under a name we are known to use.
  return foundation::PrivateTempFolder::handOffFolder().string();
}

std::string ExportController::uniqueExportedImagePath() const {
  return foundation::PrivateTempFolder::createFileWithFreeName(_exportDefaultPath,
                                                               kExportedImageBaseName, ".jpg")
      .string();
}

std::optional<std::string> ExportController::preparedImagePathToExport(foundation::Error* error) {
  // The folder path is also empty when initWithImage has not run.
  if (_exportDefaultPath.empty()) {
    if (error)
      *error = {"NSPOSIXErrorDomain", EACCES,
                "There is no private folder for the copy: see the message on standard error."};
    return std::nullopt;
  }
  // Leaves error untouched, so prepareAndReport finds no message and does not change errorText.
  if (!_exportImage || _exportImage->representations().empty()) return std::nullopt;
  const std::string path = uniqueExportedImagePath();
  // This message stands when no name could be reserved, because the writer then never runs.
  foundation::Error writeError{kErrorDomain, kWriteErrorCode, "The copy could not be created."};
  if (!path.empty()) {
    PhotoWriter writer(PhotoWriter::Road::NewFile, path, imageio::kTypeJPEG);
    if (writer.write(_exportImage->representations().front(), _imageProperties, &writeError))
      return path;
    // The reserved name is already a file on disk, so a failed write has to remove it. A failure
    // to remove is dropped, so that the write error is the one reported.
    std::error_code ignored;
    fs::remove(path, ignored);
  }
  // Only the message of the write error is kept; domain and code are this class's own.
  if (error) *error = {kErrorDomain, kWriteErrorCode, writeError.message};
  return std::nullopt;
}

std::optional<std::string> ExportController::prepareAndReport(std::string* errorText) {
  foundation::Error error;
  auto path = preparedImagePathToExport(&error);
  if (!path && errorText && !error.message.empty()) *errorText = error.message;
  return path;
}

// Here the result also depends on the launch: a written copy that cannot be opened gives false,
// with errorText left unchanged.
bool ExportController::exportToIPhoto(std::string* errorText) {
  auto path = prepareAndReport(errorText);
  return path && exportFile(*path, kPhotoLibraryID);
}

bool ExportController::exportToAperture(std::string* errorText) {
  auto path = prepareAndReport(errorText);
  if (!path) return false;
  exportFile(*path, kPhotoManagerID);
  return true;
}

bool ExportController::exportToApplication(const std::string& applicationID,
                                           std::string* errorText) {
  auto path = prepareAndReport(errorText);
  if (!path) return false;
  exportFile(*path, applicationID);
  return true;
}

bool ExportController::exportFile(const std::string& path, const std::string& applicationID) {
  return QVWorkspace::openFile(path, applicationID);
}

} // namespace app
