#pragma once

#include "plugins/filter/HostImage.h"

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

class QDialog;
class QLabel;

namespace quorvel {

// Hands the image to the application and takes the edited image back: writes it and a
// reference copy as TIFF into the private hand-off folder, starts the application in plug-in
// mode half a second later, waits for it to end (showing a small waiting window when the
// host runs a Qt interface), and reads the file back unless it is unchanged, which is the
// user's cancel. Both files are removed when the call ends, whatever way it ends. Without a
// result it may have set the host's result code (a missing application).
class QVFilterController_40DCDDC87662488997C2D43F10BC1BA4 {
public:
  static constexpr const char* kAppName = "Lumiscope PB";
  static constexpr double kLaunchDelay = 0.5;

  QVFilterController_40DCDDC87662488997C2D43F10BC1BA4();
  ~QVFilterController_40DCDDC87662488997C2D43F10BC1BA4();
  QVFilterController_40DCDDC87662488997C2D43F10BC1BA4(
      const QVFilterController_40DCDDC87662488997C2D43F10BC1BA4&) = delete;
  QVFilterController_40DCDDC87662488997C2D43F10BC1BA4&
  operator=(const QVFilterController_40DCDDC87662488997C2D43F10BC1BA4&) = delete;

  std::optional<ReturnedImage>
  newFilteredImageFromImage(const HostImage& image, const std::string& presetPath,
                            bool shouldDisplayDialog,
                            const std::optional<std::string>& originalImageName);

  // The application's arguments, in the order the application reads them.
  static std::vector<std::string>
  launchArguments(const std::string& imagePath, const std::string& presetPath,
                  bool shouldDisplayDialog, const std::optional<std::string>& originalImageName);

private:
  bool launch(const std::string& application, const std::vector<std::string>& arguments);
  // Waits for the started application; false when it could not be started.
  bool waitForApplication(const std::string& application, const std::vector<std::string>& arguments,
                          bool shouldDisplayDialog);
  bool waitWithWindow(const std::string& application, const std::vector<std::string>& arguments,
                      bool shouldDisplayDialog);
  // Sets the result for an application that is missing or cannot be started.
  void applicationNotStarted(bool shouldDisplayDialog);

  pid_t processID_ = 0;
  std::string imagePath_;
  std::string referencePath_;
};

// The C-style entry the Start call uses.
std::optional<ReturnedImage>
CreateFilteredImage(const HostImage& image, const std::string& presetPath, bool shouldDisplayDialog,
                    const std::optional<std::string>& originalImageName);

} // namespace quorvel
