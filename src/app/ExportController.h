#pragma once

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/NSImage.h"

#include <memory>
#include <optional>
#include <string>

namespace app {

// Writes a JPEG copy of the photo into the private hand-off folder for the photo libraries,
// and opens files in other applications.
class ExportController {
public:
  static constexpr const char* kExportedImageBaseName = "LumiscopeExportedImage";
  static constexpr const char* kPhotoLibraryID = "com.apple.iPhoto";
  static constexpr const char* kPhotoManagerID = "com.apple.Aperture";
  // The error of a copy that could not be written.
  static constexpr const char* kErrorDomain = "NSOSStatusErrorDomain";
  static constexpr int kWriteErrorCode = -36;

  // Keeps the photo and its properties; the copies go to the temporary folder.
  void initWithImage(std::shared_ptr<const graphics::NSImage> image,
                     const foundation::Value& properties);

  // Creates (empty, 0600) and answers "LumiscopeExportedImage.jpg", or the first free
  // "LumiscopeExportedImage N.jpg" (N ≥ 2); empty when no file can be made.
  std::string uniqueExportedImagePath() const;
  // Writes the JPEG copy and answers its path. Without a bitmap: nothing, and no error.
  std::optional<std::string> preparedImagePathToExport(foundation::Error* error);
  // Write the copy and open it in the photo library or the photo manager. On failure to
  // write, `errorText` receives the reason.
  bool exportToIPhoto(std::string* errorText);
  // True once the copy is written, whatever the launch does.
  bool exportToAperture(std::string* errorText);
  // Writes the copy and opens it with the application of that identifier; true once the
  // copy is written, whatever the launch does.
  bool exportToApplication(const std::string& applicationID, std::string* errorText);

  // Opens the file with the application of that identifier, without waiting for it.
  static bool exportFile(const std::string& path, const std::string& applicationID);
  // The folder for copies handed to other applications: private to the user, kept after
  // the process ends; empty when it cannot be made.
  static std::string temporaryFolder();

private:
  std::optional<std::string> prepareAndReport(std::string* errorText);

  std::shared_ptr<const graphics::NSImage> _exportImage;
  foundation::Value _imageProperties;
  std::string _exportDefaultPath;
};

} // namespace app
