#include "app/ExportController.h"

#include "app/QVWorkspace.h"
#include "platform/imageio/ImageDestination.h"
#include "platform/imageio/TypeIdentifiers.h"

#include <cstdlib>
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
  // Not required to exist: the copy's writer makes it when missing.
  const char* folder = std::getenv("TMPDIR");
  return folder && *folder ? std::string(folder) : std::string("/tmp");
}

std::string ExportController::uniqueExportedImagePath() const {
  const fs::path folder(_exportDefaultPath);
  const std::string base = kExportedImageBaseName;
  std::error_code ec;
  fs::path candidate = folder / (base + ".jpg");
  for (long n = 2; fs::exists(candidate, ec); ++n)
    candidate = folder / (base + " " + std::to_string(n) + ".jpg");
  return candidate.string();
}

std::optional<std::string> ExportController::preparedImagePathToExport(foundation::Error* error) {
  std::error_code ec;
  fs::create_directories(_exportDefaultPath, ec);
  if (ec) {
    if (error) *error = {"NSPOSIXErrorDomain", ec.value(), ec.message()};
    return std::nullopt;
  }
  if (!_exportImage || _exportImage->representations().empty()) return std::nullopt;
  const std::string path = uniqueExportedImagePath();
  foundation::Error writeError;
  auto destination =
      imageio::ImageDestination::createWithPath(path, imageio::kTypeJPEG, &writeError);
  if (destination) {
    destination->addImage(_exportImage->representations().front(), _imageProperties);
    if (destination->finalize(&writeError)) return path;
  }
  if (error) *error = {kErrorDomain, kWriteErrorCode, writeError.message};
  return std::nullopt;
}

std::optional<std::string> ExportController::prepareAndReport(std::string* errorText) {
  foundation::Error error;
  auto path = preparedImagePathToExport(&error);
  if (!path && errorText && !error.message.empty()) *errorText = error.message;
  return path;
}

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

bool ExportController::exportFile(const std::string& path, const std::string& applicationID) {
  return QVWorkspace::openFile(path, applicationID);
}

} // namespace app
